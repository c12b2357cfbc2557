// The main window driven as a person would: a demo recording from START to
// the converter window, with scripted dialogs and a manual clock.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTcpServer>
#include <utility>

#include "acq/dataq_control.h"
#include "acq/dataq_sdk.h"
#include "acq/kvseldev.h"
#include "acq/simulated_devices.h"
#include "acq/simulated_seams.h"
#include "app/kvmain.h"
#include "common/main_window_fixture.h"
#include "common/status_fixture.h"
#include "display/channel_strips.h"
#include "doubles/scripted_dialogs.h"
#include "files/data_file.h"
#include "files/marks_file.h"
#include "files/run_record.h"
#include "support/MyStRegIni.h"
#include "windows/kvmessage.h"

namespace {
// Dialogs, Clock, Registry, Keyboard, Window, Open, TickDemo and PathOf used below come from
// TMainWindowTest.
class MainWindowTest : public TMainWindowTest {
protected:
  // The converter window after a run: closed with its Close button.
  void ExpectConverter() {
    // The lambda runs when a modal dialog with this title opens, and its return value becomes the
    // dialog's result. Queue this before the step that ends the run, or the modal finds no script.
    Dialogs.ExpectModal("File Format Converter", [](QDialog& d) {
      d.findChild<QPushButton*>("bnClose")->click();
      return int(QDialog::Rejected);
    });
  }
};
}  // namespace

namespace {
// The texts labels showed in their paint events, per label.
class TPaintedTexts : public QObject {
public:
  QMap<const QObject*, QStringList> Texts;
  // Records each label's text at every paint. It returns false so the label still paints normally.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint)
      if (auto* label = qobject_cast<QLabel*>(watched)) Texts[watched] << label->text();
    return false;
  }
};

// Calls Before once, when device detection opens its first key.
class TWatchedRegistry : public TDeviceRegistry {
public:
  TDeviceRegistry& Inner;
  std::function<void()> Before;
  explicit TWatchedRegistry(TDeviceRegistry& inner) : Inner(inner) {}
  std::unique_ptr<TRegistryKey> OpenKey(const QString& path) override {
    // std::exchange clears Before before calling it. The hook therefore runs at most once, even if
    // Before itself or later detection opens more keys.
    if (Before) std::exchange(Before, nullptr)();
    return Inner.OpenKey(path);
  }
};
}  // namespace

TEST_F(MainWindowTest, TheBusyNoticeAndTheWindowArePaintedBeforeDetection) {
  // Detection lets no messages run: only what was painted before it is seen.
  TPaintedTexts painted;
  // The filter goes on before the window is built, so paints during construction and activation
  // are captured.
  EnsureMessageWindow().lbMsg->installEventFilter(&painted);
  Window = std::make_unique<TfrmMain>(QStringList{"tavrin"});
  Window->spInfo->installEventFilter(&painted);
  QMap<const QObject*, QStringList> atDetection;
  bool noticeShown = false;
  TWatchedRegistry watched(Registry);
  // Takes a snapshot of what had been painted, and whether the notice was visible, at the moment
  // detection opens its first key.
  watched.Before = [&] {
    atDetection = painted.Texts;
    noticeShown = frmMessage && frmMessage->isVisible();
  };
  // Detection now goes through the watcher for the rest of this test.
  TSeamOverride<TDeviceRegistry> registry{&TSeamSet::Registry, watched};
  Window->resize(1200, 800);
  Window->show();
  Window->FormActivate();
  ASSERT_TRUE(frmMessage);
  EXPECT_TRUE(noticeShown);
  // The notice must already have been painted when detection starts, because detection processes
  // no events that could paint it later.
  EXPECT_TRUE(atDetection.value(frmMessage->lbMsg).contains("Check for supported devices"));
  EXPECT_TRUE(atDetection.value(Window->spInfo).contains("Check for supported devices"));
  // The notice is hidden again once detection is done.
  EXPECT_FALSE(frmMessage->isVisible());
  // painted dies at the end of the test, while the global message window may outlive it, so its
  // filter has to be removed.
  frmMessage->lbMsg->removeEventFilter(&painted);
}

