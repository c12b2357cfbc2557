// Files that are not what the recorder writes: cut short, with stray bytes,
// without samples, with a foreign first line, with long lines; and file
// names that are not plain names.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <cmath>
#include <cstring>
#include <vector>

#include "common/temp_dir.h"
#include "doubles/scripted_dialogs.h"
#include "files/data_file.h"
#include "files/hour_converter.h"
#include "platform/seams.h"

namespace {

const QStringList Comments = {"ZQR: 05-07-2010 14:12:54/rec.time= 2.50/smpl.frq=   1.000Hz",
                              "bean aphid 3", "third"};

// Values as a device gives them: a few volts, never two alike in a row.
std::vector<float> Volts(int count) {
  std::vector<float> values;
  for (int i = 0; i < count; ++i) values.push_back(float(2.5 * std::sin(i * 0.01) + 0.001 * i));
  return values;
}

QByteArray LittleEndianBytes(const std::vector<float>& values) {
  QByteArray bytes(qsizetype(values.size()) * 4, Qt::Uninitialized);
  qToLittleEndian<float>(values.data(), qsizetype(values.size()), bytes.data());
  return bytes;
}

quint32 Bits(float v) {
  quint32 b;
  std::memcpy(&b, &v, 4);
  return b;
}

std::vector<float> ReadAll(TSampleAreaReader& reader, int channels) {
  reader.Start(channels);
  std::vector<float> all, block;
  while (reader.Next(block)) all.insert(all.end(), block.begin(), block.end());
  return all;
}

class OddInputTest : public TTempDirTest {
protected:
  TScriptedDialogs Dialogs;
  TSeamOverride<TDialogs> UseDialogs{&TSeamSet::Dialogs, Dialogs};
  QStringList Log;
};

struct TStrayCase {
  const char* What;
  int Channels;
  int Stray;   // bytes that make no whole value
  bool AtEnd;  // a file cut short; otherwise the bytes stand before the first value
  int Values;  // whole values of the file
  qint64 Frames;
};
}  // namespace

TEST_F(OddInputTest, StrayBytesSitWhereTheValuesSayAndEveryWholeFrameIsKept) {
  const std::vector<TStrayCase> cases = {
      {"cut inside a value, 2 channels", 2, 1, true, 1000, 500},
      {"cut inside a value, 4 channels", 4, 2, true, 1000, 250},
      {"cut inside a value, 8 channels", 8, 3, true, 1000, 125},
      {"cut inside a frame", 4, 3, true, 1003, 250},
      {"stray bytes before the values, 2 channels", 2, 1, false, 1000, 500},
      {"stray bytes before the values, 8 channels", 8, 3, false, 1000, 125},
      {"the value read early completes a frame", 2, 2, false, 1001, 501},
      {"the value read early completes a frame, 4 channels", 4, 1, false, 1003, 251},
  };
  for (const TStrayCase& c : cases) {
    SCOPED_TRACE(c.What);
    const std::vector<float> values = Volts(c.Values);
    const QByteArray junk = LittleEndianBytes(Volts(c.Values + 1)).right(4).left(c.Stray);
    const QByteArray header = ThreeLineHeader(Comments);
    const QByteArray area =
        c.AtEnd ? LittleEndianBytes(values) + junk : junk + LittleEndianBytes(values);
    const QString path = WriteFile("odd.acq", header + area);

    TSampleAreaReader reader;
    reader.Open(path);
    EXPECT_EQ(reader.StrayBytes(), c.AtEnd ? TStrayBytes::AtEnd : TStrayBytes::AtStart);
    EXPECT_EQ(reader.SampleCount(c.Channels), c.Frames);
    const std::vector<float> read = ReadAll(reader, c.Channels);
    ASSERT_EQ(qint64(read.size()), c.Frames * c.Channels);
    // Read from H + R - 4, the first value 0.0, then the file's values in order.
    const int shift = c.AtEnd ? 0 : 1;
    if (!c.AtEnd) {
      EXPECT_EQ(Bits(read[0]), Bits(0.0f));
    }
    for (size_t i = size_t(shift); i < read.size(); ++i)
      ASSERT_EQ(Bits(read[i]), Bits(values[i - size_t(shift)])) << "value " << i;

    const qint64 endBytes =
        4 * (c.Values + shift - c.Frames * c.Channels) + (c.AtEnd ? c.Stray : 0);
    EXPECT_EQ(reader.IgnoredBytesAtEnd(c.Channels), endBytes);
    const QString text = reader.IgnoredBytesText(c.Channels);
    const QString atStart = QStringLiteral("%1 bytes at the start of the samples (offset %2)")
                                .arg(c.Stray)
                                .arg(header.size());
    const QString atEnd = QStringLiteral("%1 bytes at the end of the file (offset %2)")
                              .arg(endBytes)
                              .arg(header.size() + area.size() - endBytes);
    EXPECT_EQ(text.contains(atStart), !c.AtEnd) << text.toStdString();
    EXPECT_EQ(text.contains(atEnd), endBytes > 0) << text.toStdString();
  }
}

