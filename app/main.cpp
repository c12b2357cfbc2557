// Program entry: a headless command runs without a window; otherwise the
// recorder window opens (and says where to turn when there is no display).
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QStringList>
#include <cstdio>

#include "acq/simulated_devices.h"
#include "acq/simulated_seams.h"
#include "app/command_line.h"
#include "app/headless.h"
#include "app/kvmain.h"
#include "files/data_file.h"
#include "platform/guarded_application.h"
#include "platform/qt_dialogs.h"
#include "windows/identity.h"
#include "windows/kvdesign.h"
#include "windows/kvinfo.h"
#include "windows/kvmessage.h"

namespace {
const QString AppId = QStringLiteral("org.tavrin.Tavrin");

void Print(const QString& text) {
  std::printf("%s\n", text.toLocal8Bit().constData());
}

// Compiled in for a run from the build folder, where no icon theme has it.
QIcon BuiltInIcon() {
  QIcon icon(":/icons/scalable/apps/" + AppId + ".svg");
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QString(":/icons/%1x%1/apps/").arg(size) + AppId + ".png", QSize(size, size));
  return icon;
}

bool HasDisplay() {
#ifdef Q_OS_LINUX
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
#else
  return true;
#endif
}

int RunWindow(int argc, char** argv) {
  TGuardedApplication<QApplication> app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("tavrin"));
  QApplication::setApplicationDisplayName(ProgramName());
  // Ties the windows to the menu entry and its icon (the Wayland app id).
  QGuiApplication::setDesktopFileName(AppId);
  QApplication::setWindowIcon(QIcon::fromTheme(AppId, BuiltInIcon()));
  InstallGuiSeams();
  InstallDeviceSeams();
  TfrmMain main(QApplication::arguments());
  EnsureInfoWindow();
  EnsureMessageWindow();
  EnsureDesignWindow();
  main.show();
  return QApplication::exec();
}
}  // namespace

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  const TCommandLine line = ParseCommandLine(args);
  if (line.Command != TCommand::Window || !line.Error.isEmpty()) IgnoreClosedOutput();
  if (!line.Error.isEmpty()) return UsageError(line.Error);
  if (line.Command != TCommand::Window) {
    TGuardedApplication<QCoreApplication> app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavrin"));
    return RunHeadless(line);
  }
  if (!HasDisplay()) {
    Print(ProgramVersionLine() + ": there is no display, so the recorder window cannot open.");
    Print(QStringLiteral("Run it under xvfb-run, or record without a window:"));
    Print(HeadlessUsage());
    return 1;
  }
  // For one program run: another data directory, simulated devices.
  if (!line.DataDir.isEmpty()) SetDataDirectory(QDir(line.DataDir).absolutePath());
  if (!line.Simulate.isEmpty()) {
    const QString error = SetSimulatedDevicesFile(line.Simulate);
    if (!error.isEmpty()) std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
  }
  return RunWindow(argc, argv);
}