TEST_F(MainWindowTest, FirstActivationFindsTheDemoDeviceAndIsReady) {
  TfrmMain& w = Open();
  // The first activation creates the data directory.
  EXPECT_TRUE(QFileInfo(PathOf("data")).isDir());  // created
  EXPECT_EQ(w.spInfo->text(), "Ready to measure (demo)");
  EXPECT_EQ(w.spDevice->text(), "Demo device");
  EXPECT_EQ(w.spVersion->text(), "Tavrin+d v01.30 (20-03-2018)");
  EXPECT_EQ(w.spOverruns->text(), "Overruns: 0");
  EXPECT_EQ(w.spCount->text(), "0 (0)");
  EXPECT_EQ(w.edRecTime->text(), "0.01");
  EXPECT_EQ(w.edRecTimeHMS->text(), "---");
  EXPECT_TRUE(w.edComment1->text().startsWith("ZQR: "));
  EXPECT_EQ(w.labFile->text(), "File (directory: " + PathOf("data") + ")");
  EXPECT_TRUE(w.bnStartMeas->isEnabled());
  // The demo device gives four channels. Strip boxes go up to 4, so box 5 must not exist.
  EXPECT_EQ(w.Recorder->Buffers().ChannelCount, 4);
  EXPECT_TRUE(w.pnCharts->FindStripBox(4));
  EXPECT_FALSE(w.pnCharts->FindStripBox(5));
  const QStringList startup = w.Recorder->RunLog().Startup();
  EXPECT_TRUE(startup.contains("Data directory created: " + PathOf("data")));
  EXPECT_EQ(startup.last(), "Initialization done");
  EXPECT_TRUE(w.Recorder->Devices().Report().contains("Devices detected:"));
  // A second activation does nothing again.
  w.FormActivate();
  // The startup log is unchanged: activation does its work only once.
  EXPECT_EQ(w.Recorder->RunLog().Startup(), startup);
}

TEST_F(MainWindowTest, DemoRecordingThroughTheWindow) {
  TfrmMain& w = Open();
  w.edFile->setText("win1");
  w.edComment2->setText("window run");
  w.bnStartMeas->click();
  ASSERT_TRUE(w.Recorder->IsRunning());
  EXPECT_EQ(w.bnStartMeas->text(), "STOP");
  EXPECT_FALSE(w.edFile->isEnabled());
  EXPECT_FALSE(w.edComment2->isEnabled());
  // A recording time of 0.01 hours is 36 seconds, shown as "0:00:36".
  EXPECT_EQ(w.edRecTimeHMS->text(), "0:00:36");
  EXPECT_EQ(w.edRecProgress->text(), "0");
  TickDemo(20);
  // Twenty demo ticks bring the run to 5 seconds and the point counter to 100.
  EXPECT_EQ(w.edRecProgress->text(), "0:00:05");
  EXPECT_EQ(w.spCount->text().section(' ', 0, 0), "100");
  // Closing is refused during a run.
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isVisible());

  // The converter is scripted before the ticks that end the run, since it opens on its own.
  ExpectConverter();
  TickDemo(1000);  // to the end: the converter opens by itself
  EXPECT_FALSE(w.Recorder->IsRunning());
  EXPECT_EQ(w.bnStartMeas->text(), "START");
  EXPECT_TRUE(w.edFile->isEnabled());
  EXPECT_TRUE(w.spInfo->text().contains("> Recording done "));
  // The data file, the log, and hour files for the first and last channel.
  for (const char* name : {"win1.aq4", "win1_log.txt", "win1-ch1.D01", "win1-ch4.D01"})
    EXPECT_TRUE(QFileInfo::exists(PathOf("data/") + name)) << name;
  EXPECT_TRUE(w.close());
}

