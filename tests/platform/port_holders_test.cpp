// Finding the processes that hold a tty open: over fake /proc trees built in
// a temporary folder, and over the real one with a child holding a pty.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <optional>
#include <vector>

#include "common/temp_dir.h"
#include "platform/processes.h"

namespace {

// Lines are sorted, so the order in which /proc is scanned does not matter.
QStringList Described(const QList<TProcessEntry>& holders) {
  QStringList lines;
  for (const TProcessEntry& h : holders) lines << QString("%1 %2").arg(h.Pid).arg(h.ExeName);
  lines.sort();
  return lines;
}

class PortHoldersTest : public TTempDirTest {
protected:
  // Plain files stand in for the ttys; the holder search matches paths, not devices.
  void SetUp() override {
    ASSERT_TRUE(QDir().mkpath(PathOf("dev")));
    ASSERT_TRUE(QDir().mkpath(PathOf("ports")));
    WriteFile("dev/ttyACM0", "");
    WriteFile("dev/ttyACM1", "");
    // The port as the ports folder names it.
    ASSERT_TRUE(QFile::link(PathOf("dev/ttyACM0"), PathOf("ports/COM65")));
  }
  QString Proc() const { return PathOf("proc"); }
  // One process folder: its comm (none: no comm file) and fd links by name.
  void Process(const QString& dir, const std::optional<QByteArray>& comm,
               const QList<std::pair<QString, QString>>& fds) const {
    ASSERT_TRUE(QDir().mkpath(Proc() + '/' + dir + "/fd"));
    // A comm file ends in a newline, the way the kernel writes it. An empty optional leaves the
    // file out.
    if (comm) WriteFile("proc/" + dir + "/comm", *comm + "\n");
    for (const auto& [fd, target] : fds)
      ASSERT_TRUE(QFile::link(target, Proc() + '/' + dir + "/fd/" + fd));
  }
};

TEST_F(PortHoldersTest, FakeProcTrees) {
  const QString tty = PathOf("dev/ttyACM0");
  // The test's own pid, which has to be left out of the result.
  const QString self = QString::number(QCoreApplication::applicationPid());
  struct TCase {
    const char* Name;
    std::function<void()> Build;
    QStringList Expected;
  };
  const std::vector<TCase> cases = {
      {"holder by the tty's own path",
       [&] {
         Process("100", "reader", {{"0", PathOf("gone")}, {"3", tty}});
       },
       {"100 reader"}},
      {"holder through a link to the tty",
       [&] {
         Process("101", "reader", {{"4", PathOf("ports/COM65")}});
       },
       {"101 reader"}},
      {"relative link, twice: listed once",
       [&] {
         // Resolved from proc/102/fd, "../../../dev/ttyACM0" lands on the same tty as fd 6, and it
         // is counted once.
         Process("102", "reader", {{"5", "../../../dev/ttyACM0"}, {"6", tty}});
       },
       {"102 reader"}},
      {"this process",
       [&] {
         Process(self, "me", {{"3", tty}});
       },
       {}},
      {"unrelated files",
       [&] {
         Process("103", "other",
                 {{"0", PathOf("dev/ttyACM1")}, {"1", PathOf("dev")}, {"2", "socket:[1234]"}});
       },
       {}},
      {"a dangling link before the holder's",
       [&] {
         Process("104", "reader", {{"7", PathOf("gone")}, {"8", tty}});
       },
       {"104 reader"}},
      {"fd is no folder",
       [&] {
         ASSERT_TRUE(QDir().mkpath(Proc() + "/105"));
         WriteFile("proc/105/fd", "");
       },
       {}},
      {"a link loop",
       [&] {
         // The link points at itself, so resolving it never reaches a file.
         Process("106", "x", {{"9", Proc() + "/106/fd/9"}});
       },
       {}},
      {"not a process id",
       [&] {
         // Folder names that are not positive numbers are not processes.
         Process("abc", "reader", {{"3", tty}});
         Process("0", "reader", {{"3", tty}});
         Process("-5", "reader", {{"3", tty}});
       },
       {}},
      {"no comm: listed without a name",
       [&] {
         Process("107", {}, {{"3", tty}});
       },
       {"107 "}},
      {"a name the kernel cut: the executable's",
       [&] {
         // The kernel keeps at most 15 characters of comm, which is the length of
         // "recorder-of-lon". Because it is the start of the exe link's file name, the full name
         // is reported.
         Process("108", "recorder-of-lon", {{"3", tty}});
         ASSERT_TRUE(QFile::link("/opt/x/recorder-of-long-name", Proc() + "/108/exe"));
       },
       {"108 recorder-of-long-name"}},
  };
  QStringList all;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from an empty /proc so that earlier cases cannot leak in.
    QDir(Proc()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Proc()));
    c.Build();
    // Asking by the port link and by the tty path must give the same holders.
    EXPECT_EQ(Described(ProcessesHolding(PathOf("ports/COM65"), Proc())), c.Expected);
    EXPECT_EQ(Described(ProcessesHolding(tty, Proc())), c.Expected);
    all += c.Expected;
  }
  // All at once: each holder once, the odd entries harmless to the others.
  QDir(Proc()).removeRecursively();
  ASSERT_TRUE(QDir().mkpath(Proc()));
  // All the cases built side by side must add up to the union of their results.
  for (const TCase& c : cases) c.Build();
  all.sort();
  EXPECT_EQ(Described(ProcessesHolding(tty, Proc())), all);
  // A port that does not exist has no holder; another port has its own.
  EXPECT_TRUE(ProcessesHolding(PathOf("dev/ttyACM9"), Proc()).isEmpty());
  EXPECT_EQ(Described(ProcessesHolding(PathOf("dev/ttyACM1"), Proc())), QStringList{"103 other"});
  // A missing /proc root yields no holders rather than a failure.
  EXPECT_TRUE(ProcessesHolding(tty, PathOf("no proc")).isEmpty());
}

