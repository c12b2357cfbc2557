#pragma once
// The program's command line, GNU style: one parser for the window and the
// headless commands; bad usage is exit status 2.

#include <QString>
#include <QStringList>
#include <optional>

enum class TCommand { Window, Record, Convert, Devices, Help, Version };

struct TCommandLine {
  TCommand Command = TCommand::Window;
  // Values as given; the commands check them (an empty text counts as not given).
  QString Name, Hours, Comment2, Comment3, DataDir, Simulate, File;
  // Given but empty is a value of its own here: it is refused, not defaulted.
  std::optional<QString> Device, Rate, Speed, Channels;
  bool Yes = false;
  bool NoConvert = false;
  // The Windows-style switches (/TEST, /LOGMEAS=n, /LOGCOMM=), whole arguments.
  QStringList Switches;
  // Bad usage, for UsageError; empty when the line is good.
  QString Error;
};

// args: the program's arguments without the program name.
TCommandLine ParseCommandLine(const QStringList& args);

// Prints the error and the pointer to --help on standard error; returns 2.
int UsageError(const QString& error);

QString HelpText();
QString VersionText();