// Seen from across the room: the title names the file and what the run does,
// a pane the time left and the disk space.
TEST_F(MainWindowTest, TheTitleAndTheStatusBarTellTheRunAtAGlance) {
  TfrmMain& w = Open();
  EXPECT_EQ(w.windowTitle(), "Tavrin+d");
  // The time-left pane stays hidden while no run is active.
  EXPECT_FALSE(w.spLeft->isVisible());
  w.edFile->setText("glance");
  w.edComment2->setText("at a glance");
  w.bnStartMeas->click();
  ASSERT_TRUE(w.Recorder->IsRunning());
  EXPECT_EQ(w.windowTitle(), "glance.aq4 - recording - Tavrin+d");
  TickDemo(20);
  EXPECT_TRUE(w.spLeft->isVisible());
  // 36 seconds minus the 5 seconds reached after twenty ticks leaves 0:00:31.
  EXPECT_TRUE(w.spLeft->text().startsWith("Left 0:00:31, disk ")) << w.spLeft->text().toStdString();
  EXPECT_TRUE(w.spLeft->text().endsWith(" GB free"));
  // The converter waits for Close with the run settled: done.
  QString whileClosing;
  Dialogs.ExpectModal("File Format Converter", [&](QDialog& d) {
    // The title is read while the converter is still modal, to show the run is already marked done
    // at that point.
    whileClosing = w.windowTitle();
    d.findChild<QPushButton*>("bnClose")->click();
    return int(QDialog::Rejected);
  });
  TickDemo(1000);
  EXPECT_TRUE(Dialogs.Done());
  EXPECT_EQ(whileClosing, "glance.aq4 - done - Tavrin+d");
  EXPECT_EQ(w.windowTitle(), "glance.aq4 - done - Tavrin+d");
  // The time-left pane is hidden again after the run.
  EXPECT_FALSE(w.spLeft->isVisible());
}

// The converter window stays open for its log until somebody closes it, maybe
// the next morning; the run is settled before it waits: record completed with
// the time of its last sample, end marked, name free, START ready.
TEST_F(MainWindowTest, ARunIsSettledWhileItsConverterWindowWaitsForClose) {
  TfrmMain& w = Open();
  w.edFile->setText("night");
  w.edComment2->setText("overnight");
  w.bnStartMeas->click();
  ASSERT_TRUE(w.Recorder->IsRunning());
  TRunRecord atClose;
  bool lockAtClose = true;
  QList<TMark> marksAtClose;
  QDateTime shown;
  // Inside the modal, the run record, lock file and marks file are read as they stand while the
  // converter waits.
  Dialogs.ExpectModal("File Format Converter", [&](QDialog& d) {
    shown = Clock.Now();
    atClose = LoadRunRecord(PathOf("data/night_run.json"));
    lockAtClose = QFile::exists(PathOf("data/night.lock"));
    marksAtClose = TMarksFile::Read(PathOf("data/night_marks.csv"));
    // The clock moves eight hours while the dialog is open. The record's End must not move with
    // it.
    Clock.Advance(8 * 3600 * 1000);  // closed in the morning
    d.findChild<QPushButton*>("bnClose")->click();
    return int(QDialog::Rejected);
  });
  TickDemo(1000);
  EXPECT_TRUE(Dialogs.Done());
  EXPECT_EQ(atClose.State, "completed");
  EXPECT_TRUE(atClose.End.isValid());
  // The manual clock: the run's 36 s exactly, not the moment of Close.
  EXPECT_EQ(atClose.Start.secsTo(atClose.End), 36);
  // End was set no later than the moment the converter appeared.
  EXPECT_LE(atClose.End, shown);
  // The lock file is already gone while the converter waits.
  EXPECT_FALSE(lockAtClose);
  ASSERT_FALSE(marksAtClose.isEmpty());
  EXPECT_EQ(marksAtClose.last().Text, "end of recording");
  EXPECT_TRUE(w.bnStartMeas->isEnabled());
}

TEST_F(MainWindowTest, StopAsksAboutTheConversion) {
  TfrmMain& w = Open();
  w.edFile->setText("win2");
  w.edComment2->setText("stopped");
  w.bnStartMeas->click();
  TickDemo(8);
  // Answering Yes lets the conversion run, so the converter window is expected next.
  Dialogs.ExpectConfirm("Measurement aborted by user. Convert data to hour-based files?", true);
  ExpectConverter();
  // During a run this click is STOP.
  w.bnStartMeas->click();
  EXPECT_FALSE(w.Recorder->IsRunning());
  EXPECT_TRUE(QFileInfo::exists(PathOf("data/win2-ch2.D01")));
  EXPECT_EQ(w.spInfo->text(), "Stopped by user");
}

