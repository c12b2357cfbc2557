/*
 * Turns standard input into lines without blocking the event loop. The descriptor is made
 * non-blocking, and a read notifier calls ReadAvailable, which takes a bounded amount of input,
 * hands each whole line on as trimmed UTF-8, and keeps the rest for the next turn. The destructor
 * puts the descriptor's flags back as found.
 */
#include "platform/stdin_lines.h"

#include <QString>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

TStdinLines::TStdinLines(std::function<void(const QString&)> onLine, int fd)
    : Fd(fd), OnLine(std::move(onLine)) {
#ifdef Q_OS_UNIX
  // Reads must never wait: the event loop runs the recording.
  const int flags = ::fcntl(Fd, F_GETFL);
  // Without the notifier, Open() stays false and ReadWaiting reads nothing.
  if (flags < 0 || ::fcntl(Fd, F_SETFL, flags | O_NONBLOCK) < 0) return;
  SavedFlags = flags;
  Notifier = std::make_unique<QSocketNotifier>(qintptr(Fd), QSocketNotifier::Read);
  connect(Notifier.get(), &QSocketNotifier::activated, this, &TStdinLines::ReadAvailable);
#endif
}

TStdinLines::~TStdinLines() {
#ifdef Q_OS_UNIX
  // The notifier goes before the flags are restored.
  Notifier.reset();
  if (SavedFlags >= 0) ::fcntl(Fd, F_SETFL, SavedFlags);
#endif
}

bool TStdinLines::ReadSome() {
#ifdef Q_OS_UNIX
  char buffer[4096];
  for (qsizetype total = 0; total < MaxBytesPerTurn;) {
    const ssize_t got =
        ::read(Fd, buffer, size_t(qMin(qsizetype(sizeof buffer), MaxBytesPerTurn - total)));
    if (got > 0) {
      Pending.append(buffer, qsizetype(got));
      total += got;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // EAGAIN means the input is drained, not ended. A read of zero is the end, and any other error
    // counts as one.
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
#endif
  return true;
}

void TStdinLines::ReadAvailable() {
  if (!Open()) return;
  if (!ReadSome()) {
    // End of input or an error: a last unfinished line still counts.
    Notifier->setEnabled(false);
    if (!Pending.isEmpty()) Pending.append('\n');
  }
  qsizetype start = 0, end;
  while ((end = Pending.indexOf('\n', start)) >= 0) {
    // A line longer than MaxLineBytes keeps only its first 4096 bytes.
    const QByteArray line = Pending.mid(start, qMin(end - start, MaxLineBytes));
    start = end + 1;
    if (OnLine) OnLine(QString::fromUtf8(line).trimmed());
  }
  Pending.remove(0, start);
  // An unfinished remainder over MaxLineBytes is dropped, which bounds memory.
  if (Pending.size() > MaxLineBytes) Pending.clear();
}
