#pragma once
// Fixtures for the run logic: a recorder on a private data folder with
// scripted dialogs and a recording view; the data folder, the locale and the
// simulated devices are put back afterwards.

#include <QFile>
#include <QLocale>
#include <memory>

#include "acq/dataq_control.h"
#include "acq/simulated_devices.h"
#include "app/recorder.h"
#include "common/recorder_probe.h"
#include "common/temp_dir.h"
#include "doubles/fakes.h"
#include "doubles/manual_clock.h"
#include "doubles/recording_run_view.h"
#include "doubles/scripted_dialogs.h"
#include "files/data_file.h"

// On the real clock, for runs against a device that keeps real time.
class TRecorderTest : public TTempDirTest {
protected:
  TScriptedDialogs Dialogs;
  TSeamOverride<TDialogs> DialogsOverride{&TSeamSet::Dialogs, Dialogs};
  TOptions Options;
  TRecordingRunView View;
  std::unique_ptr<TRecorder> Recorder;
  QString SavedDirectory = GetDataDirectory();
  QLocale SavedLocale;

  void SetUp() override {
    QLocale::setDefault(QLocale::c());
    SetDataDirectory(Dir.path());
    Recorder = std::make_unique<TRecorder>(Options, View);
  }
  void TearDown() override {
    Recorder.reset();
    ResetSimulatedDevices();
    SetDataDirectory(SavedDirectory);
    QLocale::setDefault(SavedLocale);
  }
};

// On the manual clock, with fixed system facts and a process table of its own.
class TManualRecorderTest : public TRecorderTest {
protected:
  TManualClock Clock;
  TFixedSystemFacts System;
  TFakeProcesses Processes;
  TSeamOverride<TClock> ClockOverride{&TSeamSet::Clock, Clock};
  TSeamOverride<TSystemFacts> SystemOverride{&TSeamSet::System, System};
  TSeamOverride<TProcesses> ProcessesOverride{&TSeamSet::Processes, Processes};

  void UseDemo(int channels = 4) {
    ASSERT_TRUE(Recorder->Devices().UseDevice("Demo port", "Demo", channels));
  }

  // Runs the demo device for n ticks of 250 ms, or until the run ends.
  void TickDemo(int n) {
    for (int i = 0; i < n && Recorder->IsRunning(); ++i) {
      Clock.Advance(250);
      Recorder->demoTimerTimer();
    }
  }

  // Runs the demo device with a timer tick every stepMs until the run ends.
  void TickDemoUntilStopped(int stepMs = 250, int maxTicks = 100000) {
    for (int i = 0; i < maxTicks && Recorder->IsRunning(); ++i) {
      Clock.Advance(stepMs);
      Recorder->demoTimerTimer();
    }
    ASSERT_FALSE(Recorder->IsRunning());
  }

  // Runs a simulated DATAQ device until the run ends.
  void PumpDataqUntilStopped(int stepMs = 50, int maxSteps = 100000) {
    auto* sdk = &static_cast<TDataqControl*>(&Recorder->Devices().Control())->Simulated();
    for (int i = 0; i < maxSteps && Recorder->IsRunning(); ++i) {
      Clock.Advance(stepMs);
      sdk->Pump();
    }
    ASSERT_FALSE(Recorder->IsRunning());
  }

  // A simulated DATAQ device that answers the serial-number query.
  static TSimulatedDevice Dataq(int com, const char* model, const char* id) {
    TSimulatedDevice d;
    d.ComNumber = com;
    d.Model = model;
    d.ModelId = id;
    d.SerialReply = "12345670";
    return d;
  }

  QString DataPath(const QString& ext = "aq4") const { return PathOf("test1." + ext); }

  static qint64 HeaderLength(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return ReadFileHeader(f);
  }

  // The file holds what the run buffers hold, frame by frame, and no more.
  void ExpectFileHoldsTheBuffers(const QString& path, int channels, qint64 frames) const {
    TSampleAreaReader reader;
    reader.Open(path);
    reader.Start(channels);
    std::vector<float> values;
    qint64 frame = 0;
    while (reader.Next(values))
      for (size_t i = 0; i < values.size(); ++i, frame += (i % size_t(channels) == 0))
        ASSERT_EQ(values[i], Recorder->Buffers().ChannelData[i % size_t(channels)][size_t(frame)])
            << frame;
    EXPECT_EQ(frame, frames);
  }

  bool LogHas(const QString& line) const { return Recorder->RunLog().Lines().contains(line); }
  int LogIndex(const QString& start) const {
    for (int i = 0; i < Recorder->RunLog().Lines().size(); ++i)
      if (Recorder->RunLog().Lines()[i].startsWith(start)) return i;
    return -1;
  }
};