// What the program writes (whole values after the header) is read from the
// header on, whatever the values look like.
TEST_F(OddInputTest, WholeValuesAreNeverShifted) {
  QByteArray noise(4000, Qt::Uninitialized);
  for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char(i * 7 + 3);
  const QByteArray file = ThreeLineHeader(Comments) + noise;
  TSampleAreaReader reader;
  reader.Open(WriteFile("noise.aq2", file));
  EXPECT_EQ(reader.StrayBytes(), TStrayBytes::None);
  EXPECT_EQ(reader.IgnoredBytesText(2), QString());
  const std::vector<float> read = ReadAll(reader, 2);
  ASSERT_EQ(read.size(), 1000u);
  EXPECT_EQ(Bits(read[0]), Bits(qFromLittleEndian<float>(noise.constData())));
}

// A file cut short converts into the values it holds, and says what it left out.
TEST_F(OddInputTest, CutFileConvertsIntoItsOwnValues) {
  const std::vector<float> values = Volts(2 * 3000);
  const QByteArray bytes = ThreeLineHeader(Comments) + LittleEndianBytes(values) + "\x01\x02";
  const QString path = WriteFile("cut.aq2", bytes);
  THourFileConverter converter;
  converter.OnLog = [this](const QString& line) { Log << line; };
  ASSERT_TRUE(converter.Convert(path, 2, Comments, 1.0));
  QFile hour(HourFileName(path, 1, 1));
  ASSERT_TRUE(hour.open(QIODevice::ReadOnly));
  const QByteArray data = hour.readAll().mid(ThreeLineHeader(Comments).size());
  ASSERT_EQ(data.size(), 3000 * 4);
  for (int f = 0; f < 3000; ++f)
    ASSERT_EQ(qFromLittleEndian<float>(data.constData() + 4 * f), values[size_t(2 * f + 1)]) << f;
  EXPECT_TRUE(Log.contains("Warning: Sample area: 2 bytes at the end of the file (offset " +
                           QString::number(bytes.size() - 2) + ") ignored: no whole frame."))
      << Log.join('\n').toStdString();
}

