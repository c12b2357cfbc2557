// The run logic and the files of a run: a data file or folder deleted during
// the run, the lock, the disk watch, the run record, gaps and marks.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "acq/models.h"
#include "acq/simulated_devices.h"
#include "app/recorder.h"
#include "common/recorder_fixture.h"
#include "files/data_file.h"
#include "files/marks_file.h"
#include "files/run_record.h"
#include "platform/warp_clock.h"

namespace {
using RecorderTest = TManualRecorderTest;
}  // namespace

// The data file (or its whole folder) deleted in the middle of a run: the
// samples are still in the open file, so the file is written again and the
// run goes on to its end with nothing lost.
TEST_F(RecorderTest, DataFileDeletedDuringTheRunIsWrittenAgain) {
  for (const bool wholeFolder : {false, true}) {
    SCOPED_TRACE(wholeFolder ? "folder" : "file");
    const QString folder = PathOf(wholeFolder ? "gone" : "kept");
    ASSERT_TRUE(QDir().mkpath(folder));
    SetDataDirectory(folder);
    UseDemo();
    Recorder->bnStartMeasClick();
    TickDemo(40);
    const QString path = folder + "/test1.aq4";
    ASSERT_TRUE(wholeFolder ? QDir(folder).removeRecursively() : QFile::remove(path));
    TickDemoUntilStopped();
    EXPECT_EQ(Recorder->RunEnd(), TRunEnd::Completed);
    EXPECT_EQ(QFileInfo(path).size(), HeaderLength(path) + 3600 * 16);
    ExpectFileHoldsTheBuffers(path, 4, 3600);
    EXPECT_EQ(Recorder->RunLog().Lines().filter("The data file was deleted").size(), 1);
  }
}

