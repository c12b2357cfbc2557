#pragma once
// A fixture for tests that run the program's terminal commands in-process:
// questions go to the headless policy (not to the strict test dialogs), and
// the data folder and the simulated devices are put back afterwards.
#include <QDir>
#include <QFile>
#include <QProcess>

#include "acq/simulated_devices.h"
#include "app/headless.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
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

// Recordings into the test's folder, in this process or by the program itself.
class THeadlessRunTest : public THeadlessTest {
protected:
  int Run(QStringList args) { return RunHeadless(args << "--data-dir" << Dir.path()); }

  QStringList Files() const {
    QStringList names = QDir(Dir.path()).entryList(QDir::Files, QDir::Name);
    names.removeAll("sim.ini");
    return names;
  }

  // Samples of an hour file (or any data file), -1 when it cannot be read.
  static qint64 Samples(const QString& dataFile) {
    QFile f(dataFile);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return (f.size() - ReadFileHeader(f)) / 4;
  }
  // Bytes of samples a recording has stored so far; -1 before it has a file.
  static qint64 DataBytes(const QString& dataFile) {
    QFile f(dataFile);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    return f.size() - ReadFileHeader(f);
  }
  // Waits until a recording has stored more than bytes of samples, reading
  // meanwhile what a program started by the test writes to its pipes.
  static bool WaitForData(const QString& dataFile, qint64 bytes = 0) {
    return ProcessEventsUntil([&] { return DataBytes(dataFile) > bytes; });
  }
};

// A recording by the real program, in the background.
struct TBackgroundRun {
  QProcess Process;
  TBackgroundRun(const QString& dir, const QString& name, const QString& hours) {
    Process.start(TAVRIN_EXE, {"--record", name, "--hours", hours, "--comment2", "bg", "--data-dir",
                               dir, "--yes"});
  }
  ~TBackgroundRun() {
    if (Process.state() != QProcess::NotRunning) {
      Process.kill();
      Process.waitForFinished(5000);
    }
  }
};
