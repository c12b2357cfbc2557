// The amplifier settings report against the Orca8x emulator.
#include "amp/amplifier_report.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <memory>

#include "common/temp_dir.h"
#include "tools/orca8x_emulator.h"
#include "tools/pty.h"

namespace {

// Port number the report opens. Each test links the pty, or a dangling link, under this number in
// the temp dir, so the error line of the second test names COM4.
constexpr int Com = 4;

class AmplifierReportTest : public TTempDirTest {
protected:
  // Port lookups go to the temp dir. A German default locale gives the report's numbers a decimal
  // comma, as in "2,000" and the "f=…,… Hz" of the Time line.
  void SetUp() override {
    qputenv("TAVRIN_PORTS_DIR", Dir.path().toLocal8Bit());
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  }
  void TearDown() override {
    QLocale::setDefault(Previous);
    qunsetenv("TAVRIN_PORTS_DIR");
  }
  // Set when the fixture is constructed, before SetUp changes the default locale, so TearDown can
  // put the caller's locale back.
  const QLocale Previous;
};

TEST_F(AmplifierReportTest, ListsEveryReplyTwentyFramesAndTheRate) {
  TPty pty;
  ASSERT_TRUE(pty.Open());
  ASSERT_TRUE(pty.LinkAs(Dir.path(), Com));
  TOrca8xEmulator device(pty);  // gains of 1024, plant values of 512
  const QStringList lines = AmplifierSettingsReport(Com);
  // Nine header lines, a timestamp line and a voltage line for each of 20 frames, then Stop, Time
  // and a blank: 9 + 40 + 3 = 52.
  ASSERT_EQ(lines.size(), 9 + 2 * 20 + 3) << lines.join('\n').toStdString();

  const QStringList head = lines.mid(0, 9);
  EXPECT_EQ(head, (QStringList{"About: [ORCA8X Orca8x amplifier v1.0]", " ",
                               "Gain: [1024,1024,1024,1024,1024,1024,1024,1024]",
                               QString("2,000 ").repeated(8), " ",
                               "Plant: [512,512,512,512,512,512,512,512]",
                               QString("0,000 ").repeated(8), " ", "Start"}));

  // Five-digit milliseconds since Start, then the 18 data bytes of a frame, each followed by a
  // comma.
  const QRegularExpression frameLine("^(\\d{5}): \\[((\\d+,){18})\\]$");
  qint64 previous = -1;
  for (int i = 0; i < 20; ++i) {
    const QString line = lines[9 + 2 * i];
    const auto match = frameLine.match(line);
    ASSERT_TRUE(match.hasMatch()) << line.toStdString();
    const qint64 d = match.captured(1).toLongLong();
    // Timestamps may repeat but never go back; the last one is kept to compare with the Time line.
    EXPECT_GE(d, previous);
    previous = d;
    // The device's first twenty frames, each converted for 8 channels.
    const QByteArray frame = TOrca8xEmulator::Frame(i, {});
    QString bytes, volts;
    // Bytes 1 to 18 only: byte 0 of a frame is its 'S' marker, not data.
    for (int b = 1; b < 19; ++b)
      bytes += QString::number(static_cast<unsigned char>(frame[b])) + ',';
    // Volts are worked out as the report must: through float, three decimals, in the default
    // locale. Frame 0, channel 0 has signal 0, so 0 * 0.00075 - 6.144 gives "-6,144 ".
    for (int k = 0; k < 8; ++k)
      volts += QLocale().toString(
                   double(float(TOrca8xEmulator::DefaultSignal(i, k) * 0.00075 - 6.144)), 'f', 3) +
               ' ';
    EXPECT_EQ(match.captured(2), bytes) << "frame " << i;
    EXPECT_EQ(lines[10 + 2 * i], volts) << "frame " << i;
  }

  EXPECT_EQ(lines[49], "Stop: [OK]");
  const auto rate =
      QRegularExpression("^Time: (\\d+) msec, f=(\\d+),(\\d) Hz \\(n=20\\)$").match(lines[50]);
  ASSERT_TRUE(rate.hasMatch()) << lines[50].toStdString();
  // The elapsed time on the Time line is the last frame's timestamp.
  EXPECT_EQ(rate.captured(1).toLongLong(), previous);
  // Only the integer part of the rate is read, and the pty runs on the real clock, so the check is
  // a wide band.
  const double hz = rate.captured(2).toDouble();
  EXPECT_GT(hz, 50) << "about 100 Hz";
  EXPECT_LT(hz, 150) << "about 100 Hz";
  EXPECT_EQ(lines[51], " ");
  // The report must have sent Stop before it returned.
  EXPECT_FALSE(device.Streaming());
}

TEST_F(AmplifierReportTest, AMissingAmplifierGivesEmptyBracketsAndSaysWhy) {
  // COM4 points at a path that does not exist, so the port cannot be opened.
  ASSERT_TRUE(QFile::link(PathOf("nowhere/tty"), PathOf("COM4")));
  const QStringList lines = AmplifierSettingsReport(Com);
  QStringList expected{"About: []", " ", "Gain: []", " ", "Plant: []", " ", "Start"};
  // Each frame line begins with the milliseconds since Start: those the
  // failed reads took are the machine's, not the test's.
  const QRegularExpression emptyFrame("^\\d{5}: \\[\\]$");
  for (int i = 0; i < 20; ++i) expected << "NNNNN: []";
  expected << "Stop: []";
  // The three lines past the expected ones are the Time line, a Port error line and the closing
  // blank.
  ASSERT_EQ(lines.size(), expected.size() + 3) << lines.join('\n').toStdString();
  QStringList seen = lines.mid(0, expected.size());
  for (QString& line : seen)
    if (emptyFrame.match(line).hasMatch()) line = "NNNNN: []";
  EXPECT_EQ(seen, expected);
  // However long the failed reads took on a busy machine, nothing came: no rate.
  EXPECT_TRUE(QRegularExpression("^Time: \\d+ msec, f=0,0 Hz \\(n=20\\)$")
                  .match(lines[expected.size()])
                  .hasMatch())
      << lines[expected.size()].toStdString();
  // Adding the Time line to the list makes expected.size() index the Port error line in the next
  // two checks.
  expected << lines[expected.size()];
  EXPECT_TRUE(lines[expected.size()].startsWith("Port error: ")) << lines.join('\n').toStdString();
  EXPECT_TRUE(lines[expected.size()].contains("COM4"));
  EXPECT_EQ(lines.last(), " ");
}

}  // namespace
