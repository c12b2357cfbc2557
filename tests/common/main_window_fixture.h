#pragma once
// The main window offscreen, driven as a person would: scripted dialogs, the
// manual clock, fixed system facts, no process, key or device of the machine.
// Nothing a test writes lands beside the tests; the data folder, the current
// folder and the locale are put back afterwards.

#include <QDir>
#include <QLocale>
#include <memory>

#include "app/kvmain.h"
#include "common/temp_dir.h"
#include "doubles/fakes.h"
#include "doubles/manual_clock.h"
#include "doubles/scripted_dialogs.h"
#include "files/data_file.h"
#include "platform/registry.h"

class TMainWindowTest : public TTempDirTest {
protected:
  TManualClock Clock;
  TScriptedDialogs Dialogs;
  TFixedSystemFacts System;
  TFakeProcesses Processes;
  TFakeKeyboard Keyboard;
  TFixtureRegistry Registry;  // no devices: the demo device is chosen
  TSeamOverride<TClock> ClockOverride{&TSeamSet::Clock, Clock};
  TSeamOverride<TDialogs> DialogsOverride{&TSeamSet::Dialogs, Dialogs};
  TSeamOverride<TSystemFacts> SystemOverride{&TSeamSet::System, System};
  TSeamOverride<TProcesses> ProcessesOverride{&TSeamSet::Processes, Processes};
  TSeamOverride<TKeyboard> KeyboardOverride{&TSeamSet::Keyboard, Keyboard};
  TSeamOverride<TDeviceRegistry> RegistryOverride{&TSeamSet::Registry, Registry};
  QString SavedDirectory = GetDataDirectory();
  QString SavedCurrent = QDir::currentPath();
  QLocale SavedLocale;
  std::unique_ptr<TfrmMain> Window;

  void SetUp() override {
    QLocale::setDefault(QLocale::c());
    QDir::setCurrent(Dir.path());
    SetDataDirectory(PathOf("data"));
  }
  void TearDown() override {
    Window.reset();
    SetDataDirectory(SavedDirectory);
    QDir::setCurrent(SavedCurrent);
    QLocale::setDefault(SavedLocale);
  }

  // The window as the program starts it with these arguments.
  TfrmMain& Open(const QStringList& arguments = {"tavrin"}) {
    Window = std::make_unique<TfrmMain>(arguments);
    Window->resize(1200, 800);
    Window->show();
    Window->FormActivate();
    return *Window;
  }
  TfrmMain& W() { return *Window; }

  // Runs the demo device for n ticks of 250 ms, or until the run ends.
  void TickDemo(int ticks) {
    for (int i = 0; i < ticks && Window->Recorder->IsRunning(); ++i) {
      Clock.Advance(250);
      Window->Recorder->demoTimerTimer();
    }
  }
};

// The same with the window open from the start.
class TOpenMainWindowTest : public TMainWindowTest {
protected:
  void SetUp() override {
    TMainWindowTest::SetUp();
    Open();
  }
};
