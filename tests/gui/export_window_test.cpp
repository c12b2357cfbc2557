// The export window reached from the main window, driven as a person would:
// the button beside Mark..., the recording, the format, the folder, the
// progress and what was written, with scripted dialogs and a manual clock.
#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <functional>

#include "app/kvmain.h"
#include "common/main_window_fixture.h"
#include "doubles/scripted_dialogs.h"
#include "files/data_file.h"
#include "windows/kvconvert.h"
#include "windows/kvexport.h"

namespace {
const QString Line1 = "ZQR: 05-07-2010 14:12:54/rec.time= 0.01/smpl.frq= 100.000Hz";

class ExportWindowTest : public TOpenMainWindowTest {
protected:
  // An intermediate file of frames with channel k of frame f at (f % 100 + k) / 100 volts.
  QString WriteRecording(const QString& name, int channels, int frames) {
    const QString path = PathOf(name);
    std::vector<float> values;
    for (int f = 0; f < frames; ++f)
      for (int k = 0; k < channels; ++k) values.push_back(float(f % 100 + k) / 100);
    TDataFileWriter writer;
    writer.Create(path, {Line1, "exported", "-"});
    writer.AppendBlock(values.data(), int(values.size()));
    writer.Close();
    return path;
  }
  // Loads a file into the window as the user does; its converter is left unused.
  void Load(const QString& path) {
    Dialogs.ExpectOpenFile("Open existing primary data acquisition file", path);
    Dialogs.ExpectConfirm("Continue loading the file?", true);
    Dialogs.ExpectModal("File Format Converter", [](QDialog& d) {
      dynamic_cast<TfrmConvert&>(d).bnClose->click();
      return int(QDialog::Rejected);
    });
    Dialogs.ExpectConfirm("Conversion not yet done", true);
    W().LoadDataFile();
    ASSERT_TRUE(Dialogs.Done());
  }
  void ExpectExportWindow(std::function<void(TfrmExport&)> play) {
    Dialogs.ExpectModal("Export recording", [play](QDialog& d) {
      auto& form = dynamic_cast<TfrmExport&>(d);
      play(form);
      return int(QDialog::Rejected);
    });
  }
  QStringList Files(const QString& folder) const {
    return QDir(folder).entryList(QDir::Files, QDir::Name);
  }
};

// The layout that holds a widget directly.
QLayout* HoldingLayout(QWidget* widget) {
  for (QLayout* layout : widget->parentWidget()->findChildren<QLayout*>())
    if (layout->indexOf(widget) >= 0) return layout;
  return nullptr;
}
}  // namespace

TEST_F(ExportWindowTest, ButtonBesideMarkAndTheMenuEntryOpenTheSameWindow) {
  QLayout* column = HoldingLayout(W().bnMark);
  ASSERT_TRUE(column);
  EXPECT_EQ(column->indexOf(W().bnExport), column->indexOf(W().bnMark) + 1);
  EXPECT_TRUE(W().bnExport->isVisible());
  EXPECT_TRUE(W().bnExport->isEnabled());
  EXPECT_EQ(W().bnExport->text(), "Export...");

  // Nothing recorded or loaded yet: the window opens without a recording.
  ExpectExportWindow([](TfrmExport& form) {
    EXPECT_TRUE(form.edRecording->text().isEmpty());
    EXPECT_FALSE(form.bnExport->isEnabled());
    EXPECT_TRUE(form.rbEdf->isChecked());
    // Three choices, each with a line on what the reader gets.
    for (QRadioButton* choice : {form.rbEdf, form.rbBdf, form.rbCsv}) {
      EXPECT_TRUE(choice->isVisibleTo(&form));
      const QList<QLabel*> lines = form.findChildren<QLabel*>();
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](QLabel* l) {
        return l->buddy() == choice && !l->text().isEmpty();
      })) << choice->text().toStdString();
    }
  });
  W().bnExport->click();
  ExpectExportWindow([](TfrmExport&) {});
  W().puOptionsPopup();
  ASSERT_TRUE(W().miExportRecording->isEnabled());
  W().miExportRecording->trigger();
  EXPECT_TRUE(Dialogs.Done());
}

