#pragma once
// The export window: one recording written for other programs as EDF+, BDF+
// or time;volts text, into a folder of the user's choice, with its progress
// and, at the end, the path of what was written. The export engine does the
// work; this window asks, shows and lets the user cancel.

#include <QDialog>
#include <QStringList>

#include "files/export.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

class TfrmExport : public QDialog {
  Q_OBJECT

public:
  explicit TfrmExport(QWidget* parent = nullptr);

  // The recording offered when the window opens. channels and rate: what an
  // old-style file does not tell (0: the file's own).
  void SetRecording(const QString& path, int channels = 0, double rate = 0);
  QString Recording() const { return Path; }
  // Empty: beside the recording.
  QString OutDir() const;
  TExportFormat Format() const;

  // Handlers, public so a test can play the user.
  void bnRecordingClick();
  void bnOutDirClick();
  void bnExportClick();
  // Cancels an export under way, else closes the window.
  void bnCloseClick();

  bool Exporting() const { return Running; }
  // The files of the last export that succeeded.
  const QStringList& WrittenFiles() const { return Written; }

  QLineEdit* edRecording;
  QPushButton* bnRecording;
  QRadioButton* rbEdf;
  QRadioButton* rbBdf;
  QRadioButton* rbCsv;
  QLineEdit* edOutDir;
  QPushButton* bnOutDir;
  QProgressBar* pbExport;
  QLabel* labWritten;
  QPlainTextEdit* Memo1;
  QPushButton* bnExport;
  QPushButton* bnClose;

public slots:
  // Escape and the close box: an export under way is cancelled first.
  void reject() override;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void SetRunning(bool running);
  void ShowResult(const TExportResult& result);

  QString Path;
  int Channels = 0;
  double Rate = 0;
  // The output folder follows the recording until the user chooses one.
  bool OutDirChosen = false;
  bool Running = false;
  bool CancelAsked = false;
  QStringList Written;
};