// A deletion the periodic look has not seen yet, at the end of the run: the
// stop and the conversion look once more, so the recording is not lost with
// the close of its file.
TEST_F(RecorderTest, DataFileDeletedNearTheEndIsKept) {
  const struct {
    const char* Case;
    bool UserStop;         // else the run reaches its time
    bool DeleteAtTheStop;  // after the header was written, before the conversion
  } cases[] = {
      {"deleted just before the user's stop", true, false},
      {"deleted after the user's stop, before the conversion", true, true},
      {"deleted after the run reached its time, before the conversion", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    Recorder = std::make_unique<TRecorder>(Options, View);
    View.Conversions.clear();
    QFile::remove(DataPath());
    UseDemo();
    Recorder->bnStartMeasClick();
    ASSERT_TRUE(Recorder->IsRunning());
    TickDemo(40);
    View.OnRunState = [&](bool running) {
      if (!running && c.DeleteAtTheStop) QFile::remove(DataPath());
    };
    // The conversion finds the whole recording under its name.
    qint64 sizeAtConversion = -1;
    View.DuringConversion = [&] { sizeAtConversion = QFileInfo(DataPath()).size(); };
    if (c.UserStop) {
      if (!c.DeleteAtTheStop) {
        ASSERT_TRUE(QFile::remove(DataPath()));
      }
      Dialogs.ExpectConfirm("Measurement aborted by user. Convert data to hour-based files?", true);
      Recorder->bnStartMeasClick();
    } else {
      TickDemoUntilStopped();
    }
    View.OnRunState = nullptr;
    View.DuringConversion = nullptr;
    EXPECT_TRUE(Dialogs.Done());
    const qint64 frames = Recorder->Buffers().PointsStored;
    EXPECT_EQ(frames, c.UserStop ? 1000 : 3600);
    ASSERT_EQ(View.Conversions.size(), 1);
    EXPECT_EQ(View.Conversions[0].Path, DataPath());
    EXPECT_EQ(sizeAtConversion, HeaderLength(DataPath()) + frames * 16);
    ExpectFileHoldsTheBuffers(DataPath(), 4, frames);
    // The header of the end is in the file that has the name.
    QFile file(DataPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines;
    ReadFileHeader(file, &lines);
    EXPECT_EQ(lines.value(0), Recorder->Comment1());
    EXPECT_EQ(Recorder->RunLog().Lines().filter("The data file was deleted").size(), 1);
    const TRunRecord record = LoadRunRecord(PathOf("test1_run.json"));
    EXPECT_TRUE(VerifyRunFiles(PathOf("test1_run.json"), record).isEmpty());
    EXPECT_EQ(record.Files.value(0).Name, "test1.aq4");
  }
}

// The folder of a running recording deleted (or only its marks file): the
// data, the marks, the run record and the lock all come back, so that no mark
// is lost and no second run can take the name.
TEST_F(RecorderTest, EveryFileOfTheRunComesBackAfterADeletion) {
  for (const bool wholeFolder : {true, false}) {
    SCOPED_TRACE(wholeFolder ? "folder" : "marks file");
    Recorder = std::make_unique<TRecorder>(Options, View);
    const QString folder = PathOf(wholeFolder ? "gone" : "kept");
    ASSERT_TRUE(QDir().mkpath(folder));
    SetDataDirectory(folder);
    UseDemo();
    Recorder->bnStartMeasClick();
    ASSERT_TRUE(Recorder->IsRunning());
    TickDemo(8);
    ASSERT_TRUE(Recorder->PlaceMark(0, "before"));
    ASSERT_TRUE(wholeFolder ? QDir(folder).removeRecursively()
                            : QFile::remove(folder + "/test1_marks.csv"));
    TickDemo(12);  // past the next look
    ASSERT_TRUE(Recorder->IsRunning());
    EXPECT_TRUE(QFile::exists(folder + "/test1_marks.csv"));
    EXPECT_EQ(QFile::exists(folder + "/test1_run.json"), true);
    EXPECT_TRUE(QFile::exists(folder + "/test1.lock"));
    TRecordingRunView otherView;
    TRecorder other(Options, otherView);
    ASSERT_TRUE(other.Devices().UseDevice("Demo port", "Demo", 8));
    Dialogs.ExpectMessage("is being recorded by another run");
    other.bnStartMeasClick();
    EXPECT_FALSE(other.IsRunning());
    ASSERT_TRUE(Recorder->PlaceMark(0, "after"));
    TickDemoUntilStopped();
    EXPECT_TRUE(Dialogs.Done());
    QStringList texts;
    for (const TMark& mark : TMarksFile::Read(folder + "/test1_marks.csv")) texts << mark.Text;
    EXPECT_EQ(texts, QStringList({"before", "after", "end of recording"}));
    ExpectFileHoldsTheBuffers(folder + "/test1.aq4", 4, 3600);
    const TRunRecord record = LoadRunRecord(folder + "/test1_run.json");
    EXPECT_EQ(record.State, "completed");
    EXPECT_TRUE(VerifyRunFiles(folder + "/test1_run.json", record).isEmpty());
    EXPECT_FALSE(QFile::exists(folder + "/test1.lock"));
  }
}

// Another run took the name while the folder was gone: its files are left
// alone, ours are kept under another name and our run ends, saying where.
TEST_F(RecorderTest, ANameTakenWhileTheFolderWasGoneIsLeftToTheOtherRun) {
  UseDemo();
  Recorder->bnStartMeasClick();
  TickDemo(8);
  ASSERT_TRUE(QDir(Dir.path()).removeRecursively());
  ASSERT_TRUE(QDir().mkpath(Dir.path()));
  TRecordingRunView otherView;
  otherView.Comment2Text = "the other run";
  TRecorder other(Options, otherView);
  ASSERT_TRUE(other.Devices().UseDevice("Demo port", "Demo", 4));
  other.bnStartMeasClick();
  ASSERT_TRUE(other.IsRunning());
  const QByteArray theirs = ReadFile(DataPath());
  Dialogs.ExpectMessage("Another run has taken the name of this recording")
      .ExpectConfirm("Convert data to hour-based files?", false);
  TickDemo(12);
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_EQ(Recorder->RunEnd(), TRunEnd::WriteError);
  EXPECT_TRUE(Dialogs.Done());
  EXPECT_EQ(ReadFile(DataPath()), theirs);
  EXPECT_EQ(Recorder->DataFileName(), PathOf("test1_kept.aq4"));
  ExpectFileHoldsTheBuffers(PathOf("test1_kept.aq4"), 4, Recorder->Buffers().PointsStored);
  EXPECT_TRUE(QFile::exists(PathOf("test1.lock")));  // the other run's
  EXPECT_TRUE(QFile::exists(PathOf("test1_kept_run.json")));
  EXPECT_TRUE(QFile::exists(PathOf("test1_kept_log.txt")));
  EXPECT_EQ(LoadRunRecord(PathOf("test1_run.json")).State, "recording");  // theirs, untouched
  other.bnStartMeasClick();  // no samples yet: stops without a question
}

// A power loss can leave the lock file empty: the next run takes it over and
// says so in its log.
TEST_F(RecorderTest, AnEmptyLockFileLeftBehindDoesNotBlockTheNextRun) {
  QFile lock(WriteFile("test1.lock", ""));
  ASSERT_TRUE(lock.open(QIODevice::ReadWrite));
  ASSERT_TRUE(lock.setFileTime(QDateTime::currentDateTime().addSecs(-600),
                               QFileDevice::FileModificationTime));
  lock.close();
  UseDemo();
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(Recorder->IsRunning());
  EXPECT_EQ(Recorder->RunLog().Lines().filter("was empty or damaged").size(), 1);
  TickDemoUntilStopped();
  EXPECT_EQ(Recorder->RunEnd(), TRunEnd::Completed);
}

// The set-up check and the watch during the run apply one rule: a run the
// check let start is not ended for want of room that nobody else took.
TEST_F(RecorderTest, ARunTheDiskCheckLetStartIsNotEndedForSpace) {
  View.RecTime = "0.2";  // 72000 frames of 32 bytes
  const qint64 frameBytes = 32, frames = 72000, run = frames * frameBytes;
  const qint64 need = TDiskWatch::BytesForRunAndConversion(frameBytes, frames, 100);
  for (const qint64 free :
       {2 * run, 2 * run + (need - 2 * run) / 2, need - 1, need, need + 60 * 1024 * 1024}) {
    SCOPED_TRACE(free);
    Recorder = std::make_unique<TRecorder>(Options, View);
    QFile::remove(PathOf("test1.aq8"));
    UseDemo(8);
    System.FreeBytes = free;
    if (free < need)
      Dialogs.ExpectMessage("There is not enough space on the specified disk.");
    else if (free - need < TRecorder::AlmostFullMargin)
      Dialogs.ExpectConfirm("This measurement will almost fill the specified disk.", true);
    Recorder->bnStartMeasClick();
    EXPECT_TRUE(Dialogs.Done());
    if (free < need) {
      EXPECT_FALSE(Recorder->IsRunning());
      continue;
    }
    // The disk fills as the recording grows; nothing else takes room.
    for (int i = 0; i < 100000 && Recorder->IsRunning(); ++i) {
      Clock.Advance(250);
      Recorder->demoTimerTimer();
      System.FreeBytes = free - Recorder->Files().BytesWritten();
    }
    EXPECT_EQ(Recorder->RunEnd(), TRunEnd::Completed);
    EXPECT_EQ(Recorder->RunLog().Lines().filter("The disk is almost full").size(), 0);
  }
}

// A sped-up run looks at the disk and its files as often as the person at the
// machine would see it done, not once per few simulated seconds: a simulated
// day would otherwise look thousands of times.
TEST_F(RecorderTest, SpedUpRunsLookAtTheDiskByRealTimeToo) {
  const struct {
    const char* Case;
    int RealMsPerTick;  // real time passing while the run's clock moves 250 ms
    int Looks;          // disk looks in the 36 s run
  } cases[] = {
      {"real time", 250, 7},          // every 5 s
      {"250 times real time", 1, 0},  // 144 ms of real time: not once
      {"25 times real time", 10, 0},  // 1.44 s
      {"5 times real time", 50, 1},   // 7.2 s
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    TWarpClock warp(Clock);
    TSeamOverride<TClock> warped(&TSeamSet::Clock, warp);
    Recorder = std::make_unique<TRecorder>(Options, View);
    QFile::remove(DataPath());
    UseDemo();
    System.FreeDiskQueries = 0;
    Recorder->bnStartMeasClick();
    ASSERT_TRUE(Recorder->IsRunning());
    const int atStart = System.FreeDiskQueries;  // the set-up check
    for (int i = 0; i < 1000 && Recorder->IsRunning(); ++i) {
      warp.Advance(250);
      Clock.Advance(c.RealMsPerTick);
      Recorder->demoTimerTimer();
    }
    EXPECT_EQ(Recorder->RunEnd(), TRunEnd::Completed);
    EXPECT_EQ(System.FreeDiskQueries - atStart, c.Looks);
  }
}

TEST_F(RecorderTest, ASecondRunOnTheSameFileIsRefusedWhateverTheAnswer) {
  UseDemo();
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(Recorder->IsRunning());
  TRecordingRunView otherView;
  TRecorder other(Options, otherView);
  ASSERT_TRUE(other.Devices().UseDevice("Demo port", "Demo", 4));
  Dialogs.ExpectMessage("is being recorded by another run (process " +
                        QString::number(QCoreApplication::applicationPid()));
  other.bnStartMeasClick();
  EXPECT_FALSE(other.IsRunning());
  EXPECT_TRUE(Dialogs.Done());
  TickDemoUntilStopped();
  // Once the run and its conversion are over, the file is free again.
  EXPECT_FALSE(QFile::exists(PathOf("test1.lock")));
  Dialogs.ExpectConfirm("Intermediate datafile already exists. Overwrite it?", false);
  other.bnStartMeasClick();
  EXPECT_TRUE(Dialogs.Done());
}

// The disk must hold the run and then its hour files; during the run the
// user is warned while there is time, and the run ends before the disk is full.
TEST_F(RecorderTest, DiskSpaceCountsTheConversionAndIsWatchedDuringTheRun) {
  UseDemo();
  View.RecTime = "0.1";  // 36000 points of 16 bytes: 576000 bytes, twice that with the hour files
  System.FreeBytes = 576000 + 100000;
  Dialogs.ExpectMessage("There is not enough space on the specified disk.");
  Recorder->bnStartMeasClick();
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_TRUE(Dialogs.Done());

  System.FreeBytes = 1LL << 30;
  QFile::remove(DataPath());
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(Recorder->IsRunning());
  TickDemo(40);
  // Enough for the conversion of what is there, not for the rest of the run and its hour files.
  System.FreeBytes = TDiskWatch::SpareBytes + 500000;
  TickDemo(40);
  EXPECT_EQ(Recorder->RunLog().Lines().filter("Disk space is low").size(), 1);
  EXPECT_TRUE(Recorder->IsRunning());
  // Now not even that: the run ends and is converted without a question.
  System.FreeBytes = TDiskWatch::SpareBytes + 100000;
  Dialogs.ExpectMessage("The recording was ended early because the disk is almost full.");
  TickDemo(40);
  EXPECT_FALSE(Recorder->IsRunning());
  EXPECT_EQ(Recorder->RunEnd(), TRunEnd::DiskFull);
  ASSERT_EQ(View.Conversions.size(), 1);
  EXPECT_TRUE(QFile::exists(PathOf("test1_log.txt")));
  EXPECT_TRUE(Dialogs.Done());
}

// ---- the run record ----------------------------------------------------------

TEST_F(RecorderTest, TheRunRecordTellsHowEachRunEnded) {
  struct TCase {
    const char* Name;
    int TicksBeforeStop;  // -1: to its end
    const char* State;
  } cases[] = {{"completed", -1, "completed"}, {"stopped", 20, "stopped"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    UseDemo();
    QFile::remove(DataPath());
    Recorder->bnStartMeasClick();
    const TRunRecord during = LoadRunRecord(PathOf("test1_run.json"));
    EXPECT_EQ(during.State, "recording");
    EXPECT_FALSE(during.End.isValid());
    EXPECT_EQ(during.NominalRateHz, 100);
    EXPECT_EQ(during.Channels, 4);
    EXPECT_EQ(during.DataFile, "test1.aq4");
    EXPECT_EQ(during.RangeVolts, QList<double>({5, 5, 5, 5}));
    if (c.TicksBeforeStop < 0) {
      TickDemoUntilStopped();
    } else {
      for (int i = 0; i < c.TicksBeforeStop; ++i) {
        Clock.Advance(250);
        Recorder->demoTimerTimer();
      }
      Dialogs.ExpectConfirm("Measurement aborted by user.", false);
      Recorder->bnStartMeasClick();
    }
    const TRunRecord after = LoadRunRecord(PathOf("test1_run.json"));
    EXPECT_EQ(after.State, c.State);
    EXPECT_TRUE(after.End.isValid());
    EXPECT_EQ(after.PointsRecorded, Recorder->Buffers().PointsStored);
    ASSERT_TRUE(after.MeasuredRateHz.has_value());
    EXPECT_NEAR(*after.MeasuredRateHz, 100, 1);
    EXPECT_EQ(after.Comments, QStringList({"Comment 2", "Comment 3"}));
    QStringList names;
    for (const TRunFile& f : after.Files) names << f.Name;
    EXPECT_EQ(names,
              QStringList({"test1.aq4", "test1_log.txt", "test1_marks.csv", "test1_overview.png"}));
    EXPECT_TRUE(VerifyRunFiles(PathOf("test1_run.json"), after).isEmpty());
    EXPECT_TRUE(Dialogs.Done());
  }
}

// Every loss the program knows of is a gap entry at the sample index where it
// sits: against the ramp, the entries are exactly the discontinuities.
TEST_F(RecorderTest, GapsAreWhereTheRampJumps) {
  TSimulatedDevice d = Dataq(5, "DI-158", "158");
  d.Overruns = {10.0};
  SetSimulatedDevices({d});
  ASSERT_TRUE(Recorder->Devices().UseDevice("COM5", "158", 4));
  // The samples lost lower the rate counted at the end; the warning says that
  // the program itself recorded the losses that explain it.
  Dialogs.ExpectInformation(
      "Your acquisition device may be faulty.\r \rThe program recorded 2 gaps with 50 "
      "samples/channel lost; without them the measured rate would be 100.00 Hz.");
  Recorder->bnStartMeasClick();
  ASSERT_TRUE(Recorder->IsRunning());
  auto* sdk = &static_cast<TDataqControl*>(&Recorder->Devices().Control())->Simulated();
  for (int ms = 50; ms <= 100000 && Recorder->IsRunning(); ms += 50) {
    Clock.Advance(50);
    // A data event that arrives while the previous one is still handled.
    TRecorderProbe::SetHandlerBusy(*Recorder, ms == 20000);
    sdk->Pump();
    TRecorderProbe::SetHandlerBusy(*Recorder, false);
  }
  ASSERT_FALSE(Recorder->IsRunning());
  const std::vector<float> volts = [&] {
    TSampleAreaReader reader;
    reader.Open(DataPath());
    reader.Start(4);
    std::vector<float> all, block;
    while (reader.Next(block)) all.insert(all.end(), block.begin(), block.end());
    return all;
  }();
  const double high = RangeHigh(Recorder->Devices().Sampler()->RangeAt(0), false);
  QList<QPair<qint64, qint64>> jumps;  // sample index, scans missing before it
  qint64 previous = -1;
  for (size_t i = 0; i < volts.size(); i += 4) {
    const qint64 counts = qint64(std::lround(volts[i] * 32768 / high)) + 32768;
    if (previous >= 0 && counts != (previous + 1) % 65536)
      jumps << qMakePair(qint64(i / 4), (counts - previous - 1 + 65536) % 65536);
    previous = counts;
  }
  const TRunRecord record = LoadRunRecord(PathOf("test1_run.json"));
  ASSERT_EQ(record.Gaps.size(), 2);
  ASSERT_EQ(jumps.size(), 2);
  EXPECT_EQ(record.Gaps[0].Cause, "device overrun");
  EXPECT_EQ(record.Gaps[0].Sample, jumps[0].first);
  // A device does not say how many; the run clock tells what should have come.
  EXPECT_EQ(record.Gaps[0].Count, jumps[0].second);
  EXPECT_TRUE(record.Gaps[0].Estimated);
  EXPECT_FALSE(record.Gaps[1].Estimated);
  EXPECT_EQ(jumps[0].second, 25);  // the simulated one loses one event: 250 ms
  EXPECT_NEAR(record.Gaps[0].Seconds, 10, 0.1);
  EXPECT_EQ(record.Gaps[1].Cause, "handler busy");
  EXPECT_EQ(record.Gaps[1].Sample, jumps[1].first);
  EXPECT_EQ(record.Gaps[1].Count, jumps[1].second);
  EXPECT_EQ(record.Overruns, 2);
  EXPECT_EQ(Recorder->RunLog().Lines().filter("Gap before sample").size(), 2);
  EXPECT_EQ(Recorder->Buffers().GapTimes.size(), 2u);
}

// ---- marks -----------------------------------------------------------------------

TEST_F(RecorderTest, MarksAreSavedAtOnceAndTheEndIsMarked) {
  Options.MarkPresets[2] = "plant watered";
  UseDemo();
  EXPECT_FALSE(Recorder->PlaceMark(1, {})) << "no run, no mark";
  Recorder->bnStartMeasClick();
  TickDemo(8);
  ASSERT_EQ(Recorder->Buffers().PointsStored, 200);
  EXPECT_TRUE(Recorder->PlaceMark(3, "ignored for a preset"));
  EXPECT_FALSE(Recorder->PlaceMark(0, "   "));  // no text, no mark
  EXPECT_TRUE(Recorder->PlaceMarkAt(150, 0, "insect off the leaf"));
  // On disk before the run ends: a crash now would keep them.
  QList<TMark> marks = TMarksFile::Read(PathOf("test1_marks.csv"));
  ASSERT_EQ(marks.size(), 2);
  EXPECT_EQ(marks[0].Sample, 200);
  EXPECT_EQ(marks[0].Seconds, 2.0);
  EXPECT_EQ(marks[0].Key, "3");
  EXPECT_EQ(marks[0].Text, "plant watered");
  EXPECT_EQ(marks[0].Time, Clock.Now());
  EXPECT_EQ(marks[1].Sample, 150);
  EXPECT_EQ(marks[1].Key, "");
  EXPECT_EQ(marks[1].Text, "insect off the leaf");
  ASSERT_EQ(Recorder->Buffers().MarkTimes.size(), 2u);
  EXPECT_EQ(Recorder->Buffers().MarkTimes[0].Label, "3");
  EXPECT_EQ(Recorder->Buffers().MarkTimes[1].Label, "insect");

  TickDemoUntilStopped();
  marks = TMarksFile::Read(PathOf("test1_marks.csv"));
  ASSERT_EQ(marks.size(), 3);
  EXPECT_EQ(marks[2].Text, "end of recording");
  EXPECT_EQ(marks[2].Sample, 3600);
  const TRunRecord record = LoadRunRecord(PathOf("test1_run.json"));
  QStringList names;
  for (const TRunFile& f : record.Files) names << f.Name;
  EXPECT_TRUE(names.contains("test1_marks.csv"));
  EXPECT_TRUE(VerifyRunFiles(PathOf("test1_run.json"), record).isEmpty());
  EXPECT_FALSE(Recorder->PlaceMark(1, {}));
}

// Texts taken as they come (a terminal's colour codes pasted in, a script's
// bell) keep neither the file nor a terminal showing it from their layout.
TEST_F(RecorderTest, MarksKeepNoControlCharacters) {
  Options.MarkPresets[3] = QString("lamp\x1b[1m on");
  UseDemo();
  Recorder->bnStartMeasClick();
  const struct {
    int Key;
    QString Typed;
    QString Stored;  // empty: no mark
  } cases[] = {
      {0, "\x1b[31mred\x1b[0m wing", "[31mred[0m wing"},
      {0, "bell\a here\x7f", "bell here"},
      {0, "two\tcolumns\r\nand a line", "two columns and a line"},
      {0, QString("c1 ") + QChar(0x9b) + "2J", "c1 2J"},
      {0, "\x1b\x07", ""},
      {4, "ignored", "lamp[1m on"},
  };
  QStringList expected;
  for (const auto& c : cases) {
    EXPECT_EQ(Recorder->PlaceMark(c.Key, c.Typed), !c.Stored.isEmpty()) << c.Typed.toStdString();
    if (!c.Stored.isEmpty()) expected << c.Stored;
  }
  QStringList stored;
  for (const TMark& mark : TMarksFile::Read(PathOf("test1_marks.csv"))) stored << mark.Text;
  EXPECT_EQ(stored, expected);
  const QStringList logged = Recorder->RunLog().Lines().filter("Mark at sample");
  ASSERT_EQ(logged.size(), expected.size());
  for (int i = 0; i < logged.size(); ++i) EXPECT_TRUE(logged[i].endsWith(expected[i])) << i;
}

// A free-text mark belongs to the moment of its click: the typing takes time,
// and the run may even end before the text is done.
TEST_F(RecorderTest, AFreeTextMarkKeepsTheMomentOfItsClick) {
  for (const bool runEndsWhileTyping : {false, true}) {
    SCOPED_TRACE(runEndsWhileTyping ? "the run ends while typing" : "typed during the run");
    Recorder = std::make_unique<TRecorder>(Options, View);
    QFile::remove(DataPath());
    UseDemo();
    Recorder->bnStartMeasClick();
    TickDemo(8);
    const TRecorder::TMarkClick click = Recorder->MarkClick();
    const QDateTime clicked = Clock.Now();
    if (runEndsWhileTyping) {
      TickDemoUntilStopped();
    } else {
      TickDemo(120);  // half a minute of typing
    }
    ASSERT_TRUE(Recorder->PlaceMarkAt(click, "insect \x1b[1mprobing"));
    TickDemoUntilStopped();
    const QList<TMark> marks = TMarksFile::Read(PathOf("test1_marks.csv"));
    QList<TMark> typed;
    for (const TMark& m : marks)
      if (m.Text != "end of recording") typed << m;
    ASSERT_EQ(typed.size(), 1);
    EXPECT_EQ(typed[0].Sample, 200);
    EXPECT_EQ(typed[0].Seconds, 2.0);
    EXPECT_EQ(typed[0].Time.toSecsSinceEpoch(), clicked.toSecsSinceEpoch());
    EXPECT_EQ(typed[0].Text, "insect [1mprobing");
    const TRunRecord record = LoadRunRecord(PathOf("test1_run.json"));
    EXPECT_TRUE(VerifyRunFiles(PathOf("test1_run.json"), record).isEmpty());
  }
  // A click of a run long gone places nothing in the next one.
  const TRecorder::TMarkClick old{5, Clock.Now(), Recorder->MarkClick().Run - 1};
  EXPECT_FALSE(Recorder->PlaceMarkAt(old, "stale"));
}

// The strips draw a mark where its sample is, on the clock the samples are
// drawn by, which follows the measured rate, not the nominal one.
TEST_F(RecorderTest, MarksTakeTheTimeOfTheirSampleOnTheSamplesClock) {
  TSimulatedDevice d = Dataq(5, "DI-158", "158");
  d.RateError = 0.05;
  SetSimulatedDevices({d});
  ASSERT_TRUE(Recorder->Devices().UseDevice("COM5", "158", 2));
  Dialogs.ExpectInformation("Deviation in sample rate greater than 1%.");
  Recorder->bnStartMeasClick();
  auto* sdk = &static_cast<TDataqControl*>(&Recorder->Devices().Control())->Simulated();
  for (int i = 0; i < 80; ++i) {
    Clock.Advance(250);
    sdk->Pump();
  }
  ASSERT_TRUE(Recorder->PlaceMark(1, {}));
  const qint64 sample = Recorder->Buffers().MarkTimes.back().Sample;
  EXPECT_EQ(sample, Recorder->Buffers().PointsStored);
  Clock.Advance(250);
  sdk->Pump();
  ASSERT_GT(Recorder->Buffers().PointsStored, sample);
  EXPECT_EQ(Recorder->Buffers().MarkTimes.back().Seconds,
            Recorder->Buffers().TimeData[size_t(sample)]);
  PumpDataqUntilStopped(250);
}