TEST_F(MainWindowTest, SettingsAreRefusedDuringARun) {
  TfrmMain& w = Open();
  w.edFile->setText("win3");
  w.edComment2->setText("c");
  w.bnStartMeas->click();
  // Opening the options during a run shows this notice and leaves the device unchanged.
  Dialogs.ExpectInformation("cannot be changed while a measurement is running");
  w.spOptionsClick();
  EXPECT_TRUE(w.Recorder->Devices().Sampler()->IsDemo);
  w.bnStartMeas->click();  // no block yet: nothing to convert, no question
}

TEST_F(MainWindowTest, CommandLineSwitches) {
  // "/LOGMEAS=2" makes the window announce logging at level 2.
  Dialogs.ExpectMessage("Logging enabled, level=2");
  TfrmMain& w = Open({"tavrin", "/LOGMEAS=2", "x", "/TEST"});
  EXPECT_EQ(w.Recorder->RunLog().Level(), 2);
  EXPECT_EQ(w.edFile->text(), "xx");
  EXPECT_EQ(w.edComment2->text(), "Comment 2");
  EXPECT_EQ(w.edComment3->text(), "Comment 3");
  // The first window is destroyed before the second Open builds another.
  Window.reset();
  // No message is scripted here, so "/LOGMEAS=a" must stay silent and leave the level at 0. The
  // lowercase "/test" leaves the file field empty.
  TfrmMain& other = Open({"tavrin", "/LOGMEAS=a", "/test"});
  EXPECT_EQ(other.Recorder->RunLog().Level(), 0);
  EXPECT_EQ(other.edFile->text(), "");
}

TEST_F(MainWindowTest, ShiftAtStartSkipsTheSettings) {
  QFile ini(GetIniFileName());
  ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
  // The settings file asks for two demo channels.
  ini.write("[Options]\nNumChan_Demo=2\n");
  ini.close();
  // With Shift held at start, the settings file is ignored and the default of four channels stays.
  Keyboard.Shift = true;
  EXPECT_EQ(Open().Recorder->Buffers().ChannelCount, 4);
  Window.reset();
  Keyboard.Shift = false;
  EXPECT_EQ(Open().Recorder->Buffers().ChannelCount, 2);
  // Removing the file keeps it from reaching later tests.
  QFile::remove(GetIniFileName());
}

TEST_F(MainWindowTest, DataDirectoryThatCannotBeMadeDisablesStart) {
  // "blocker" is a file, so "blocker/data" can never be created.
  WriteFile("blocker", "a file where a folder should be");
  SetDataDirectory(PathOf("blocker/data"));
  Dialogs.ExpectMessage("Failed to create data directory: " + PathOf("blocker/data") +
                        "\rSTART button has been disabled.");
  TfrmMain& w = Open();
  EXPECT_FALSE(w.bnStartMeas->isEnabled());
  // The folder dialog answers with the temp dir, which already exists.
  Dialogs.ExpectFolder("Select data directory", Dir.path());
  w.edFileButtonClick();
  // Choosing a usable folder re-enables START and stores it as the data directory.
  EXPECT_TRUE(w.bnStartMeas->isEnabled());
  EXPECT_EQ(GetDataDirectory(), Dir.path());
}

TEST_F(MainWindowTest, Screenshot) {
  const QString target = qEnvironmentVariable("TAVRIN_SCREENSHOT");
  // Runs only on request, saving the grab to the path given in the variable.
  if (target.isEmpty()) GTEST_SKIP() << "set TAVRIN_SCREENSHOT=file.png to take one";
  TfrmMain& w = Open();
  w.edFile->setText("bean12");
  w.edComment2->setText("Myzus persicae on Vicia faba, plant 12");
  w.edRecTime->setText("0.1");
  w.bnStartMeas->click();
  TickDemo(4 * 45);
  w.grab().save(target);
  // Answering No skips the conversion, so no converter is scripted.
  Dialogs.ExpectConfirm("aborted by user", false);
  w.bnStartMeas->click();
}

