// Lines from standard input, read while the event loop runs.
#include "platform/stdin_lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCoreApplication>

namespace {
// A pipe whose write end never blocks the test.
class TPipe {
public:
  TPipe() {
    if (::pipe(Fds) != 0) Fds[0] = Fds[1] = -1;
    if (Fds[1] >= 0) ::fcntl(Fds[1], F_SETFL, O_NONBLOCK);
  }
  ~TPipe() {
    CloseWriteEnd();
    if (Fds[0] >= 0) ::close(Fds[0]);
  }
  int ReadEnd() const { return Fds[0]; }
  void CloseWriteEnd() {
    if (Fds[1] >= 0) ::close(Fds[1]);
    Fds[1] = -1;
  }
  bool Write(const QByteArray& bytes) {
    return ::write(Fds[1], bytes.constData(), size_t(bytes.size())) == bytes.size();
  }
  // Writes "m\n" lines until the pipe takes no more; the lines written.
  qint64 Fill() {
    // Below PIPE_BUF: each write goes in whole or not at all.
    const QByteArray chunk = QByteArray("m\n").repeated(256);
    qint64 lines = 0;
    while (Write(chunk)) lines += 256;
    return lines;
  }
  qint64 Waiting() const {
    int bytes = 0;
    return ::ioctl(Fds[0], FIONREAD, &bytes) == 0 ? bytes : -1;
  }

private:
  int Fds[2];
};
}  // namespace

// `yes m | tavrin --record ...`: input that never runs dry. Each turn of the
// event loop takes a part and returns, so the recording and the stop signals
// keep their turn; every line still arrives, whole and in order.
TEST(StdinLinesTest, AnInputThatStaysFullIsReadInTurns) {
  TPipe pipe;
  ASSERT_GE(pipe.ReadEnd(), 0);
  qint64 received = 0;
  qint64 others = 0;
  TStdinLines lines(
      [&](const QString& line) {
        ++received;
        others += line != "m";
      },
      pipe.ReadEnd());
  ASSERT_TRUE(lines.Open());
  qint64 written = 0;
  for (int turn = 0; turn < 20; ++turn) {
    written += pipe.Fill();
    QCoreApplication::processEvents();
    // The turn ended with input still waiting: it did not read until the pipe ran dry.
    ASSERT_GT(pipe.Waiting(), 0) << "turn " << turn << ", " << received << " lines taken";
  }
  EXPECT_GT(received, 0);
  pipe.CloseWriteEnd();
  for (int i = 0; i < 100000 && lines.Open(); ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(lines.Open());
  EXPECT_EQ(received, written);
  EXPECT_EQ(others, 0);
}

// Lines already waiting when a run starts are taken at once, before the event
// loop runs. A line still being typed waits for its end, and a last line
// without its line break still counts.
TEST(StdinLinesTest, WaitingLinesAreTakenAtOnceAndAnUnfinishedOneWaits) {
  TPipe pipe;
  ASSERT_GE(pipe.ReadEnd(), 0);
  QStringList received;
  TStdinLines lines([&](const QString& line) { received << line; }, pipe.ReadEnd());
  ASSERT_TRUE(pipe.Write("before 1\n  before 2 \nhal"));
  lines.ReadWaiting();
  EXPECT_EQ(received, (QStringList{"before 1", "before 2"}));
  ASSERT_TRUE(pipe.Write("f done\nlast"));
  pipe.CloseWriteEnd();
  for (int i = 0; i < 1000 && lines.Open(); ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(lines.Open());
  EXPECT_EQ(received, (QStringList{"before 1", "before 2", "half done", "last"}));
}
