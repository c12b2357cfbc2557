// What a headless recording takes from standard input (marks) and does with
// an output nobody reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>

#include "acq/models.h"
#include "common/file_samples.h"
#include "common/headless_fixture.h"
#include "files/data_file.h"
#include "files/marks_file.h"
#include "files/run_record.h"

namespace {
using HeadlessTest = THeadlessRunTest;
}  // namespace

// Lines piped into a headless recording are marks; a lone digit is its preset.
TEST_F(HeadlessTest, LinesOnStandardInputAreMarks) {
  QProcess tavrin;
  tavrin.start(TAVRIN_EXE, {"--record", "piped", "--hours", "0.0005", "--comment2", "c",
                            "--data-dir", Dir.path()});
  ASSERT_TRUE(tavrin.waitForStarted(5000));
  ASSERT_TRUE(WaitForData(PathOf("piped.aq4")));
  tavrin.write("2\ninsect fell off; put back\n\n");
  tavrin.closeWriteChannel();
  ASSERT_TRUE(tavrin.waitForFinished(15000));
  EXPECT_EQ(tavrin.exitCode(), 0) << tavrin.readAllStandardError().toStdString();
  const QList<TMark> marks = TMarksFile::Read(PathOf("piped_marks.csv"));
  ASSERT_EQ(marks.size(), 3);
  EXPECT_EQ(marks[0].Key, "2");
  EXPECT_EQ(marks[0].Text, "Mark 2");
  EXPECT_EQ(marks[1].Key, "");
  EXPECT_EQ(marks[1].Text, "insect fell off; put back");
  EXPECT_LE(marks[0].Sample, marks[1].Sample);
  EXPECT_EQ(marks[2].Text, "end of recording");
  EXPECT_EQ(marks[2].Sample, 180);
}

namespace {
// Lines like `yes m` writes them, into a pipe, as fast as it takes them,
// until told to stop.
class TEndlessInput {
public:
  TEndlessInput() {
    if (::pipe(Fds) != 0) return;
    ::fcntl(Fds[1], F_SETFL, O_NONBLOCK);
    Writer = std::thread([this] { Write(); });
  }
  ~TEndlessInput() {
    Stop = true;
    if (Writer.joinable()) Writer.join();
    for (int fd : Fds)
      if (fd >= 0) ::close(fd);
  }
  int ReadEnd() const { return Fds[0]; }
  // The child holds the read end now.
  void CloseReadEnd() {
    ::close(Fds[0]);
    Fds[0] = -1;
  }
  qint64 LinesWritten() const { return Bytes / 2; }

private:
  void Write() {
    const QByteArray lines = QByteArray("m\n").repeated(4096);
    qint64 at = 0;
    while (!Stop) {
      const ssize_t n = ::write(Fds[1], lines.constData() + at, size_t(lines.size() - at));
      if (n > 0) {
        Bytes += n;
        at = (at + n) % lines.size();
      } else if (n < 0 && errno == EAGAIN) {
        pollfd p{Fds[1], POLLOUT, 0};
        ::poll(&p, 1, 50);
      } else {
        return;  // the reader has gone
      }
    }
  }

  int Fds[2] = {-1, -1};
  std::atomic<bool> Stop{false};
  std::atomic<qint64> Bytes{0};
  std::thread Writer;
};

// The test process outlives the reader of its pipe.
struct TIgnoreSigpipe {
  void (*Old)(int) = std::signal(SIGPIPE, SIG_IGN);
  ~TIgnoreSigpipe() { std::signal(SIGPIPE, Old); }
};

qint64 DataFrames(const QString& path, int channels) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return 0;
  return (f.size() - ReadFileHeader(f)) / (4 * channels);
}
}  // namespace

