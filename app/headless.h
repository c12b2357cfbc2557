#pragma once
// The recorder without a window: `tavrin --record ...` runs the same run logic
// with a terminal view, `tavrin --convert FILE` cuts an existing file.

#include <QStringList>

#include "app/command_line.h"

// Runs the headless command of line (--help and --version included) and
// returns the exit status: 0 only on full success, 2 for bad usage.
// Returns -1 when line holds no such command.
int RunHeadless(const TCommandLine& line);
// args: the program's arguments without the program name.
int RunHeadless(const QStringList& args);

// From here to the exit, output nobody reads any more (a pipe whose reader
// went away, `| head`) is dropped instead of ending the program: the exit
// status still tells what happened. RunHeadless calls it first.
void IgnoreClosedOutput();

// `--devices [--simulate FILE]`: runs device detection and prints its report;
// the exit status is 0.
int ListDevices(const TCommandLine& line);

// The usage text of the headless commands.
QString HeadlessUsage();
