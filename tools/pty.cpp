/*
 * Wraps the master side of a pseudo terminal. Open creates a raw pty and keeps the slave open, and
 * LinkAs publishes the slave as COMn in a folder. Write and Read move bytes on the nonblocking
 * master, and the destructor closes both ends and deletes the link.
 */
#include "tools/pty.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

TPty::~TPty() {
  CloseMaster();
  // The slave is closed after the master, and only if ReleaseSlave has not already let it go. The
  // link file is removed last so that a port name never outlives the pty.
  if (SlaveKeepAlive >= 0) ::close(SlaveKeepAlive);
  if (!Link.isEmpty()) QFile::remove(Link);
}

bool TPty::Open() {
  int slave = -1;
  char name[256] = {};
  termios raw{};
  ::cfmakeraw(&raw);
  if (::openpty(&Master, &slave, name, &raw, nullptr) != 0) {
    LastError = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  SlaveKeepAlive = slave;
  Slave = QString::fromLocal8Bit(name);
  ::fcntl(Master, F_SETFL, ::fcntl(Master, F_GETFL) | O_NONBLOCK);
  return true;
}

bool TPty::LinkAs(const QString& portsFolder, int comNumber) {
  QDir().mkpath(portsFolder);
  Link = QDir(portsFolder).filePath(QStringLiteral("COM%1").arg(comNumber));
  // Any stale link of the same name is removed first, because QFile::link does not replace an
  // existing file.
  QFile::remove(Link);
  if (!QFile::link(Slave, Link)) {
    LastError = QStringLiteral("cannot link %1 to %2").arg(Link, Slave);
    return false;
  }
  return true;
}

void TPty::ReleaseSlave() {
  if (SlaveKeepAlive >= 0) ::close(SlaveKeepAlive);
  SlaveKeepAlive = -1;
}

void TPty::CloseMaster() {
  if (Master >= 0) ::close(Master);
  Master = -1;
}

bool TPty::Write(const QByteArray& bytes) {
  qsizetype done = 0;
  // One 2-second deadline covers the whole write. On EAGAIN, EINTR or a zero-length write, the
  // call polls up to 10 ms for room before trying again. If the master is closed midway, the loop
  // ends and the call returns false.
  QDeadlineTimer deadline(2000);
  while (done < bytes.size() && Master >= 0) {
    const ssize_t n = ::write(Master, bytes.constData() + done, bytes.size() - done);
    if (n > 0) {
      done += n;
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      LastError = QString::fromLocal8Bit(std::strerror(errno));
      return false;
    } else if (deadline.hasExpired()) {
      LastError = QStringLiteral("write timed out");
      return false;
    } else {
      pollfd p{Master, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
  }
  return done == bytes.size();
}

QByteArray TPty::Read(int ms) {
  QByteArray got;
  if (Master < 0) return got;
  pollfd p{Master, POLLIN, 0};
  // A timeout or a poll error returns an empty array. poll waits at most ms, but a POLLHUP also
  // ends the wait, and then read yields nothing.
  if (::poll(&p, 1, ms) <= 0) return got;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(Master, buffer, sizeof buffer);
    // The loop stops at the first read that returns nothing: EAGAIN once the data is drained, or
    // EOF or an error.
    if (n <= 0) break;
    got.append(buffer, n);
  }
  return got;
}

QByteArray TPty::ReadExactly(int count, int ms) {
  QByteArray got;
  QDeadlineTimer deadline(ms);
  while (got.size() < count && !deadline.hasExpired())
    got += Read(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
  return got;
}