TEST_F(ExportWindowTest, LoadedFileIsExportedInEachFormatToTheChosenFolder) {
  const QString path = WriteRecording("bean.aq2", 2, 250);
  Load(path);
  const QString out = PathOf("exports");
  struct TCase {
    QRadioButton* TfrmExport::*Choice;
    QStringList Files;
    QByteArray Start;  // the first bytes of the first file
  };
  const TCase cases[] = {
      {&TfrmExport::rbEdf, {"bean.edf"}, "0       "},
      {&TfrmExport::rbBdf, {"bean.bdf"}, "\xff"},
      {&TfrmExport::rbCsv, {"bean-ch1.D01.txt", "bean-ch2.D01.txt"}, "0.00;0\n0.01;0.01\n"},
  };
  for (const TCase& c : cases) {
    ExpectExportWindow([&](TfrmExport& form) {
      EXPECT_EQ(form.edRecording->text(), QDir::toNativeSeparators(path));
      EXPECT_EQ(form.edOutDir->text(), QDir::toNativeSeparators(Dir.path()));
      (form.*c.Choice)->click();
      Dialogs.ExpectFolder("Folder for the exported files", out);
      form.bnOutDir->click();
      EXPECT_EQ(form.edOutDir->text(), QDir::toNativeSeparators(out));
      form.bnExport->click();
      EXPECT_EQ(form.pbExport->value(), form.pbExport->maximum());
      QStringList written;
      for (const QString& name : c.Files) written << QDir(out).filePath(name);
      EXPECT_EQ(form.WrittenFiles(), written);
      // The path of what was written: the file, or the folder and the files' names.
      const QString shown = form.labWritten->text();
      EXPECT_TRUE(shown.contains(QDir::toNativeSeparators(out))) << shown.toStdString();
      for (const QString& name : c.Files) EXPECT_TRUE(shown.contains(name)) << shown.toStdString();
      EXPECT_TRUE(form.Memo1->toPlainText().contains(QDir::toNativeSeparators(written.last())));
      EXPECT_EQ(ReadFile(written.first()).left(c.Start.size()), c.Start);
      form.bnClose->click();
    });
    W().bnExport->click();
    EXPECT_TRUE(Dialogs.Done());
  }
  EXPECT_EQ(Files(out),
            (QStringList{"bean-ch1.D01.txt", "bean-ch2.D01.txt", "bean.bdf", "bean.edf"}));
}

// Cancel in the middle of an export: no part of it is left, an older export
// stays, and the window stays open to try again.
TEST_F(ExportWindowTest, CancelRemovesPartialOutput) {
  // Several blocks, so that the cancel comes in the middle.
  const QString path = WriteRecording("big.aq8", 8, 20000);
  const QString out = PathOf("exports");
  ASSERT_TRUE(QDir().mkpath(out));
  WriteFile("exports/big.edf", "an older export");
  for (QRadioButton* TfrmExport::*choice :
       {&TfrmExport::rbEdf, &TfrmExport::rbBdf, &TfrmExport::rbCsv}) {
    ExpectExportWindow([&](TfrmExport& form) {
      Dialogs.ExpectOpenFile("Recording to export", path);
      form.bnRecording->click();
      EXPECT_EQ(form.edRecording->text(), QDir::toNativeSeparators(path));
      (form.*choice)->click();
      form.edOutDir->setText(QDir::toNativeSeparators(out));
      // Cancel is clicked once three quarters are done: the export lets events
      // through at each step, and an event posted meanwhile waits for the next.
      bool cancelShown = false;
      QStringList partial;
      std::function<void()> cancelLater = [&] {
        if (form.pbExport->value() < form.pbExport->maximum() * 3 / 4) {
          QMetaObject::invokeMethod(&form, cancelLater, Qt::QueuedConnection);
          return;
        }
        partial = QDir(out).entryList({"*.incomplete"}, QDir::Files);
        cancelShown = form.Exporting() && form.bnClose->text() == "Cancel";
        form.bnClose->click();
      };
      QMetaObject::invokeMethod(&form, cancelLater, Qt::QueuedConnection);
      form.bnExport->click();
      EXPECT_TRUE(cancelShown);
      EXPECT_FALSE(partial.isEmpty()) << "cancelled while files were being written";
      EXPECT_FALSE(form.Exporting());
      EXPECT_TRUE(form.WrittenFiles().isEmpty());
      EXPECT_TRUE(form.labWritten->text().contains("cancelled"))
          << form.labWritten->text().toStdString();
      EXPECT_TRUE(form.bnExport->isEnabled());
      EXPECT_EQ(form.bnClose->text(), "Close");
      EXPECT_EQ(form.result(), -1) << "the window stays open";
    });
    W().bnExport->click();
    EXPECT_TRUE(Dialogs.Done());
    EXPECT_EQ(Files(out), QStringList{"big.edf"});
  }
  EXPECT_EQ(ReadFile(PathOf("exports/big.edf")), "an older export");
}

