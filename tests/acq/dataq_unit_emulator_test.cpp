// The DI-149 / DI-155 emulator, seen from the program's end of its pty: what
// a driver written from the protocol facts must find on the line.
#include "tools/dataq_unit_emulator.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <functional>
#include <memory>
#include <utility>

#include "common/wait_for.h"

namespace {

using TModel = TDataqUnitModel;
using TUnit = TDataqUnitEmulator;
using TSteady = std::chrono::steady_clock;
// Upper bound for every wait on the line, so a unit that never answers fails the test instead of
// hanging it.
constexpr int CeilingMs = 10000;

// The slave side in raw mode, as a driver opens it.
class THost {
public:
  // O_NONBLOCK lets ReadSome drain until EAGAIN, and O_NOCTTY keeps the pty from becoming the
  // test's controlling terminal.
  explicit THost(const QString& path)
      : Fd(::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {
    // cfmakeraw turns off echo, line editing and CR/LF translation, so each byte the emulator
    // writes arrives unchanged. If the open fails, the port is left as it was.
    termios raw{};
    if (Fd >= 0 && ::tcgetattr(Fd, &raw) == 0) {
      ::cfmakeraw(&raw);
      ::tcsetattr(Fd, TCSANOW, &raw);
    }
  }
  ~THost() {
    if (Fd >= 0) ::close(Fd);
  }
  // True only if the whole buffer went out in one write.
  bool Write(const QByteArray& bytes) {
    return ::write(Fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
  }
  // Reads until done(everything read since the last Take) holds; false at the
  // ceiling or when the line ends first.
  bool ReadUntil(const std::function<bool(const QByteArray&)>& done) {
    // done is checked before each read, so a condition that already holds returns at once.
    // Otherwise reads wait in 20 ms slices until the condition holds, the line ends or the ceiling
    // passes.
    QDeadlineTimer ceiling(CeilingMs);
    while (!done(Got)) {
      if (Gone || ceiling.hasExpired()) return false;
      ReadSome(20);
    }
    return true;
  }
  bool ReadCount(qsizetype n) {
    return ReadUntil([n](const QByteArray& got) { return got.size() >= n; });
  }
  bool ReadEndingWith(const QByteArray& tail) {
    return ReadUntil([&tail](const QByteArray& got) { return got.endsWith(tail); });
  }
  // Collects only what has already arrived, without waiting.
  void ReadWaiting() { ReadSome(0); }
  // Returns all bytes gathered so far and clears them, so the next wait's condition sees only
  // newer bytes.
  QByteArray Take() { return std::exchange(Got, {}); }
  bool Ended() const { return Gone; }

private:
  // poll waits up to ms for data, and then reads are repeated until the nonblocking descriptor
  // runs dry. End of file or any error other than EAGAIN or EINTR marks the line ended for good.
  void ReadSome(int ms) {
    pollfd p{Fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return;
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(Fd, buffer, sizeof buffer);
      if (n > 0) {
        Got.append(buffer, n);
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EINTR)) Gone = true;
      return;
    }
  }
  int Fd;
  QByteArray Got;
  bool Gone = false;
};

// The protocol's own readings of a word: "invert the top bit and read two's complement".
int Signed(int field, int bits) {
  const int v = field ^ (1 << (bits - 1));
  return v >= (1 << (bits - 1)) ? v - (1 << bits) : v;
}
// Joins the upper seven bits of each byte, whose bit 0 carries the sync flag. For example, first
// 0x03 and second 0x05 give 1 | (2 << 7) = 257.
int Field14(quint8 first, quint8 second) {
  return (first >> 1) | ((second >> 1) << 7);
}

class DataqUnitTest : public ::testing::Test {
protected:
  // Every test needs a working pty pair, and the emulator and host are put on its two ends.
  void SetUp() override { ASSERT_TRUE(Pty.Open()) << qPrintable(Pty.Error()); }

