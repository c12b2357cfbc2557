// Cutting intermediate data files into hour-based files. Low sample rates keep
// an "hour" short: 3600 frames at 1 Hz, 360 at 0.1 Hz.
#include "files/hour_converter.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "common/file_size_limit.h"
#include "common/temp_dir.h"
#include "doubles/scripted_dialogs.h"
#include "files/data_file.h"
#include "platform/seams.h"

namespace {

// Three header lines of 59, 12 and 0 characters, handed to both the writer and the converter.
const QStringList Comments = {"ZQR: 05-07-2010 14:12:54/rec.time= 2.50/smpl.frq=   1.000Hz",
                              "bean aphid 3", ""};
// The header is the three line lengths plus a CR LF after each line, 77 bytes in all; the log
// lines below use this as the data offset.
constexpr qint64 CommentsHeader = 59 + 12 + 0 + 6;

// Frame f, channel k -> f * 10 + k: a lost, doubled or shifted sample shows.
float Value(qint64 frame, int channel) {
  return float(frame * 10 + channel);
}

// Builds the values frame by frame, interleaving the channels as the intermediate file stores
// them.
std::vector<float> Frames(qint64 frames, int channels) {
  std::vector<float> values;
  values.reserve(size_t(frames * channels));
  for (qint64 f = 0; f < frames; ++f)
    for (int k = 0; k < channels; ++k) values.push_back(Value(f, k));
  return values;
}

// Raw little-endian floats, for building a sample area by hand without the writer.
QByteArray LittleEndianBytes(const std::vector<float>& values) {
  QByteArray bytes(qsizetype(values.size()) * 4, Qt::Uninitialized);
  if (!values.empty())
    qToLittleEndian<float>(values.data(), qsizetype(values.size()), bytes.data());
  return bytes;
}

struct THourFile {
  QByteArray Header;
  std::vector<float> Values;
};

// Splits a file into its first headerBytes bytes and the little-endian floats after them. Integer
// division drops a trailing partial value, and a file that cannot be opened gives an empty result.
THourFile ReadHourFile(const QString& path, qint64 headerBytes) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  THourFile result;
  result.Header = bytes.left(headerBytes);
  const qsizetype count = (bytes.size() - result.Header.size()) / 4;
  result.Values.resize(size_t(count));
  if (count > 0)
    qFromLittleEndian<float>(bytes.constData() + headerBytes, count, result.Values.data());
  return result;
}

// Counts this process's open descriptors through the Linux /proc listing, so a test can show that
// a failed conversion closes every file it opened.
int OpenFileCount() {
  return int(QDir("/proc/self/fd")
                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                 .size());
}

// Compares floats by their bits, so +0.0 and -0.0 differ, where == would treat them as equal.
quint32 Bits(float v) {
  quint32 b;
  std::memcpy(&b, &v, 4);
  return b;
}

class HourConverterTest : public TTempDirTest {
protected:
  TScriptedDialogs Dialogs;
  // Installs the scripted dialogs as the dialog seam while the fixture lives, so each expected
  // message is checked against what is shown.
  TSeamOverride<TDialogs> UseDialogs{&TSeamSet::Dialogs, Dialogs};
  THourFileConverter Converter;
  QStringList Log;
  // Each progress call as (frames done, frames in all).
  std::vector<std::pair<qint64, qint64>> Progress;

  void SetUp() override {
    Converter.OnLog = [this](const QString& line) { Log << line; };
    // Each failure shown as the converter window shows it, when it is reported.
    Converter.OnFailure = [](const QString& text) { Seams().Dialogs->Message(text); };
    Converter.OnProgress = [this](qint64 done, qint64 total) { Progress.push_back({done, total}); };
  }

  // Writes the values as one block; the writer is not closed here, so its destructor finishes the
  // file when the method returns.
  QString WriteRecording(const QString& name, qint64 frames, int channels) {
    const QString path = PathOf(name);
    TDataFileWriter writer;
    writer.Create(path, Comments);
    const std::vector<float> values = Frames(frames, channels);
    writer.AppendBlock(values.data(), int(values.size()));
    return path;
  }

  bool Convert(const QString& path, int channels, double rate) {
    return Converter.Convert(path, channels, Comments, rate);
  }
};