TEST_F(ExportWindowTest, OldStyleFileChosenAsksItsChannels) {
  const QString path = WriteRecording("old.acq", 3, 150);
  ExpectExportWindow([&](TfrmExport& form) {
    Dialogs.ExpectOpenFile("Recording to export", path);
    Dialogs.ExpectInput("Old style datafile\nEnter number of channels", QString("3"));
    form.bnRecording->click();
    form.bnExport->click();
    EXPECT_EQ(form.WrittenFiles(), QStringList{PathOf("old.edf")});
    EXPECT_TRUE(form.Memo1->toPlainText().contains("of 3 channels"))
        << form.Memo1->toPlainText().toStdString();
    // A cancelled question keeps the recording chosen before.
    Dialogs.ExpectOpenFile("Recording to export", PathOf("other.acq"));
    Dialogs.ExpectInput("Enter number of channels", std::nullopt);
    form.bnRecording->click();
    EXPECT_EQ(form.Recording(), path);
  });
  W().bnExport->click();
  EXPECT_TRUE(Dialogs.Done());
}

// A run's file is still being written: no export while a run goes on, by the
// button or the menu; afterwards the window offers that run's recording.
TEST_F(ExportWindowTest, RefusedWhileARunGoesOnThenOffersItsRecording) {
  W().edFile->setText("run1");
  W().edComment2->setText("export after the run");
  W().bnStartMeas->click();
  ASSERT_TRUE(W().Recorder->IsRunning());
  for (int i = 0; i < 8; ++i) {
    Clock.Advance(250);
    W().Recorder->demoTimerTimer();
  }
  EXPECT_FALSE(W().bnExport->isEnabled());
  W().puOptionsPopup();
  EXPECT_FALSE(W().miExportRecording->isEnabled());
  // Another way in (a shortcut, a stale menu) is refused too, without the window.
  Dialogs.ExpectMessage("cannot be exported while a run is going on");
  W().miExportRecordingClick();
  EXPECT_TRUE(Dialogs.Done());

  Dialogs.ExpectConfirm("Measurement aborted by user", false);
  W().bnStartMeas->click();
  ASSERT_FALSE(W().Recorder->IsRunning());
  EXPECT_TRUE(W().bnExport->isEnabled());
  ExpectExportWindow([&](TfrmExport& form) {
    EXPECT_EQ(form.edRecording->text(), QDir::toNativeSeparators(PathOf("data/run1.aq4")));
    form.rbCsv->click();
    form.bnExport->click();
    EXPECT_EQ(form.WrittenFiles().size(), 4);
  });
  W().bnExport->click();
  EXPECT_TRUE(QFileInfo::exists(PathOf("data/run1-ch4.D01.txt")));
}