TEST_F(MainWindowTest, WindowAndHeadlessRunsLeaveFilesOfTheSameLayout) {
  TfrmMain& w = Open();
  w.edFile->setText("same");
  // 0.0005 hours is 1.8 seconds, which keeps the run short.
  w.edRecTime->setText("0.0005");
  w.edComment2->setText("layout");
  w.edComment3->setText("check");
  w.bnStartMeas->click();
  ExpectConverter();
  TickDemo(100);
  ASSERT_FALSE(w.Recorder->IsRunning());

  // The same recording is made without a window, into a separate folder, so both outputs can be
  // compared by name.
  QProcess tavrin;
  tavrin.start(TAVRIN_EXE, {"--record", "same", "--hours", "0.0005", "--comment2", "layout",
                            "--comment3", "check", "--data-dir", PathOf("headless")});
  // Waits at most 30 seconds for the process to finish.
  ASSERT_TRUE(tavrin.waitForFinished(30000));
  ASSERT_EQ(tavrin.exitCode(), 0) << tavrin.readAllStandardError().toStdString();

  const QStringList names = QDir(PathOf("data")).entryList(QDir::Files, QDir::Name);
  // Both runs must leave the same file names, compared in sorted order.
  EXPECT_EQ(names, QDir(PathOf("headless")).entryList(QDir::Files, QDir::Name));
  // .aq4, the log, the marks, the run record, the overview and four hour files
  ASSERT_EQ(names.size(), 9);
  for (const QString& name : names) {
    // These tell the moment of their run.
    if (name.endsWith("_log.txt") || name.endsWith("_run.json") || name.endsWith("_marks.csv") ||
        name.endsWith("_overview.png"))
      continue;
    QFile a(PathOf("data/" + name)), b(PathOf("headless/" + name));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly)) << name.toStdString();
    QStringList la, lb;
    // ReadFileHeader returns the header size and fills in the header lines.
    const qint64 ha = ReadFileHeader(a, &la), hb = ReadFileHeader(b, &lb);
    EXPECT_EQ(a.size(), b.size()) << name.toStdString();
    EXPECT_EQ(ha, hb) << name.toStdString();
    EXPECT_EQ(la.mid(1), lb.mid(1)) << name.toStdString();  // line 1 holds the start time
    ASSERT_FALSE(la.isEmpty()) << name.toStdString();
    // The start-time line has a fixed length of 59 characters.
    EXPECT_EQ(la[0].size(), 59);
  }
  const TRunRecord ra = LoadRunRecord(PathOf("data/same_run.json"));
  const TRunRecord rb = LoadRunRecord(PathOf("headless/same_run.json"));
  EXPECT_EQ(ra.State, "completed");
  EXPECT_EQ(ra.State, rb.State);
  // Both runs must have stored the same number of points.
  EXPECT_EQ(ra.PointsRecorded, rb.PointsRecorded);
  EXPECT_EQ(ra.Files.size(), rb.Files.size());
}

