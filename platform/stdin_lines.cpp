#include "platform/stdin_lines.h"

#include <QString>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {
// A line longer than this is cut: marks are short texts.
constexpr qsizetype MaxLineBytes = 4096;
}  // namespace

TStdinLines::TStdinLines(std::function<void(const QString&)> onLine, int fd)
    : Fd(fd), OnLine(std::move(onLine)) {
#ifdef Q_OS_UNIX
  // Reads must never wait: the event loop runs the recording.
  const int flags = ::fcntl(Fd, F_GETFL);
  if (flags < 0 || ::fcntl(Fd, F_SETFL, flags | O_NONBLOCK) < 0) return;
  SavedFlags = flags;
  Notifier = std::make_unique<QSocketNotifier>(qintptr(Fd), QSocketNotifier::Read);
  connect(Notifier.get(), &QSocketNotifier::activated, this, &TStdinLines::ReadAvailable);
#endif
}

TStdinLines::~TStdinLines() {
#ifdef Q_OS_UNIX
  Notifier.reset();
  if (SavedFlags >= 0) ::fcntl(Fd, F_SETFL, SavedFlags);
#endif
}

void TStdinLines::ReadAvailable() {
#ifdef Q_OS_UNIX
  char buffer[1024];
  for (;;) {
    const ssize_t got = ::read(Fd, buffer, sizeof buffer);
    if (got > 0) {
      Pending.append(buffer, qsizetype(got));
      continue;
    }
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // End of input or an error: a last unfinished line still counts.
    Notifier->setEnabled(false);
    if (!Pending.isEmpty()) Pending.append('\n');
    break;
  }
  qsizetype end;
  while ((end = Pending.indexOf('\n')) >= 0) {
    const QByteArray line = Pending.left(qMin(end, MaxLineBytes));
    Pending.remove(0, end + 1);
    if (OnLine) OnLine(QString::fromUtf8(line).trimmed());
  }
  if (Pending.size() > MaxLineBytes) Pending.clear();
#endif
}