// The name drops only the last extension after the final dot, adds "-ch" with the channel plus
// one, then ".D" and the hour with at least two digits. Dots in folder names and backslash paths
// are left intact.
TEST(HourFileName, BesideTheIntermediateFileWithAtLeastTwoHourDigits) {
  struct TCase {
    const char* Path;
    int Channel;
    int Hour;
    const char* Expected;
  };
  const std::vector<TCase> cases = {
      {"/data/bean12.aq4", 0, 1, "/data/bean12-ch1.D01"},
      {"/data/bean12.aq4", 3, 2, "/data/bean12-ch4.D02"},
      {"/data/bean12.aq4", 0, 99, "/data/bean12-ch1.D99"},
      {"/data/bean12.aq4", 0, 100, "/data/bean12-ch1.D100"},
      {"/data/bean12.aq8", 7, 1000, "/data/bean12-ch8.D1000"},
      {"C:\\ZQR_data\\bean12.aq4", 1, 1, "C:\\ZQR_data\\bean12-ch2.D01"},
      {"/data/run.v2.acq", 0, 1, "/data/run.v2-ch1.D01"},
      {"/data.d/noext", 0, 3, "/data.d/noext-ch1.D03"},
      {"plain.aq2", 1, 12, "plain-ch2.D12"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(HourFileName(c.Path, c.Channel, c.Hour), c.Expected) << c.Path << " " << c.Hour;
}

// A name matches only with exactly the recording's stem, at least two hour digits, and at most the
// ".incomplete" suffix.
TEST(HourFileName, IsHourFileOfKnowsTheNamesOfOneRecordingOnly) {
  const struct {
    const char* Name;
    bool Is;
  } cases[] = {
      {"bean12-ch1.D01", true},
      {"bean12-ch8.D100", true},
      {"bean12-ch2.D03.incomplete", true},
      {"bean12-ch1.D1", false},  // two hour digits at least
      {"bean12-ch1.D01.txt", false},
      {"bean12-ch1.D01.txt.incomplete", false},
      {"bean12.aq4", false},
      {"bean12_log.txt", false},
      {"bean123-ch1.D01", false},
      {"bean1-ch1.D01", false},
      {"xbean12-ch1.D01", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHourFileOf("/data/bean12.aq4", c.Name), c.Is) << c.Name;
  // A name that reads as a pattern is taken as it is.
  EXPECT_TRUE(IsHourFileOf("/data/a+b.aq4", "a+b-ch1.D01"));
  EXPECT_FALSE(IsHourFileOf("/data/a+b.aq4", "aab-ch1.D01"));
}

// The first in-hour index whose time, rounded to a double, reaches the hour.
TEST(SamplesPerHour, MatchesTheRuleAppliedSampleBySample) {
  const std::vector<double> rates = {100, 1,      0.1, 3,   7.3,  10,  33.333, 128.1,
                                     250, 299.99, 300, 0.7, 1e-3, 0.3, 11,     49.999999};
  for (const double rate : rates) {
    const double dt = 1.0 / rate;
    // The reference rule: the smallest n of at least 1 with n / rate ≥ 3600. At 1 Hz this is 3600,
    // and at 1e-3 Hz it is 4, since 4 * 1000 s ≥ 3600 s.
    qint64 n = 1;
    while (double(n) * dt < 3600.0) ++n;
    EXPECT_EQ(SamplesPerHour(rate), n) << rate;
  }
  EXPECT_EQ(SamplesPerHour(100), 360000);
  EXPECT_EQ(SamplesPerHour(1), 3600);
  EXPECT_EQ(SamplesPerHour(1e-9), 1) << "every frame its own hour, never 0";
  // Rates whose time never reaches an hour end at once.
  for (const double rate : {-1.0, 0.0 * -1.0, std::numeric_limits<double>::quiet_NaN()})
    EXPECT_GT(SamplesPerHour(rate), qint64(1) << 50) << rate;
}

struct TLayoutCase {
  const char* Name;
  const char* File;
  int Channels;
  double Rate;
  qint64 Frames;
  std::vector<qint64> PerHour;  // samples in each hour's files
};

TEST_F(HourConverterTest, HoursHoldTheirSamplesChannelByChannel) {
  // At 1e-3 Hz an hour holds 4 frames, so 397 frames fill 99 hours and leave 1 frame for hour 100.
  std::vector<qint64> hundredHours(99, 4);
  hundredHours.push_back(1);
  // At 0.1 Hz, 1000 frames split as 360, 360 and 280. With 3 channels a read block of 12800 floats
  // is no whole number of frames, so frames straddle blocks.
  const std::vector<TLayoutCase> cases = {
      {"two and a half hours", "run.aq4", 4, 1.0, 9000, {3600, 3600, 1800}},
      {"exactly one hour", "one.aq4", 4, 1.0, 3600, {3600}},
      {"one frame into hour 2", "over.aq2", 2, 1.0, 3601, {3600, 1}},
      {"3 channels straddle the read blocks", "old.acq", 3, 1.0, 5000, {3600, 1400}},
      {"8 channels at 0.1 Hz", "tenth.aq8", 8, 0.1, 1000, {360, 360, 280}},
      {"100 Hz", "hz100.aq2", 2, 100.0, 360001, {360000, 1}},
      {"hour 100", "long.acq", 1, 1e-3, 397, hundredHours},
  };
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = WriteRecording(c.File, c.Frames, c.Channels);
    ASSERT_TRUE(Convert(path, c.Channels, c.Rate));
    EXPECT_EQ(Converter.Hours(), int(c.PerHour.size()));
    EXPECT_EQ(Log.last(), "Conversion done");
    QStringList written;
    for (int h = 1; h <= int(c.PerHour.size()); ++h)
      for (int k = 0; k < c.Channels; ++k) written << HourFileName(path, k, h);
    // Written files are listed hour by hour, with channels in order within each hour.
    EXPECT_EQ(Converter.WrittenFiles(), written);
    const QByteArray header = ThreeLineHeader(Comments);
    for (int k = 0; k < c.Channels; ++k) {
      qint64 frame = 0;
      for (int h = 1; h <= int(c.PerHour.size()); ++h) {
        const THourFile file = ReadHourFile(HourFileName(path, k, h), header.size());
        ASSERT_EQ(file.Header, header) << "channel " << k << " hour " << h;
        ASSERT_EQ(qint64(file.Values.size()), c.PerHour[h - 1]) << "channel " << k << " hour " << h;
        for (const float v : file.Values)
          ASSERT_EQ(v, Value(frame++, k)) << "channel " << k << " hour " << h;
      }
      EXPECT_EQ(frame, c.Frames);
      // No file exists for the hour after the last one, nor for a channel after the last one.
      EXPECT_FALSE(QFile::exists(HourFileName(path, k, int(c.PerHour.size()) + 1)));
    }
    EXPECT_FALSE(QFile::exists(HourFileName(path, c.Channels, 1)));
    // The last progress call reports every frame as done.
    EXPECT_EQ(Progress.back(), std::make_pair(c.Frames, c.Frames));
    Log.clear();
    Progress.clear();
  }
  EXPECT_TRUE(QFile::exists(PathOf("long-ch1.D100")));
}

TEST_F(HourConverterTest, LogsEveryFileAndEveryClosedHour) {
  const QString path = WriteRecording("run.aq4", 9000, 4);
  ASSERT_TRUE(Convert(path, 4, 1.0));
  QStringList expected;
  for (int h = 1; h <= 3; ++h) {
    expected << QString("-- Hour %1").arg(h);
    for (int k = 0; k < 4; ++k) expected << HourFileName(path, k, h);
    // 3600 samples of 4 bytes after the 77-byte header give a 14477-byte file.
    const char* full = "Samples in file = 3600 (data=14477-77=14400 bytes)";
    const char* half = "Samples in file = 1800 (data=7277-77=7200 bytes)";
    for (int k = 1; k <= 4; ++k)
      expected << QString("  Chan %1: %2").arg(k).arg(h < 3 ? full : half);
  }
  expected << "Conversion done";
  EXPECT_EQ(Log, expected);
  // Once before the first block and once after each 51200-byte block (3200 frames).
  const std::vector<std::pair<qint64, qint64>> progress = {
      {0, 9000}, {3200, 9000}, {6400, 9000}, {9000, 9000}};
  EXPECT_EQ(Progress, progress);
}

TEST_F(HourConverterTest, SampleCountInTheLogIsThatOfTheHourFile) {
  // Comment lines edited in the converter give the hour files another header length.
  const QString path = WriteRecording("run.aq2", 10, 2);
  ASSERT_TRUE(Converter.Convert(path, 2, {Comments[0], "a much longer second line", "x"}, 1.0));
  // The edited header lines are 59, 25 and 1 characters long, plus three CR LF pairs.
  const qint64 header = 59 + 25 + 1 + 6;
  const QString line =
      QString("  Chan 1: Samples in file = 10 (data=%1-%2=40 bytes)").arg(header + 40).arg(header);
  EXPECT_TRUE(Log.contains(line)) << Log.join('\n').toStdString();
}

TEST_F(HourConverterTest, MissingHeaderLinesAreWrittenEmpty) {
  const QString path = WriteRecording("run.aq2", 5, 2);
  ASSERT_TRUE(Converter.Convert(path, 2, {"only line"}, 1.0));
  // With one line given, the second and third lines are written empty: 9 characters plus three CR
  // LF pairs make 15 bytes, followed by 5 samples of 4 bytes.
  EXPECT_EQ(ReadFile(HourFileName(path, 1, 1)).left(15), QByteArray("only line\r\n\r\n\r\n"));
  EXPECT_EQ(QFileInfo(HourFileName(path, 1, 1)).size(), 15 + 20);
}

// The header reader shows an empty line as "-"; handed back so, the hour
// files keep the empty line the intermediate file holds, and converting a
// file again writes the bytes it wrote before.
TEST_F(HourConverterTest, AnEmptyLineShownAsADashStaysEmpty) {
  const struct {
    const char* Stored;  // line 3 of the intermediate file
    const char* Given;   // line 3 handed to the converter
    const char* Written;
  } cases[] = {
      {"", "-", ""}, {"", "typed", "typed"}, {"-", "-", "-"}, {"old", "-", "-"}, {"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Stored) + " / " + c.Given);
    const QString path = PathOf("dash.aq2");
    TDataFileWriter writer;
    writer.Create(path, {Comments[0], "", c.Stored});
    const std::vector<float> values = Frames(4, 2);
    writer.AppendBlock(values.data(), int(values.size()));
    writer.Close();
    ASSERT_TRUE(Converter.Convert(path, 2, {Comments[0], "-", c.Given}, 1.0));
    const QByteArray header = ThreeLineHeader({Comments[0], "", c.Written});
    for (int k = 0; k < 2; ++k) {
      const THourFile file = ReadHourFile(HourFileName(path, k, 1), header.size());
      EXPECT_EQ(file.Header, header) << k;
      EXPECT_EQ(file.Values,
                std::vector<float>({Value(0, k), Value(1, k), Value(2, k), Value(3, k)}))
          << k;
    }
  }
}

TEST_F(HourConverterTest, ExistingHourFilesAreOverwritten) {
  const QString path = WriteRecording("run.aq2", 10, 2);
  // A stale 100000-byte file under channel 1's hour name must be replaced, and a second conversion
  // must give the same bytes.
  WriteFile("run-ch1.D01", QByteArray(100000, 'x'));
  ASSERT_TRUE(Convert(path, 2, 1.0));
  ASSERT_TRUE(Convert(path, 2, 1.0));
  const THourFile file = ReadHourFile(HourFileName(path, 0, 1), CommentsHeader);
  EXPECT_EQ(file.Header, ThreeLineHeader(Comments));
  EXPECT_EQ(file.Values, std::vector<float>({0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
}

// A sample area two bytes longer than whole values: reading starts two bytes
// early, that first value becomes 0.0 and the rest line up with the end.
TEST_F(HourConverterTest, RemainderResynchronisesSilently) {
  const int channels = 2;
  const qint64 frames = 5000;
  const std::vector<float> values = Frames(frames, channels);
  // The stray two bytes sit between the header and the samples, so the sample area is not a whole
  // number of floats.
  const QString path = WriteFile(
      "odd.aq2", ThreeLineHeader(Comments) + QByteArray("\x7f\x7f", 2) + LittleEndianBytes(values));
  ASSERT_TRUE(Convert(path, channels, 1.0));
  // The resynchronisation shows no dialog.
  EXPECT_TRUE(Dialogs.Shown().isEmpty());
  std::vector<float> stream;  // what was read, back in frame order
  std::vector<std::vector<float>> perChannel;
  for (int k = 0; k < channels; ++k) {
    perChannel.push_back(ReadHourFile(HourFileName(path, k, 1), CommentsHeader).Values);
    const std::vector<float> second = ReadHourFile(HourFileName(path, k, 2), CommentsHeader).Values;
    perChannel[k].insert(perChannel[k].end(), second.begin(), second.end());
    ASSERT_EQ(qint64(perChannel[k].size()), frames);
  }
  for (qint64 f = 0; f < frames; ++f)
    for (int k = 0; k < channels; ++k) stream.push_back(perChannel[k][size_t(f)]);
  EXPECT_EQ(Bits(stream[0]), Bits(0.0f));
  // Every later value is shifted by one, so the stored stream's last value does not appear in the
  // hour files.
  for (size_t i = 1; i < stream.size(); ++i) ASSERT_EQ(stream[i], values[i - 1]) << i;
}

// ---- failures

TEST_F(HourConverterTest, UnreadableInputEndsWithTheMessage) {
  // A folder named like a recording cannot be read as a file.
  ASSERT_TRUE(QDir(Dir.path()).mkdir("folder.aq4"));
  struct TCase {
    QString Path;
    QString Reason;  // empty: any
  };
  const std::vector<TCase> cases = {
      {PathOf("missing.aq4"), QString::fromLocal8Bit(std::strerror(ENOENT))},
      {PathOf("folder.aq4"), {}},
  };
  for (const TCase& c : cases) {
    // An empty Reason leaves only the prefix to match, so the folder case accepts any system
    // reason.
    Dialogs.ExpectMessage("Error during conversion: " + c.Reason);
    EXPECT_FALSE(Convert(c.Path, 4, 1.0));
    ASSERT_FALSE(Dialogs.Shown().isEmpty());
    // A reason must follow the prefix, even where its wording is not fixed.
    EXPECT_GT(Dialogs.Shown().last().Text.size(), QString("Error during conversion: ").size());
    EXPECT_TRUE(Log.isEmpty());
  }
  EXPECT_FALSE(QFile::exists(PathOf("missing-ch1.D01")));
  EXPECT_FALSE(QFile::exists(PathOf("folder-ch1.D01")));
}

// The fuzz target converts images held in memory: they must give the hour
// files, log and progress the file itself gives.
TEST_F(HourConverterTest, AnImageInMemoryConvertsAsItsFile) {
  const QString path = WriteRecording("run.aq4", 5000, 4);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  QByteArray image = file.readAll();
  // Two stray bytes after the 77-byte header move the sample area, as in the resynchronising test.
  image.insert(CommentsHeader, "\x01\x02", 2);  // stray bytes: read one value early
  QFile::remove(path);
  const QString fromFile = PathOf("file.aq4");
  const QString fromMemory = PathOf("memory.aq4");
  {
    QFile out(fromFile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(image), image.size());
  }
  ASSERT_TRUE(Convert(fromFile, 4, 1.0));
  const QStringList fileLog = Log;
  const auto fileProgress = Progress;
  Log.clear();
  Progress.clear();
  QBuffer buffer(&image);
  ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
  // The overload reads the opened device and uses the path only to name the hour files and the log
  // lines.
  ASSERT_TRUE(Converter.Convert(buffer, fromMemory, 4, Comments, 1.0));
  EXPECT_FALSE(QFile::exists(fromMemory)) << "the image is read, no file";
  // The log lines differ only in the file names, so "memory" is replaced before comparing.
  EXPECT_EQ(Log.join('\n').replace("memory", "file"), fileLog.join('\n'));
  EXPECT_EQ(Progress, fileProgress);
  ASSERT_EQ(Converter.Hours(), 2);
  for (int h = 1; h <= 2; ++h)
    for (int k = 0; k < 4; ++k) {
      const THourFile a = ReadHourFile(HourFileName(fromFile, k, h), CommentsHeader);
      const THourFile b = ReadHourFile(HourFileName(fromMemory, k, h), CommentsHeader);
      EXPECT_EQ(a.Header, b.Header);
      EXPECT_EQ(a.Values, b.Values) << "channel " << k << " hour " << h;
      EXPECT_FALSE(b.Values.empty());
    }

  // The buffer is never opened, so reading from it fails before any hour file is made.
  QBuffer closed(&image);
  Dialogs.ExpectMessage("Error during conversion: The data cannot be read from this device.");
  EXPECT_FALSE(Converter.Convert(closed, PathOf("closed.aq4"), 4, Comments, 1.0));
  EXPECT_FALSE(QFile::exists(HourFileName(PathOf("closed.aq4"), 0, 1)));
}

TEST_F(HourConverterTest, UnusableCountOrRateCreatesNoFile) {
  const QString path = WriteRecording("run.aq4", 100, 4);
  // Channel counts 0, 9 and -1 are refused, while 8 converts elsewhere in this file. Rates of
  // zero, below zero, NaN, infinity and the denormal 1e-320 are refused too; no file and no log
  // line may appear.
  const std::vector<std::pair<int, double>> cases = {{0, 1.0},
                                                     {9, 1.0},
                                                     {-1, 1.0},
                                                     {4, 0.0},
                                                     {4, -1.0},
                                                     {4, std::numeric_limits<double>::quiet_NaN()},
                                                     {4, std::numeric_limits<double>::infinity()},
                                                     {4, 1e-320}};
  for (const auto& [channels, rate] : cases) {
    Dialogs.ExpectMessage("Error during conversion: ");
    EXPECT_FALSE(Convert(path, channels, rate)) << channels << " " << rate;
  }
  EXPECT_FALSE(QFile::exists(HourFileName(path, 0, 1)));
  EXPECT_TRUE(Log.isEmpty());
}

// Where a channel's hour file cannot be made, the others are still created;
// the conversion ends at that channel's first write.
TEST_F(HourConverterTest, HourFileThatIsAFolderStopsAtTheFirstWrite) {
  const QString path = WriteRecording("run.aq4", 150, 4);
  // A folder takes the name of channel 2's hour 1 file, so that file cannot be created.
  ASSERT_TRUE(QDir(Dir.path()).mkdir("run-ch2.D01"));
  Dialogs.ExpectMessage("Error creating file (writing header): ")
      .ExpectMessage("Error during conversion: ");
  const int openBefore = OpenFileCount();
  EXPECT_FALSE(Convert(path, 4, 1.0));
  // The count of open descriptors must be the same after the failure, so no hour file stays open.
  EXPECT_EQ(OpenFileCount(), openBefore);
  ASSERT_EQ(Dialogs.Shown().size(), 2);
  const QString reason =
      Dialogs.Shown()[0].Text.mid(QString("Error creating file (writing header): ").size());
  EXPECT_FALSE(reason.isEmpty());
  EXPECT_EQ(Dialogs.Shown()[1].Text, "Error during conversion: " + reason);
  const QString incomplete = THourFileConverter::IncompleteSuffix;
  // The failed file's place in the log is an empty line. After the failure, each file that was
  // made is renamed with IncompleteSuffix and logged.
  EXPECT_EQ(Log, QStringList({"-- Hour 1", HourFileName(path, 0, 1), "", HourFileName(path, 2, 1),
                              HourFileName(path, 3, 1),
                              "Incomplete: " + HourFileName(path, 0, 1) + incomplete,
                              "Incomplete: " + HourFileName(path, 2, 1) + incomplete,
                              "Incomplete: " + HourFileName(path, 3, 1) + incomplete}));
  // What channel 1 got before channel 2 failed stays, under a name no reader takes for an hour
  // file.
  EXPECT_FALSE(QFile::exists(HourFileName(path, 0, 1)));
  // Channel 1 holds the header plus 150 samples of 4 bytes, while channel 3 holds only its header.
  EXPECT_EQ(QFileInfo(HourFileName(path, 0, 1) + incomplete).size(), CommentsHeader + 600);
  EXPECT_EQ(QFileInfo(HourFileName(path, 2, 1) + incomplete).size(), CommentsHeader);
  EXPECT_TRUE(QFileInfo(HourFileName(path, 1, 1)).isDir());  // not ours: left alone
}

// The converter shows nothing itself: each failure reaches the caller as it
// happens, between the log lines it belongs to, and stays in Failures() until
// the next conversion.
TEST_F(HourConverterTest, FailuresGoToTheCallerWhenTheyHappen) {
  QStringList events;
  QString replaceByFolder;  // an hour file the system takes away once it is made
  Converter.OnLog = [&](const QString& line) {
    events << line;
    // Once the converter logs the chosen file's name, that file is swapped for a folder, so the
    // later open for its samples fails.
    if (line == replaceByFolder && QFileInfo(line).isFile()) {
      ASSERT_TRUE(QFile::remove(line));
      ASSERT_TRUE(QDir().mkdir(line));
    }
  };
  Converter.OnFailure = [&](const QString& text) { events << "! " + text; };
  const QString absent = QString::fromLocal8Bit(std::strerror(ENOENT));
  const QString folder = QString::fromLocal8Bit(std::strerror(EISDIR));
  const QString incomplete = THourFileConverter::IncompleteSuffix;
  const QString made = WriteRecording("made.aq4", 150, 4);
  const QString taken = WriteRecording("taken.aq4", 150, 4);
  const QString good = WriteRecording("good.aq4", 150, 4);
  // A folder in channel 2's hour 1 place makes creating the file fail for the "made" recording.
  ASSERT_TRUE(QDir().mkdir(HourFileName(made, 1, 1)));
  const auto hour = [](const QString& path, int channel) { return HourFileName(path, channel, 1); };
  const struct {
    const char* What;
    QString Path;
    QString ReplaceByFolder;
    QStringList Events;
  } cases[] = {
      {"unreadable input", PathOf("missing.aq4"), {}, {"! Error during conversion: " + absent}},
      {"an hour file that cannot be made",
       made,
       {},
       {"-- Hour 1", hour(made, 0), "! Error creating file (writing header): " + folder, "",
        hour(made, 2), hour(made, 3), "Incomplete: " + hour(made, 0) + incomplete,
        "Incomplete: " + hour(made, 2) + incomplete, "Incomplete: " + hour(made, 3) + incomplete,
        "! Error during conversion: " + folder}},
      {"an hour file that cannot be opened for its samples",
       taken,
       hour(taken, 1),
       {"-- Hour 1", hour(taken, 0), hour(taken, 1),
        "! Error opening file (writing data):" + folder, hour(taken, 2), hour(taken, 3),
        "Incomplete: " + hour(taken, 0) + incomplete, "Incomplete: " + hour(taken, 1) + incomplete,
        "Incomplete: " + hour(taken, 2) + incomplete, "Incomplete: " + hour(taken, 3) + incomplete,
        "! Error during conversion: " + folder}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    events.clear();
    replaceByFolder = c.ReplaceByFolder;
    EXPECT_FALSE(Converter.Convert(c.Path, 4, Comments, 1.0));
    EXPECT_EQ(events, c.Events);
    QStringList failures;
    for (const QString& e : c.Events)
      if (e.startsWith("! ")) failures << e.mid(2);
    // Failures() keeps the reported texts, in order and without the "! " marker the callback adds.
    EXPECT_EQ(Converter.Failures(), failures);
  }
  // A conversion that finishes reports nothing, and forgets the last one's failures.
  events.clear();
  EXPECT_TRUE(Converter.Convert(good, 4, Comments, 1.0));
  EXPECT_TRUE(Converter.Failures().isEmpty());
  EXPECT_EQ(events.filter(QRegularExpression("^! ")), QStringList());
  EXPECT_EQ(events.last(), "Conversion done");
  EXPECT_TRUE(Dialogs.Shown().isEmpty()) << Dialogs.ShownTexts().join('\n').toStdString();
}

TEST_F(HourConverterTest, MissingHourFileIsNeverReportedAsDone) {
  struct TCase {
    const char* Name;
    qint64 Frames;
    int FailingHour;
  };
  // At 1 Hz, 3650 frames give a second hour of 50 frames; a folder then blocks channel 1's hour 2
  // file.
  const std::vector<TCase> cases = {{"short", 50, 1},     // too few samples for a whole buffer
                                    {"later", 3650, 2}};  // the second hour
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = WriteRecording(c.Name + QString(".aq2"), c.Frames, 2);
    // A folder under channel 1's name for the failing hour makes creating that file fail.
    ASSERT_TRUE(QDir().mkdir(HourFileName(path, 0, c.FailingHour)));
    Dialogs.ExpectMessage("Error creating file (writing header): ")
        .ExpectMessage("Error during conversion: ");
    EXPECT_FALSE(Convert(path, 2, 1.0));
    EXPECT_FALSE(Log.contains("Conversion done"));
    if (c.FailingHour == 2) {
      // The first hour was finished and logged in full.
      EXPECT_TRUE(Log.contains("  Chan 1: Samples in file = 3600 (data=14477-77=14400 bytes)"));
      EXPECT_EQ(Log.mid(Log.indexOf("-- Hour 2")),
                QStringList({"-- Hour 2", "", HourFileName(path, 1, 2),
                             "Incomplete: " + HourFileName(path, 1, 2) + ".incomplete"}));
      EXPECT_TRUE(QFile::exists(HourFileName(path, 1, 1)));  // a finished hour keeps its name
    }
    Log.clear();
  }
}

TEST_F(HourConverterTest, FullDiskStopsTheConversionAndClosesEveryFile) {
  struct TCase {
    const char* Name;
    qint64 Frames;
    double Rate;
  };
  // Hour files smaller than the channel buffer fail when the hour is
  // finished, larger ones while they are written.
  const std::vector<TCase> cases = {{"finishing", 3000, 1.0}, {"writing", 40000, 20.0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = WriteRecording(c.Name + QString(".aq4"), c.Frames, 4);
    Dialogs.ExpectMessage("Error during conversion: " +
                          QString::fromLocal8Bit(std::strerror(EFBIG)));
    const int openBefore = OpenFileCount();
    {
      // The limit holds only inside this block; writes beyond it fail with EFBIG.
      TFileSizeLimit limit(CommentsHeader + 1000);
      EXPECT_FALSE(Convert(path, 4, c.Rate));
    }
    EXPECT_EQ(OpenFileCount(), openBefore);
    EXPECT_FALSE(Log.contains("Conversion done"));
    // Every file of the hour that failed is named incomplete, none keeps an hour file's name.
    for (int ch = 0; ch < 4; ++ch) {
      EXPECT_FALSE(QFile::exists(HourFileName(path, ch, 1))) << ch;
      EXPECT_TRUE(Log.contains("Incomplete: " + HourFileName(path, ch, 1) + ".incomplete")) << ch;
    }
    EXPECT_LE(QFileInfo(HourFileName(path, 0, 1) + ".incomplete").size(), CommentsHeader + 1000);
    QStringList incomplete;
    for (int ch = 0; ch < 4; ++ch) incomplete << HourFileName(path, ch, 1) + ".incomplete";
    // After the failure, WrittenFiles names only the renamed incomplete files.
    EXPECT_EQ(Converter.WrittenFiles(), incomplete);
    Log.clear();
  }
}

// A folder that takes no byte of any hour file: a size limit, which binds root
// too, where a folder's permissions do not. Every channel's file is refused
// with the system's reason, and nothing passes for an hour file.
TEST_F(HourConverterTest, ReadOnlyFolderRefusesEveryHourFile) {
  const QString folder = PathOf("locked");
  ASSERT_TRUE(QDir().mkdir(folder));
  const QString path = WriteRecording("locked/run.aq2", 10, 2);
  const QString reason = QString::fromLocal8Bit(std::strerror(EFBIG));
  Dialogs.ExpectMessage("Error creating file (writing header): " + reason)
      .ExpectMessage("Error creating file (writing header): " + reason)
      .ExpectMessage("Error during conversion: " + reason);
  {
    // A limit of 0 bytes refuses even the header of each channel's file.
    TFileSizeLimit noByteMore(0);
    EXPECT_FALSE(Convert(path, 2, 1.0));
  }
  // Each refused channel leaves an empty log line, and none of them is followed by an
  // "Incomplete:" line.
  EXPECT_EQ(Log, QStringList({"-- Hour 1", "", ""}));
  EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
            QStringList{"run.aq2"});
}

}  // namespace