TEST_F(OddInputTest, NothingToConvertIsAFailureWithoutHourFiles) {
  QByteArray printable(3000, Qt::Uninitialized);
  for (qsizetype i = 0; i < printable.size(); ++i) printable[i] = char(0x20 + (i * 37) % 95);
  const struct {
    const char* What;
    QByteArray Bytes;
  } cases[] = {
      {"an empty file", QByteArray()},
      {"random bytes without line ends", printable},
      {"a header alone", ThreeLineHeader(Comments)},
      {"less than a frame", ThreeLineHeader(Comments) + QByteArray(4, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const QString path = WriteFile("none.aq2", c.Bytes);
    Dialogs.ExpectMessage("Error during conversion: No samples in the file");
    THourFileConverter converter;
    converter.OnFailure = [](const QString& text) { Seams().Dialogs->Message(text); };
    EXPECT_FALSE(converter.Convert(path, 2, Comments, 1.0));
    EXPECT_FALSE(QFile::exists(HourFileName(path, 0, 1)));
    EXPECT_FALSE(QFile::exists(HourFileName(path, 0, 1) + THourFileConverter::IncompleteSuffix));
  }
}

TEST_F(OddInputTest, AFirstLineThatIsNoRunDescriptionIsNamed) {
  const QStringList lines = {"holiday photos & more", "b", "c"};
  const QString path =
      WriteFile("foreign.aq2", ThreeLineHeader(lines) + LittleEndianBytes(Volts(20)));
  THourFileConverter converter;
  converter.OnLog = [this](const QString& line) { Log << line; };
  ASSERT_TRUE(converter.Convert(path, 2, lines, 1.0));
  ASSERT_FALSE(Log.isEmpty());
  EXPECT_EQ(Log[0], "Warning: the first line is not a run description: \"holiday photos & more\"");
  EXPECT_TRUE(IsRunDescriptionLine(Comments[0]));
  EXPECT_TRUE(IsRunDescriptionLine(FormatHeaderLine(QDateTime(), 0.5, 100)));
}

// Lines a script wrote into a file are carried over whole, however long.
TEST_F(OddInputTest, LongHeaderLinesAreKeptWhole) {
  const QStringList lines = {Comments[0], QString(5000, 'y'), QString(300, 'z')};
  const QString path = WriteFile("long.aq2", ThreeLineHeader(lines) + LittleEndianBytes(Volts(20)));
  TSampleAreaReader reader;
  reader.Open(path);
  EXPECT_EQ(reader.HeaderLines(), lines);
  reader.Close();
  THourFileConverter converter;
  ASSERT_TRUE(converter.Convert(path, 2, reader.HeaderLines(), 1.0));
  QFile hour(HourFileName(path, 0, 1));
  ASSERT_TRUE(hour.open(QIODevice::ReadOnly));
  EXPECT_TRUE(hour.readAll().startsWith(ThreeLineHeader(lines)));
}

TEST(BaseName, OnlyPlainNamesNameADataFile) {
  const struct {
    QString Name;
    const char* Problem;  // part of the message; nullptr: accepted
  } cases[] = {
      {"bean12", nullptr},
      {" bean 12 ", nullptr},
      {"bean.12", nullptr},
      {"..x", nullptr},
      {"../x", "folder separator"},
      {"a/b", "folder separator"},
      {"/tmp/x", "folder separator"},
      {"a\\b", "folder separator"},
      {".", "names a folder"},
      {" .. ", "names a folder"},
      {"a\tb", "control character"},
      {QString("a") + QChar(0x85) + "b", "control character"},
  };
  for (const auto& c : cases) {
    const QString problem = BaseNameProblem(c.Name);
    if (c.Problem)
      EXPECT_TRUE(problem.contains(c.Problem))
          << c.Name.toStdString() << ": " << problem.toStdString();
    else
      EXPECT_EQ(problem, QString()) << c.Name.toStdString();
  }
}

// A name is refused when a file named after it could not exist. The longest of
// them is a text export of channel 8, hour 24, while it is being written:
// "NAME-ch8.D24.txt.incomplete", 23 bytes after the name, and a file name has
// at most 255 bytes (UTF-8). Letters beyond ASCII take two to four bytes.
TEST(BaseName, NamesTooLongForTheFilesNamedAfterThemAreRefused) {
  constexpr int MaxBytes = 255 - 23;
  const QString longest = "-ch8.D24.txt.incomplete";
  const QString e2 = QString::fromUtf8("\u00e9");      // é
  const QString e3 = QString::fromUtf8("\u20ac");      // €
  const QString e4 = QString::fromUtf8("\U0001F41B");  // a bug, two UTF-16 units
  const struct {
    QString Name;
    bool Accepted;
  } cases[] = {
      {QString(MaxBytes, 'a'), true},
      {QString(MaxBytes + 1, 'a'), false},
      {"  " + QString(MaxBytes, 'a') + " ", true},  // blanks around do not count
      {e2.repeated(MaxBytes / 2), true},
      {e2.repeated(MaxBytes / 2) + "a", false},
      {e3.repeated(MaxBytes / 3) + "a", true},
      {e3.repeated(MaxBytes / 3 + 1), false},
      {e4.repeated(MaxBytes / 4), true},
      {e4.repeated(MaxBytes / 4) + "a", false},
      {QString(2000, 'a'), false},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const auto& c : cases) {
    const QString name = c.Name.trimmed();
    SCOPED_TRACE(QString("%1 characters, %2 bytes")
                     .arg(name.size())
                     .arg(name.toUtf8().size())
                     .toStdString());
    // The file system agrees on where the limit lies.
    QFile file(dir.filePath(name + longest));
    EXPECT_EQ(file.open(QIODevice::WriteOnly), c.Accepted);
    file.remove();
    const QString problem = BaseNameProblem(c.Name);
    if (c.Accepted)
      EXPECT_EQ(problem, QString());
    else
      EXPECT_TRUE(problem.contains(QString("too long: it may have at most %1 bytes").arg(MaxBytes)))
          << problem.toStdString();
  }
}
