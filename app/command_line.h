#pragma once
// The program's command line, GNU style: one parser for the window and the
// headless commands; bad usage is exit status 2.

#include <QString>
#include <QStringList>
#include <optional>

enum class TCommand { Window, Record, Convert, Devices, Recover, Verify, Export, Help, Version };

struct TCommandLine {
  TCommand Command = TCommand::Window;
  // Values as given; the commands check them (an empty text counts as not given,
  // except that the NAME of --record and the FILE of a command are required).
  QString Name, Hours, Comment2, Comment3, DataDir, Simulate, File, Format, OutDir;
  // Given but empty is a value of its own here: it is refused, not defaulted.
  std::optional<QString> Device, Rate, Speed, Channels, ResumeMinutes, StatusPort, StatusBind;
  bool Yes = false;
  bool NoConvert = false;
  // The Windows-style switches (/TEST, /LOGMEAS=n, /LOGCOMM=), whole arguments.
  QStringList Switches;
  // Bad usage, for UsageError; empty when the line is good.
  QString Error;
};

// args: the program's arguments without the program name.
TCommandLine ParseCommandLine(const QStringList& args);

// What the switches ask for. Each is a whole argument: a path such as
// /home/u/TESTdata given to an option is a value, never a switch.
struct TSwitchValues {
  bool Test = false;
  bool LogMeasGiven = false;
  int LogLevel = 0;  // the number after "/LOGMEAS=" up to a blank; 0 when not a number
  bool CommLog = false;
};
TSwitchValues ReadSwitches(const QStringList& switches);
// The same from the window's arguments (program path first).
TSwitchValues SwitchesOfArguments(const QStringList& arguments);

// Prints the error and the pointer to --help on standard error; returns 2.
int UsageError(const QString& error);

// The usage lines of every command with all of its options, as --help begins.
QString UsageText();
QString HelpText();
QString VersionText();
