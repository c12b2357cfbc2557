#pragma once
// Lines typed on (or piped into) standard input while the event loop runs,
// without blocking it: a headless run takes them as marks.

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

class TStdinLines : public QObject {
  Q_OBJECT

public:
  // Read in one turn at most: an endless stream must leave the event loop its
  // turn (the recording, the stop signals); the notifier comes back for the rest.
  static constexpr qsizetype MaxBytesPerTurn = 16 * 1024;
  // A line longer than this is cut: marks are short texts.
  static constexpr qsizetype MaxLineBytes = 4096;

  explicit TStdinLines(std::function<void(const QString&)> onLine, int fd = 0);
  ~TStdinLines() override;
  // False once the input has ended or cannot be read.
  bool Open() const { return Notifier && Notifier->isEnabled(); }
  // Reads what is waiting now (at most MaxBytesPerTurn) and hands its whole
  // lines on at once, without the event loop. An unfinished line is kept.
  void ReadWaiting() { ReadAvailable(); }

private:
  // Appends at most MaxBytesPerTurn bytes to Pending; false at the end of the input.
  bool ReadSome();
  void ReadAvailable();

  int Fd;
  int SavedFlags = -1;  // the descriptor is shared with the shell: put back as found
  std::function<void(const QString&)> OnLine;
  std::unique_ptr<QSocketNotifier> Notifier;
  QByteArray Pending;
};
