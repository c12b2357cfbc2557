#pragma once
// What the terminal's commands share: the output, the progress line, Ctrl-C,
// the lock of a recording read whole, the rate argument; and the commands
// that work on recorded files.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <optional>

#include "app/command_line.h"

class TRunLock;

namespace Headless {

// Set by Ctrl-C (SIGINT, SIGTERM) while OnInterrupt handles them.
extern std::atomic<bool> StopRequested;
void OnInterrupt(int);

// A line on standard error.
void Out(const QString& text);

// A line that rewrites itself on a terminal, and prints now and then elsewhere.
class TProgressLine {
public:
  void Show(const QString& text, bool force = false);
  void End();
  // "<doing>: d of t frames<read> (p %)", the last one always shown.
  void ShowFrames(const QString& doing, qint64 done, qint64 total, const QString& read = {});
  // A line of its own between the progress lines.
  void Say(const QString& line);

private:
  QElapsedTimer Timer;
  bool Open = false;
};

// Cuts a file into hour-based files with a progress line; true when it
// finished. The hour files written, also by a conversion that failed, go to written.
bool ConvertWithProgress(const QString& path, int channels, const QStringList& lines, double rate,
                         QStringList* written = nullptr);

// The lock of a recording's name, taken before a file of it is read whole.
// Only a live run refuses: a folder that takes no lock file (read-only, say)
// can still be read.
bool TakeRecordingLock(TRunLock& lock, const QString& path);

// None, with *why, when the text is no rate of this program.
std::optional<double> RateArg(const QString& text, QString* why);

// --convert, --recover, --verify, --export: exit status as RunHeadless's.
int Convert(const TCommandLine& command);
int Recover(const TCommandLine& command);
int Verify(const TCommandLine& command);
int Export(const TCommandLine& command);

}  // namespace Headless