TEST_F(MainWindowTest, ASimulatedDataqDeviceChosenInTheDialogRecords) {
  TfrmMain& w = Open();  // the demo device: nothing else is attached yet
  // COM120 has no port node, so only the simulation stands behind it.
  TSimulatedDevice device;
  device.ComNumber = 120;
  device.Model = "DI-158";
  device.ModelId = "158";
  device.SerialReply = "123456700";
  SetSimulatedDevices({device});
  // The destructor clears the simulated devices even when an ASSERT below returns early.
  struct TRestore {
    ~TRestore() { SetSimulatedDevices({}); }
  } restore;
  // Port lookup is pointed at a temp folder with no port node for COM120.
  qputenv("TAVRIN_PORTS_DIR", PathOf("ports").toLocal8Bit());
  Registry = SimulatedRegistryEntries();

  QString connection;
  Dialogs.ExpectModal("Select recording device", [&](QDialog& d) {
    auto& dialog = static_cast<TfrmSelDev&>(d);
    // Selects list index 1. The same index is used below with DeviceName(1) to check the status
    // pane.
    dialog.lbDevice->setCurrentRow(1);
    if (QListWidgetItem* item = dialog.lbConnection->currentItem()) connection = item->text();
    dialog.bnOK->click();
    return int(QDialog::Rejected);
  });
  w.spDeviceClick();
  // Unset once the dialog is done, so later tests use the default port lookup.
  qunsetenv("TAVRIN_PORTS_DIR");
  EXPECT_EQ(connection, "COM120");
  ASSERT_TRUE(w.Recorder->Devices().Sampler());
  EXPECT_EQ(w.Recorder->Devices().Sampler()->PortName, "COM120");
  EXPECT_TRUE(w.spDevice->text().startsWith(w.Recorder->Devices().Scan().DeviceName(1)));
  EXPECT_EQ(w.spInfo->text(), "OK");

  w.edFile->setText("sim1");
  w.edRecTime->setText("0.0005");  // 1.8 s
  w.edComment2->setText("simulated DI-158");
  ExpectConverter();
  w.bnStartMeas->click();
  // The control is expected to be a TDataqControl, and its simulated SDK delivers data only when
  // pumped.
  auto* sdk = &qobject_cast<TDataqControl*>(&w.Recorder->Devices().Control())->Simulated();
  ASSERT_TRUE(sdk);
  // Up to 1000 steps of 50 ms, which is 50 simulated seconds. The loop stops as soon as the run
  // ends.
  for (int i = 0; i < 1000 && w.Recorder->IsRunning(); ++i) {
    Clock.Advance(50);
    sdk->Pump();
  }
  EXPECT_FALSE(w.Recorder->IsRunning());
  EXPECT_EQ(w.Recorder->RunEnd(), TRunEnd::Completed);
  // 1.8 seconds of recording yields 180 stored points.
  EXPECT_EQ(w.Recorder->Buffers().PointsStored, 180);
  EXPECT_TRUE(QFileInfo::exists(PathOf("data/sim1-ch1.D01")));
}

// A recording whose run never ended is offered for recovery when the window
// starts: Yes gives its hour files and a completed record.
TEST_F(MainWindowTest, AnUnfinishedRecordingIsOfferedForRecovery) {
  ASSERT_TRUE(QDir().mkpath(PathOf("data")));
  const QString path = PathOf("data/night.aq4");
  {
    TDataFileWriter writer;
    writer.Create(path, {FormatHeaderLine(Clock.Now(), 12, 100), "crashed", "run"});
    // Four channels of 500 samples each: 2000 floats.
    std::vector<float> block(4 * 500, 0.5f);
    writer.AppendBlock(block.data(), int(block.size()));
  }
  TRunRecord record;
  record.DataFile = "night.aq4";
  record.Channels = 4;
  record.NominalRateHz = 100;
  record.Start = Clock.Now();
  // A record still in state "recording" marks a run that never ended.
  record.State = "recording";
  SaveRunRecord(PathOf("data/night_run.json"), record);

  Dialogs.ExpectConfirm("night.aq4 did not end", true);
  Dialogs.ExpectInformation("Recovered");
  Open();
  EXPECT_TRUE(Dialogs.Done());
  EXPECT_EQ(LoadRunRecord(PathOf("data/night_run.json")).State, "recovered");
  QFile hour(PathOf("data/night-ch4.D01"));
  ASSERT_TRUE(hour.open(QIODevice::ReadOnly));
  // The hour file's data bytes divided by 4 bytes per float give 500 samples for channel 4.
  EXPECT_EQ((hour.size() - ReadFileHeader(hour)) / 4, 500);
  // Asked once: a second start finds nothing left to recover.
  Window.reset();
  Open();
  EXPECT_TRUE(Dialogs.Done());
}