// A forked child, ended and reaped when the test ends however it ends.
struct TChild {
  // A Pid of zero or less means there is no child to kill or reap.
  pid_t Pid = -1;
  ~TChild() {
    if (Pid <= 0) return;
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
  }
};

TEST_F(PortHoldersTest, AChildHoldingAPtyIsFoundByItsPid) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // The name is copied out of ptsname's buffer before the fork.
  const QByteArray slave = ::ptsname(master);
  ASSERT_TRUE(QFile::link(QString::fromLocal8Bit(slave), PathOf("ports/COM7")));
  // This process holds it too, and is never listed.
  const int mine = ::open(slave.constData(), O_RDWR | O_NOCTTY);
  ASSERT_GE(mine, 0);
  // The pipe makes the parent wait until the child holds the slave open before it scans.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);

  TChild child;
  child.Pid = ::fork();
  ASSERT_GE(child.Pid, 0);
  if (child.Pid == 0) {
    // Only async-signal-safe calls in the child of a threaded process.
    ::close(mine);
    const char opened = ::open(slave.constData(), O_RDWR | O_NOCTTY) >= 0 ? 'y' : 'n';
    if (::write(ready[1], &opened, 1) != 1) ::_exit(1);
    // The child only sleeps, keeping its descriptor open until SIGKILL.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char opened = 0;
  ASSERT_EQ(::read(ready[0], &opened, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(opened, 'y');

  // The child is a fork of the test binary, so its exe link names the test executable.
  const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
  const QStringList expected{QString("%1 %2").arg(child.Pid).arg(name)};
  TSystemProcesses processes;
  EXPECT_EQ(Described(processes.PortHolders(QString::fromLocal8Bit(slave))), expected);
  EXPECT_EQ(Described(processes.PortHolders(PathOf("ports/COM7"))), expected);

  ::kill(child.Pid, SIGKILL);
  ASSERT_EQ(::waitpid(child.Pid, nullptr, 0), child.Pid);
  // Already reaped; this keeps the destructor from killing a pid that may be reused.
  child.Pid = -1;
  // Once the child is gone, only this process holds the slave, and it is never listed.
  EXPECT_TRUE(processes.PortHolders(QString::fromLocal8Bit(slave)).isEmpty());
  ::close(mine);
  ::close(master);
}

}  // namespace