  // The unit on a clock the test steps by hand (or on the real one).
  TUnit& Unit(TModel model, TDataqUnitFaults faults = {}, bool realClock = false) {
    // An empty TClock is used for the real clock. Otherwise time is Base plus ClockNs, which is
    // atomic because the emulator's thread reads it while the test calls Advance.
    TUnit::TClock clock;
    if (!realClock) clock = [this] { return Base + std::chrono::nanoseconds(ClockNs.load()); };
    // The old unit and host are destroyed before the new ones are made, so only one emulator ever
    // serves the pty.
    Emulator.reset();  // one unit at a time on the pty
    Host.reset();
    Emulator = std::make_unique<TUnit>(Pty, model, std::move(faults), "6112345601", clock);
    Host = std::make_unique<THost>(Pty.SlavePath());
    return *Emulator;
  }
  // Rounded to whole nanoseconds, so 0.05 s adds exactly 50,000,000 ns instead of a truncated
  // value.
  void Advance(double seconds) { ClockNs += qint64(std::llround(seconds * 1e9)); }

  // What the unit sends for `command`: all before the reply to an "info 00"
  // sent behind it (a text no other reply ends with).
  QByteArray Ask(const QByteArray& command) {
    // The appended "info 00" is logged as a command of its own, which is why the command lists in
    // these tests include it after every Ask.
    static const QByteArray marker = "info 00 DATAQ\r";
    EXPECT_TRUE(Host->Write(command + "info 00\r"));
    const bool answered = Host->ReadEndingWith(marker);
    EXPECT_TRUE(answered) << command.toStdString();
    const QByteArray got = Host->Take();
    // When there is no answer, a prefix is added so that any comparison against the expected reply
    // fails and shows what came.
    return answered ? got.chopped(marker.size()) : "(no answer) " + got;
  }
  void Configure(const QList<QByteArray>& lines) {
    // An accepted configuration line is echoed back unchanged.
    for (const QByteArray& line : lines) ASSERT_EQ(Ask(line + '\r'), line + '\r');
  }
  // The echo of start is exactly 6 bytes. With the manual clock not yet moved, no scan is due, so
  // nothing else may follow it.
  void StartStream() {
    ASSERT_TRUE(Host->Write("start\r"));
    ASSERT_TRUE(Host->ReadCount(6));
    ASSERT_EQ(Host->Take(), "start\r");
  }
  // Everything before the "stop" echo.
  QByteArray StopStream() {
    EXPECT_TRUE(Host->Write("stop\r"));
    EXPECT_TRUE(Host->ReadEndingWith("stop\r"));
    // Drops the 5-byte echo of stop.
    return Host->Take().chopped(5);
  }
  // The emulator sends from its own thread after Advance, so the test waits for its count instead
  // of reading straight away.
  void WaitForScans(qint64 n) {
    ASSERT_TRUE(WaitFor([&] { return Emulator->ScansSent() >= n; }))
        << Emulator->ScansSent() << " of " << n;
  }
  // Scan indexes run from first, and the counter from counter upward. A non-zero counter gives the
  // expected bytes of a later start whose counter has kept running.
  static QByteArray Scans(TModel model, const QList<quint16>& list, qint64 first, qint64 count,
                          qint64 counter = 0) {
    QByteArray bytes;
    for (qint64 s = first; s < first + count; ++s)
      bytes += TUnit::ScanBytes(model, list, s, counter + (s - first));
    return bytes;
  }

