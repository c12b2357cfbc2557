#pragma once
// A fixture for tests that run the program's terminal commands in-process:
// questions go to the headless policy (not to the strict test dialogs), and
// the data folder and the simulated devices are put back afterwards.
#include "acq/simulated_devices.h"
#include "common/temp_dir.h"
#include "files/data_file.h"
#include "platform/console_dialogs.h"

class THeadlessTest : public TTempDirTest {
protected:
  TConsoleDialogs Console;
  TSeamOverride<TDialogs> DialogsOverride{&TSeamSet::Dialogs, Console};
  QString SavedDirectory = GetDataDirectory();

  void TearDown() override {
    ResetSimulatedDevices();
    SetDataDirectory(SavedDirectory);
  }
};