// `yes m | tavrin --record ...`: an input that never ends holds up neither the
// recording nor SIGTERM. Every frame of the ramp is kept, the marks stay few
// (the refusal said once), and the run ends as a stopped run does.
TEST_F(HeadlessTest, AnEndlessInputStreamHoldsUpNeitherTheRunNorTheStop) {
  TIgnoreSigpipe ignore;
  WriteFile("sim.ini", "[COM3]\nModel=DI-158\nSignal=ramp\n");
  TEndlessInput input;
  ASSERT_GE(input.ReadEnd(), 0);
  QProcess tavrin;
  tavrin.setChildProcessModifier([fd = input.ReadEnd()] { ::dup2(fd, STDIN_FILENO); });
  tavrin.start(TAVRIN_EXE,
               {"--record", "flood", "--hours", "1", "--comment2", "c", "--device", "COM3",
                "--simulate", PathOf("sim.ini"), "--speed", "50", "--data-dir", Dir.path()});
  ASSERT_TRUE(tavrin.waitForStarted(5000));
  input.CloseReadEnd();
  // Three minutes of the run, at 100 Hz.
  const qint64 wanted = 3 * 60 * 100;
  ProcessEventsUntil([&] {
    return DataFrames(PathOf("flood.aq4"), 4) >= wanted || tavrin.state() != QProcess::Running;
  });
  ASSERT_GE(DataFrames(PathOf("flood.aq4"), 4), wanted);
  ASSERT_EQ(tavrin.state(), QProcess::Running);
  ::kill(pid_t(tavrin.processId()), SIGTERM);
  const bool ended = tavrin.waitForFinished(30000);
  if (!ended) tavrin.kill();
  ASSERT_TRUE(ended) << "SIGTERM did not end the run";
  const QString err = QString::fromLocal8Bit(tavrin.readAllStandardError());
  EXPECT_EQ(tavrin.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(tavrin.exitCode(), 1) << err.toStdString();  // stopped before its end

  const std::vector<float> frames = FloatsAfterHeader(PathOf("flood.aq4"));
  const qint64 scans = qint64(frames.size()) / 4;
  ASSERT_GE(scans, wanted);
  const double high = -double(frames[0]);
  ASSERT_GT(high, 0);
  for (qint64 scan = 0; scan < scans; ++scan)
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(frames[size_t(scan * 4 + k)],
                float(CountsToVolts(int((scan + 1000 * k) % 65536) - 32768, high, -high)))
          << scan << " " << k;
  const TRunRecord record = LoadRunRecord(PathOf("flood_run.json"));
  EXPECT_EQ(record.State, "stopped");
  EXPECT_EQ(record.PointsRecorded, scans);
  EXPECT_EQ(Samples(PathOf("flood-ch4.D01")), scans);

  const qsizetype marks = TMarksFile::Read(PathOf("flood_marks.csv")).size();
  EXPECT_GT(marks, 1);
  EXPECT_LT(marks * 100, input.LinesWritten());
  EXPECT_EQ(err.count("marks within a minute"), 1) << err.toStdString();
  EXPECT_EQ(QString::fromLatin1(ReadFile(PathOf("flood_log.txt"))).count("marks within a minute"),
            1);
}

// Lines already waiting when the run starts were typed before it: they take
// its first sample, and the terminal says so.
TEST_F(HeadlessTest, LinesTypedBeforeTheRunTakeItsFirstSampleAndSaySo) {
  QProcess tavrin;
  tavrin.setStandardInputFile(WriteFile("typed.txt", "1\ntyped early\n"));
  tavrin.start(TAVRIN_EXE, {"--record", "early", "--hours", "0.0002", "--comment2", "c",
                            "--data-dir", Dir.path()});
  ASSERT_TRUE(tavrin.waitForFinished(15000));
  const QString err = QString::fromLocal8Bit(tavrin.readAllStandardError());
  EXPECT_EQ(tavrin.exitCode(), 0) << err.toStdString();
  const QList<TMark> marks = TMarksFile::Read(PathOf("early_marks.csv"));
  ASSERT_EQ(marks.size(), 3);
  EXPECT_EQ(marks[0].Key, "1");
  EXPECT_EQ(marks[1].Text, "typed early");
  for (int i : {0, 1}) EXPECT_EQ(marks[i].Sample, 0) << i;
  EXPECT_EQ(marks[2].Text, "end of recording");
  for (const char* said : {"Mark 1", "typed early"})
    EXPECT_TRUE(err.contains(
        "Mark placed at the first sample (typed before the recording started): " + QString(said)))
        << err.toStdString();
}

// Output into a pipe whose reader has gone (`tavrin ... | head -c 10`): what
// cannot be written is dropped, and the exit status still says what happened.
TEST_F(HeadlessTest, AClosedOutputPipeDoesNotDecideTheExitStatus) {
  const struct {
    QStringList Args;
    int Status;
  } cases[] = {
      {{"--record", "p1", "--hours", "0.001", "--comment2", "c", "--speed", "max", "--data-dir",
        Dir.path()},
       0},
      {{"--help"}, 0},
      {{"--devices"}, 0},
      {{"--convert", PathOf("missing.aq4")}, 1},
      {{"--bogus"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.join(' ').toStdString());
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);  // the reader is gone before the program writes a word
    QProcess tavrin;
    tavrin.setChildProcessModifier([fd = fds[1]] {
      // As a shell starts it, whatever this test process ignores.
      struct sigaction action = {};
      action.sa_handler = SIG_DFL;
      ::sigaction(SIGPIPE, &action, nullptr);
      ::dup2(fd, STDOUT_FILENO);
      ::dup2(fd, STDERR_FILENO);
    });
    tavrin.start(TAVRIN_EXE, c.Args);
    const bool ended = tavrin.waitForFinished(30000);
    ::close(fds[1]);
    ASSERT_TRUE(ended);
    EXPECT_EQ(tavrin.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tavrin.exitCode(), c.Status);
  }
  EXPECT_EQ(Samples(PathOf("p1-ch4.D01")), 360);
  EXPECT_EQ(LoadRunRecord(PathOf("p1_run.json")).State, "completed");
}