  // Time on the manual clock, counted from Base, which is taken once when the fixture is built.
  std::atomic<qint64> ClockNs{0};
  const TSteady::time_point Base = TSteady::now();
  TPty Pty;
  std::unique_ptr<THost> Host;
  std::unique_ptr<TUnit> Emulator;  // declared last: its thread stops before the rest goes
};

TEST(DataqUnitSignal, CoversTheCodesAndDecodesToTheVoltsAtEveryGain) {
  // Over 4096 scans and every list position, the DI-149 counts must reach both ends of the 12-bit
  // range, -2048 and 2047, and never leave it.
  int lowest = 0;
  int highest = 0;
  for (qint64 s = 0; s < 4096; ++s) {
    for (int e = 0; e < TUnit::ListPositions; ++e) {
      const int c = TUnit::Di149Counts(s, e);
      ASSERT_TRUE(c >= -2048 && c <= 2047) << s << " " << e;
      lowest = std::min(lowest, c);
      highest = std::max(highest, c);
    }
  }
  EXPECT_EQ(lowest, -2048);
  EXPECT_EQ(highest, 2047);
  EXPECT_NE(TUnit::Di149Counts(5, 0), TUnit::Di149Counts(5, 1)) << "positions tell apart";

  // Full scale of gain codes 0..7, the DI-155 table: counts x (full scale / 8192) = volts.
  const double fullScale[] = {50, 25, 12.5, 10, 6.25, 5.0, 3.125, 2.5};
  // The counts are the volts rounded to the gain's step. For gain code 0 the step is 50/8192 ≈ 6.1
  // mV, so 2.4 V becomes about 393 counts.
  for (qint64 s = 0; s < 5000; s += 7) {
    for (int k = 0; k < 4; ++k) {
      const double volts = TUnit::Di155Volts(s, k);
      ASSERT_LE(std::abs(volts), 2.4);
      for (int g = 0; g < 8; ++g) {
        const double step = fullScale[g] / 8192;
        EXPECT_NEAR(TUnit::Di155Counts(s, k, g) * step, volts, step / 2 + 1e-12)
            << "scan " << s << " channel " << k << " gain code " << g;
      }
    }
  }
}

TEST(DataqUnitSignal, ScanRateByEachReading) {
  struct TCase {
    TModel Model;
    int Srate, Elements;
    bool PerElement;
    double Rate;
  };
  // DI-149 rows give 750000/srate at any element count, for example 7500 → 100. DI-155 rows divide
  // by the element count as well, for example 3750 with 2 elements → 100, unless PerElement is
  // set, which gives 200. A zero srate or zero elements gives 0.
  const TCase cases[] = {
      {TModel::DI149, 7500, 1, false, 100},
      {TModel::DI149, 3750, 4, false, 200},
      {TModel::DI149, 65535, 1, false, 750000.0 / 65535},
      {TModel::DI155, 3750, 2, false, 100},
      {TModel::DI155, 3750, 2, true, 200},
      {TModel::DI155, 75, 1, false, 10000},
      {TModel::DI155, 75, 4, false, 2500},
      {TModel::DI149, 0, 1, false, 0},
      {TModel::DI155, 7500, 0, false, 0},
  };
  for (const TCase& c : cases)
    EXPECT_DOUBLE_EQ(TUnit::ScanRate(c.Model, c.Srate, c.Elements, c.PerElement), c.Rate)
        << c.Srate << " with " << c.Elements;
}

// Each line is logged as sent, without its CR and with NUL shown as "\0". Accepted text commands
// are echoed, except that info commands answer with their value. Binary commands and unknown lines
// get no reply. Only unknown lines are also listed in UnknownCommands.
TEST_F(DataqUnitTest, EchoesRepliesAndFlagsWhatTheProtocolDoesNotKnow) {
  struct TCase {
    QByteArray Send, Reply, Shown;
    bool Unknown;
  };
  for (const TModel model : {TModel::DI149, TModel::DI155}) {
    const bool di149 = model == TModel::DI149;
    QList<TCase> cases = {
        {"info 0\r", "info 0 DATAQ\r", "info 0", false},
        {"info 1\r", di149 ? "info 1 1490\r" : "info 1 1550\r", "info 1", false},
        {"info 2\r", "info 2 65\r", "info 2", false},
        {"info 6\r", "info 6 6112345601\r", "info 6", false},
        {"asc\r", "asc\r", "asc", false},
        {"float\r", "float\r", "float", false},
        {"bin\r", "bin\r", "bin", false},
        {"srate 7500\r", "srate 7500\r", "srate 7500", false},
        {"slist 0 1\r", "slist 0 1\r", "slist 0 1", false},
        {"dout 5\r", "dout 5\r", "dout 5", false},
        {"reset 1\r", "reset 1\r", "reset 1", false},
        {"stop\r", "stop\r", "stop", false},
        {"D0a", "", "D0a", false},
        {QByteArray("\0NZ", 3), "", "\\0NZ", true},
        {"foo\r", "", "foo", true},
        {"INFO 0\r", "", "INFO 0", true},
        {"info 3\r", "", "info 3", true},
        {"info  0\r", "", "info  0", true},
        {"info 0 \r", "", "info 0 ", true},
        {"reset 0\r", "", "reset 0", true},
        {"dout 16\r", "", "dout 16", true},
        {"D1f", "", "D1f", true},
        {"srate\r", "", "srate", true},
    };
    // The two models frame R1 differently. Only the DI-155 accepts the NUL-prefixed digital write
    // here, which takes its outputs from 0x0A to 3.
    if (di149) {
      cases += {{"R1\r", "", "R1", false}, {QByteArray("\0D05", 4), "", "\\0D05", true}};
    } else {
      cases += {{"R1", "", "R1", false},
                {QByteArray("\0R1", 3), "", "\\0R1", false},
                {QByteArray("\0D03", 4), "", "\\0D03", false}};
    }
    TUnit& unit = Unit(model);
    QStringList commands;
    QStringList unknown;
    for (const TCase& c : cases) {
      EXPECT_EQ(Ask(c.Send), c.Reply) << c.Shown.toStdString();
      commands << QString::fromLatin1(c.Shown) << QStringLiteral("info 00");
      if (c.Unknown) unknown << QString::fromLatin1(c.Shown);
    }
    EXPECT_EQ(unit.Commands(), commands);
    EXPECT_EQ(unit.UnknownCommands(), unknown);
    EXPECT_EQ(unit.DigitalOutputs(), di149 ? 0x0A : 3) << "dout, then D0a (and NUL D03)";
  }
}

// An 'x' hex argument is refused until asc is sent, and bin does not turn it off again. More than
// four hex digits, a "0x" prefix, and 'x' with no digits are refused. srate x1d4c is 7500 and dout
// xF is 15.
TEST_F(DataqUnitTest, HexArgumentsOnlyAfterAsc) {
  TUnit& unit = Unit(TModel::DI149);
  struct TStep {
    QByteArray Line;
    bool Accepted;
  };
  const TStep steps[] = {
      {"slist 1 x0001", false},
      {"dout x3", false},
      {"asc", true},
      {"slist 1 x0001", true},
      {"srate x1d4c", true},
      {"dout xF", true},
      {"bin", true},
      {"slist 2 x0002", true},
      {"slist 3 x00003", false},
      {"slist 3 0x3", false},
      {"slist x3 3", true},
      {"dout x", false},
  };
  QStringList unknown;
  for (const TStep& step : steps) {
    EXPECT_EQ(Ask(step.Line + '\r'), step.Accepted ? step.Line + '\r' : "") << step.Line.data();
    if (!step.Accepted) unknown << QString::fromLatin1(step.Line);
  }
  EXPECT_EQ(unit.UnknownCommands(), unknown);
  EXPECT_EQ(unit.Srate(), 7500);
  EXPECT_EQ(unit.DigitalOutputs(), 15);
  EXPECT_EQ(unit.ScanList().mid(0, 5), (QList<quint16>{0, 1, 2, 3, TUnit::EndOfList}));
}

// In these steps 777 is 0x0309, and 1795, 1282 and 265 are 0x0703, 0x0502 and 0x0109. A refused
// slist leaves its position unchanged, and 65535 stores EndOfList at that position.
TEST_F(DataqUnitTest, ScanListRules) {
  struct TStep {
    QByteArray Line;
    bool Accepted;
  };
  const quint16 end = TUnit::EndOfList;
  struct TCase {
    TModel Model;
    QList<TStep> Steps;
    QList<quint16> List;
  };
  const TCase cases[] = {
      {TModel::DI149,
       {{"slist 0 3", true},
        {"slist 1 8", true},
        {"slist 2 10", true},
        {"slist 3 777", true},
        {"slist 4 7", true},
        {"slist 5 8", true},
        {"slist 6 3", false},
        {"slist 6 2313", false},
        {"slist 6 10", false},
        {"slist 6 9", false},
        {"slist 6 3081", false},
        {"slist 6 256", false},
        {"slist 6 11", false},
        {"slist 11 0", false},
        {"slist 10 1", true},
        {"slist 6 65535", true}},
       {3, 8, 10, 0x0309, 7, 8, end, end, end, end, 1}},
      {TModel::DI155,
       {{"slist 0 1795", true},
        {"slist 1 4", false},
        {"slist 1 1284", false},
        {"slist 1 2048", false},
        {"slist 1 16", false},
        {"slist 1 259", false},
        {"slist 1 1282", true},
        {"slist 2 8", true},
        {"slist 3 10", true},
        {"slist 4 265", true},
        {"slist 5 0", true},
        {"slist 6 1", true},
        {"slist 7 8", false},
        {"slist 10 2", false},
        {"slist 7 65535", true}},
       {0x0703, 0x0502, 8, 10, 0x0109, 0, 1, end, end, end, end}},
  };
  for (const TCase& c : cases) {
    TUnit& unit = Unit(c.Model);
    EXPECT_EQ(unit.ScanList(),
              (QList<quint16>{0, end, end, end, end, end, end, end, end, end, end}))
        << "power-up: analog 0 only";
    for (const TStep& step : c.Steps)
      EXPECT_EQ(Ask(step.Line + '\r'), step.Accepted ? step.Line + '\r' : "") << step.Line.data();
    EXPECT_EQ(unit.ScanList(), c.List);
    Configure({"slist 0 2"});
    EXPECT_EQ(unit.ScanList(),
              (QList<quint16>{2, end, end, end, end, end, end, end, end, end, end}))
        << "writing position 0 clears the others";
  }
}

// Between steps, 5000 is set first, so a refused value shows as 5000 remaining, with one unknown
// command. The lower bound is 300 with four elements and 75 with one. For the DI-155 it is 75 with
// four, unless Di155SratePerElement is set, which raises it to 300.
TEST_F(DataqUnitTest, SrateBoundsKeepTheOldValue) {
  struct TCase {
    TModel Model;
    bool PerElement;
    int Elements, Srate;
    bool Accepted;
  };
  const TCase cases[] = {
      {TModel::DI149, false, 4, 299, false},  {TModel::DI149, false, 4, 300, true},
      {TModel::DI149, false, 4, 65535, true}, {TModel::DI149, false, 4, 65536, false},
      {TModel::DI149, false, 4, 0, false},    {TModel::DI149, false, 1, 75, true},
      {TModel::DI149, false, 1, 74, false},   {TModel::DI155, false, 4, 75, true},
      {TModel::DI155, false, 4, 74, false},   {TModel::DI155, false, 4, 65535, true},
      {TModel::DI155, true, 4, 299, false},   {TModel::DI155, true, 4, 300, true},
  };
  for (const TCase& c : cases) {
    TDataqUnitFaults faults;
    faults.Di155SratePerElement = c.PerElement;
    TUnit& unit = Unit(c.Model, faults);
    for (int k = 1; k < c.Elements; ++k)
      Configure({"slist " + QByteArray::number(k) + " " + QByteArray::number(k)});
    Configure({"srate 5000"});
    const QByteArray line = "srate " + QByteArray::number(c.Srate);
    EXPECT_EQ(Ask(line + '\r'), c.Accepted ? line + '\r' : "") << line.data();
    EXPECT_EQ(unit.Srate(), c.Accepted ? c.Srate : 5000) << line.data();
    EXPECT_EQ(unit.UnknownCommands().size(), c.Accepted ? 0 : 1) << line.data();
  }
}

TEST_F(DataqUnitTest, PacesScansBySrateByEachReading) {
  struct TCase {
    TModel Model;
    bool PerElement;
    double RateFactor;
    int Elements, Srate;
    double Seconds;
    qint64 Scans;
  };
  // Scans are rate × RateFactor × seconds. DI-155 1875 with 4 elements is 100/s, × 0.5 × 1 s = 50.
  // Each scan is two bytes per element.
  const TCase cases[] = {
      {TModel::DI149, false, 1, 2, 3750, 0.5, 100}, {TModel::DI155, false, 1, 2, 3750, 0.5, 50},
      {TModel::DI155, true, 1, 2, 3750, 0.5, 100},  {TModel::DI149, false, 2, 1, 7500, 0.5, 100},
      {TModel::DI155, false, 0.5, 4, 1875, 1, 50},
  };
  for (const TCase& c : cases) {
    TDataqUnitFaults faults;
    faults.Di155SratePerElement = c.PerElement;
    faults.RateFactor = c.RateFactor;
    TUnit& unit = Unit(c.Model, faults);
    for (int k = 1; k < c.Elements; ++k)
      Configure({"slist " + QByteArray::number(k) + " " + QByteArray::number(k)});
    Configure({"srate " + QByteArray::number(c.Srate)});
    StartStream();
    Advance(c.Seconds);
    WaitForScans(c.Scans);
    EXPECT_EQ(StopStream().size(), c.Scans * 2 * c.Elements) << "srate " << c.Srate;
    EXPECT_EQ(unit.ScansSent(), c.Scans);
  }
}

TEST_F(DataqUnitTest, Di149WordsAsTheTablesLayThemOut) {
  // Read through the branches below: entries up to 7 are analog, 8 is digital, 10 is the scan
  // counter, and 0x0309 is the entry checked against RateCounts.
  const QList<quint16> list = {0x0003, 0x0008, 0x0000, 0x000A, 0x0309};
  Unit(TModel::DI149);
  Configure({"slist 0 3", "slist 1 8", "slist 2 0", "slist 3 10", "slist 4 777", "srate 7500"});
  StartStream();
  Advance(0.05);
  WaitForScans(5);
  const QByteArray bytes = StopStream();
  // 5 scans of 5 two-byte words.
  ASSERT_EQ(bytes.size(), 5 * 10);
  bool eventBitsSeen = false;
  for (int s = 0; s < 5; ++s) {
    for (int e = 0; e < list.size(); ++e) {
      const quint8 first = quint8(bytes[s * 10 + 2 * e]);
      const quint8 second = quint8(bytes[s * 10 + 2 * e + 1]);
      EXPECT_EQ(first & 1, e == 0 ? 0 : 1) << "sync, scan " << s << " word " << e;
      EXPECT_EQ(second & 1, 1);
      if (list[e] <= 7) {
        // 5 bits from the first byte above bits 1–2, plus 7 from the second, make the 12-bit
        // field. Bits 1–2 carry D1 D0.
        const int field = (first >> 3) | ((second >> 1) << 5);
        EXPECT_EQ(Signed(field, 12), TUnit::Di149Counts(s, e)) << s << " " << e;
        EXPECT_EQ((first >> 1) & 3, TUnit::DigitalInputs(s) & 3) << "D1 D0";
        eventBitsSeen |= ((first >> 1) & 3) != 0;
      } else if (list[e] == 8) {
        EXPECT_EQ(first & 0x7E, 0);
        EXPECT_EQ(second & 0xF0, 0);
        // Bit 7 of the first byte is the lowest input bit. Bits 1–3 of the second byte are the
        // next three.
        EXPECT_EQ((first >> 7) | (((second >> 1) & 7) << 1), TUnit::DigitalInputs(s));
      } else if (list[e] == 10) {
        EXPECT_EQ(Field14(first, second), s) << "one count a scan since power-up";
      } else {
        EXPECT_EQ(Field14(first, second), TUnit::RateCounts(s));
      }
    }
  }
  EXPECT_TRUE(eventBitsSeen) << "D1 D0 set in analog words, for a driver to mask";
  EXPECT_EQ(bytes, Scans(TModel::DI149, list, 0, 5));
}

TEST_F(DataqUnitTest, Di155WordsAsTheTablesLayThemOut) {
  // Each entry is passed to Di155Counts as the channel in its low nibble and the gain code in its
  // high byte. For example, 0x0703 is channel 3 at gain code 7.
  const QList<quint16> list = {0x0703, 0x0001, 0x0008, 0x0502, 0x0600};
  Unit(TModel::DI155);
  Configure(
      {"slist 0 1795", "slist 1 1", "slist 2 8", "slist 3 1282", "slist 4 1536", "srate 1500"});
  StartStream();
  Advance(0.05);
  WaitForScans(5);
  const QByteArray bytes = StopStream();
  ASSERT_EQ(bytes.size(), 5 * 10);
  for (int s = 0; s < 5; ++s) {
    for (int e = 0; e < list.size(); ++e) {
      const quint8 first = quint8(bytes[s * 10 + 2 * e]);
      const quint8 second = quint8(bytes[s * 10 + 2 * e + 1]);
      EXPECT_EQ(first & 1, e == 0 ? 0 : 1) << "sync, scan " << s << " word " << e;
      EXPECT_EQ(second & 1, 1);
      if (list[e] == 8) {
        EXPECT_EQ(first & 0xFE, 0);
        EXPECT_EQ(second & 0xE0, 0);
        EXPECT_EQ((second >> 1) & 0xF, TUnit::DigitalInputs(s));
      } else {
        EXPECT_EQ(Signed(Field14(first, second), 14),
                  TUnit::Di155Counts(s, list[e] & 0xF, list[e] >> 8))
            << s << " " << e;
      }
    }
  }
  EXPECT_EQ(bytes, Scans(TModel::DI155, list, 0, 5));
}

TEST_F(DataqUnitTest, StopEndsTheDataWithItsEchoAndStartsBeginAnew) {
  const QList<quint16> list = {0x0000, 0x000A};
  TUnit& unit = Unit(TModel::DI149);
  Configure({"slist 1 10", "srate 7500"});
  StartStream();
  Advance(0.1);
  WaitForScans(10);
  // Answers while streaming come between whole scans; reconfiguring is refused.
  ASSERT_TRUE(Host->Write("slist 0 2\rsrate 5000\rstart\rbin\rinfo 1\r"));
  ASSERT_TRUE(Host->ReadEndingWith("info 1 1490\r"));
  // chopped(12) removes "info 1 1490\r". What is left is exactly 10 whole scans, showing that the
  // reply came between scans.
  EXPECT_EQ(Host->Take().chopped(12), Scans(TModel::DI149, list, 0, 10));
  EXPECT_EQ(unit.UnknownCommands(), (QStringList{"slist 0 2", "srate 5000", "start", "bin"}));
  // No time has passed since the last scan, so stop sends nothing before its echo.
  EXPECT_EQ(StopStream(), "");
  EXPECT_FALSE(unit.Streaming());

  // Stop sends what is due before its echo; the counter runs on over starts.
  StartStream();
  Advance(0.05);
  // The counter word goes on from 10, while analog scan indexes start again at 0.
  EXPECT_EQ(StopStream(), Scans(TModel::DI149, list, 0, 5, 10));
  Configure({"reset 1"});
  StartStream();
  Advance(0.02);
  EXPECT_EQ(StopStream(), Scans(TModel::DI149, list, 0, 2, 0));
  // Starts counts all three streams, and ScansSent gives 2, the third stream's scans.
  EXPECT_EQ(unit.Starts(), 3);
  EXPECT_EQ(unit.ScansSent(), 2);
  EXPECT_EQ(Ask("stop\r"), "stop\r") << "stop echoes when idle too";
}

TEST_F(DataqUnitTest, DropsAndInsertsAtStreamOffsetsOfEveryStart) {
  TDataqUnitFaults faults;
  faults.Drops = {{5, 3}};
  // Offsets count bytes of the clean stream from each start. The 3 bytes at offset 5 are dropped,
  // and the insert at 12 comes before clean byte 12. Offset 1000 lies past the 20 clean bytes, so
  // it never appears.
  faults.Inserts = {{0, "tr"}, {12, QByteArray("\xAA\xBB")}, {1000, QByteArray("\xCC")}};
  Unit(TModel::DI149, faults);
  Configure({"slist 1 1"});
  const QByteArray clean = Scans(TModel::DI149, {0, 1}, 0, 5);
  const QByteArray expected =
      "tr" + clean.left(5) + clean.mid(8, 4) + QByteArray("\xAA\xBB") + clean.mid(12);
  for (int start = 0; start < 2; ++start) {
    StartStream();
    Advance(0.05);
    WaitForScans(5);
    // Hex with spaces makes a failing comparison show which byte differs.
    EXPECT_EQ(StopStream().toHex(' '), expected.toHex(' ')) << "start " << start;
  }
}

TEST_F(DataqUnitTest, StreamsAtOpenAsLeftRunning) {
  for (const TModel model : {TModel::DI149, TModel::DI155}) {
    TDataqUnitFaults faults;
    faults.StreamingAtOpen = true;
    TUnit& unit = Unit(model, faults);
    // It streams from construction, with no start command, on the power-up list of analog 0 alone.
    // 0.1 s gives 10 scans at 100 a second.
    EXPECT_TRUE(unit.Streaming());
    Advance(0.1);
    WaitForScans(10);
    EXPECT_EQ(StopStream(), Scans(model, {0x0000}, 0, 10)) << "analog 0 at 100 scans a second";
    EXPECT_EQ(unit.Starts(), 0);
    EXPECT_EQ(unit.Commands(), QStringList{"stop"});
  }
}

TEST_F(DataqUnitTest, GoesSilentButKeepsReading) {
  TDataqUnitFaults faults;
  faults.SilentAfterSeconds = 0.25;
  TUnit& unit = Unit(TModel::DI149, faults);
  StartStream();
  Advance(1);
  WaitForScans(25);
  // The last command is logged only after the ones before it were dealt with.
  ASSERT_TRUE(Host->Write("stop\rinfo 0\rfoo\r"));
  // Waits until all four commands are logged, so every byte the unit would send for them has had
  // its chance before the line is read.
  ASSERT_TRUE(WaitFor([&] { return unit.Commands().size() == 4; }));
  Host->ReadWaiting();
  // 0.25 s at 100 scans a second is 25 scans.
  EXPECT_EQ(Host->Take(), Scans(TModel::DI149, {0}, 0, 25)) << "no more after 0.25 s";
  EXPECT_EQ(unit.Commands(), (QStringList{"start", "stop", "info 0", "foo"}));
  EXPECT_EQ(unit.UnknownCommands(), QStringList{"foo"});
  EXPECT_EQ(unit.ScansSent(), 25);
}

TEST_F(DataqUnitTest, UnplugEndsTheLine) {
  TDataqUnitFaults faults;
  faults.UnplugAfterSeconds = 0.3;
  TUnit& unit = Unit(TModel::DI155, faults);
  StartStream();
  Advance(1);
  // Bytes in flight when the master closes may be lost, as with a pulled cable.
  EXPECT_FALSE(Host->ReadCount(1000));
  EXPECT_TRUE(Host->Ended());
  // 0.3 s at 100 scans a second is 30 scans. The host may have received only a prefix of them.
  const QByteArray sent = Scans(TModel::DI155, {0}, 0, 30);
  EXPECT_TRUE(sent.startsWith(Host->Take()));
  EXPECT_EQ(unit.ScansSent(), 30);
  EXPECT_FALSE(unit.Streaming());
}

TEST_F(DataqUnitTest, PacesByTheRealClockNotInABurst) {
  TUnit& unit = Unit(TModel::DI149, {}, true);
  // 750000/3750 is 200 scans a second.
  Configure({"srate 3750"});
  // Timed from before the start goes out, so a slow reader only lengthens it.
  QElapsedTimer timer;
  timer.start();
  ASSERT_TRUE(Host->Write("start\r"));
  // The start echo plus 100 one-word scans is 206 bytes.
  ASSERT_TRUE(Host->ReadCount(6 + 200));
  // 100 scans at 200 a second take nominally 500 ms. The 250 ms bound only rules out sending them
  // in a burst.
  EXPECT_GE(timer.elapsed(), 250) << "100 scans at 200 a second";
  EXPECT_EQ(Host->Take().left(206), "start\r" + Scans(TModel::DI149, {0}, 0, 100));
  StopStream();
  EXPECT_FALSE(unit.Streaming());
}

}  // namespace