// Keys 1 to 9 place their preset, M (or the button) asks for a text while the
// run goes on; outside a run they place nothing.
TEST_F(MainWindowTest, MarksFromTheKeyboardAndTheButton) {
  TfrmMain& w = Open();
  // Sends a key press straight to the window, as typing would.
  auto press = [&w](Qt::Key key, const QString& text) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&w, &event);
  };
  w.edFile->setText("marks");
  w.edComment2->setText("window marks");
  EXPECT_FALSE(w.bnMark->isEnabled());
  // Before the run starts, this press must place no mark.
  press(Qt::Key_4, "4");
  w.bnStartMeas->click();
  ASSERT_TRUE(w.Recorder->IsRunning());
  EXPECT_TRUE(w.bnMark->isEnabled());
  TickDemo(4);
  press(Qt::Key_4, "4");
  // The M key asks for a text, and the scripted answer becomes the mark's text.
  Dialogs.ExpectInput("Text of the mark", QString("leaf turned"));
  press(Qt::Key_M, "m");
  // Cancelled or empty: no mark.
  Dialogs.ExpectInput("Text of the mark", std::nullopt);
  w.bnMark->click();
  const QList<TMark> marks = TMarksFile::Read(PathOf("data/marks_marks.csv"));
  ASSERT_EQ(marks.size(), 2);
  EXPECT_EQ(marks[0].Key, "4");
  EXPECT_EQ(marks[0].Text, "Mark 4");
  // The preset mark pressed after four ticks lands on sample 100.
  EXPECT_EQ(marks[0].Sample, 100);
  EXPECT_EQ(marks[1].Text, "leaf turned");
  EXPECT_TRUE(Dialogs.Done());
  ExpectConverter();
  TickDemo(1000);
  // The mark button is disabled again once the run is over.
  EXPECT_FALSE(w.bnMark->isEnabled());
}

// A mark placed during a run shows on the strips with the block of its sample,
// not only after the strips are redrawn whole.
TEST_F(MainWindowTest, MarksShowOnTheStripsDuringTheRun) {
  TfrmMain& w = Open();
  w.edFile->setText("stripmarks");
  w.edComment2->setText("marks on strips");
  w.bnStartMeas->click();
  ASSERT_TRUE(w.Recorder->IsRunning());
  TickDemo(8);
  auto bluePixels = [&] {
    // Counts pure blue pixels on strip 1's rendering.
    const QImage image = w.pnCharts->FindStripBox(1)->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == QColor(Qt::blue);
    return n;
  };
  // No mark has been drawn yet.
  ASSERT_EQ(bluePixels(), 0);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, "2");
  QApplication::sendEvent(&w, &key);
  // Two more ticks bring in the block that holds the marked sample.
  TickDemo(2);
  EXPECT_GT(bluePixels(), 0);
  ExpectConverter();
  TickDemo(1000);
}

// The settings give the window a status page on this machine; another port
// moves it, 0 closes it.
TEST_F(MainWindowTest, TheSettingsOpenTheStatusPageOfTheWindow) {
  // Listening on port 0 gets a free port from the system. The probe closes when it goes out of
  // scope, leaving that port free for the window.
  const quint16 port = [] {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
  }();
  TfrmMain& w = Open();
  auto setPort = [&](int value) {
    // Sets the port spin box, then confirms the settings with OK.
    Dialogs.ExpectModal("Settings", [value](QDialog& d) {
      d.findChild<QSpinBox*>("spStatusPort")->setValue(value);
      d.findChild<QPushButton*>("bnOK")->click();
      return int(QDialog::Accepted);
    });
    w.ShowOptionsDialog();
    // ASSERT_TRUE here returns only from the lambda, not from the test.
    ASSERT_TRUE(Dialogs.Done());
  };
  setPort(port);
  EXPECT_EQ(w.spInfo->text(), "Status page: http://127.0.0.1:" + QString::number(port) + "/");
  THttpClient client;
  ASSERT_TRUE(client.Connect(port));
  const THttpReply reply = client.Ask(Request("GET", "/status.json"));
  ASSERT_EQ(reply.Status, 200);
  const QJsonObject status = QJsonDocument::fromJson(reply.Body).object();
  EXPECT_EQ(status.value("state").toString(), "idle");
  EXPECT_EQ(status.value("device").toString(), w.spDevice->text());

  // A port value of 0 closes the status page, so a new connection must fail.
  setPort(0);
  THttpClient late;
  EXPECT_FALSE(late.Connect(port)) << "closed with 0";
}
