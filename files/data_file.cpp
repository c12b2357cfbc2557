/*
 * Reads and writes the data files: three CRLF-ended header lines followed by a sample area of
 * little-endian 32-bit floats in frames of one value per channel. It also holds the data
 * directory, the extension that carries the channel count, and the checks on a recording's base
 * name. TDataFileWriter writes the header through a throwaway QFile, then reopens the path
 * read-write at its end so that blocks can be appended and the header later overwritten in place.
 * TSampleAreaReader reads the header, chooses how to treat a sample area whose length is not a
 * multiple of 4, and after Start hands out whole frames from a read-ahead buffer.
 */
#include "files/data_file.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSysInfo>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "files/export.h"
#include "files/hour_converter.h"
#include "files/marks_file.h"
#include "files/run_record.h"
#include "platform/errors.h"
#include "platform/file_check.h"
#include "platform/file_identity.h"
#include "platform/paths.h"
#include "platform/run_lock.h"
#include "platform/seams.h"
#include "support/locale_format.h"

namespace {

// A function-local static, set from DefaultDataDirectory on first use and shared by
// GetDataDirectory and SetDataDirectory, so a change affects every path built after it.
QString& DataDirectory() {
  static QString directory = DefaultDataDirectory();
  return directory;
}

QString Extension(const QString& fileName) {
  return QFileInfo(fileName).suffix().toLower();
}

// A short write is retried for the rest; the retry then fails with the system's reason.
void WriteAll(QIODevice& file, const char* data, qint64 size) {
  while (size > 0) {
    const qint64 written = file.write(data, size);
    // A write that reports zero bytes also throws, since looping on it would never end.
    if (written <= 0) throw TError(file.errorString());
    data += written;
    size -= written;
  }
}

}  // namespace

QString GetDataDirectory() {
  return DataDirectory();
}

void SetDataDirectory(const QString& directory) {
  DataDirectory() = directory;
}

// Lines stays empty when the directory already exists; otherwise it gets two lines, the missing
// directory and the outcome of mkpath, which also sets Exists.
TDataDirectoryCheck EnsureDataDirectory() {
  const QString directory = GetDataDirectory();
  TDataDirectoryCheck check;
  if (QDir(directory).exists()) {
    check.Exists = true;
    return check;
  }
  check.Lines << "Data directory does no exist: " + directory;
  check.Exists = QDir().mkpath(directory);
  check.Lines << (check.Exists ? "Data directory created: " : "Failed to create data directory: ") +
                     directory;
  return check;
}

QString DataFilePath(const QString& name) {
  return GetDataDirectory() + QDir::separator() + name;
}

// For example, 8 channels give "aq8". ChannelsFromFileExt maps only "aq8" and "aq2" back, and
// reads any other extension as 4.
QString DataFileExt(int channelCount) {
  return QStringLiteral("aq%1").arg(channelCount);
}

// The base name is trimmed, so " run1 " with 4 channels becomes run1.aq4 in the data directory.
QString IntermediateFileName(const QString& baseName, int channelCount) {
  return DataFilePath(baseName.trimmed() + QLatin1Char('.') + DataFileExt(channelCount));
}

namespace {
// What the file systems we write to allow for one name, in the bytes the name
// is handed over in (UTF-8 here).
constexpr qsizetype MaxFileNameBytes = 255;

// The longest file name a recording of this base name brings into being, in
// bytes: beside the recording while it runs and ends, and in an export folder.
qsizetype LongestDerivedNameBytes(const QString& name) {
  const QString data = name + QStringLiteral(".aq8");
  const QString lastHour = QFileInfo(HourFileName(data, 7, 24)).fileName();
  const QString incomplete = QLatin1String(THourFileConverter::IncompleteSuffix);
  const QString record = QFileInfo(RunRecordPath(data)).fileName();
  const QString lock = TRunLock::LockPath(data);
  const QStringList names = {
      data,
      name + QStringLiteral("_log.txt"),
      QFileInfo(MarksPath(data)).fileName(),
      record,
      record + QStringLiteral(".XXXXXX"),  // QSaveFile's temporary name before the rename
      lastHour,
      lastHour + incomplete,
      lock,
      lock + QStringLiteral(".rmlock"),  // QLockFile's while it removes a stale lock
      QFileInfo(ExportEdfPath(data, {}, TExportFormat::Edf)).fileName() + incomplete,
      QFileInfo(ExportTextPath(data, {}, 7, 24)).fileName() + incomplete,
  };
  qsizetype longest = 0;
  // Lengths are taken with QFile::encodeName, so an accented letter can count for two or more
  // bytes.
  for (const QString& derived : names) longest = qMax(longest, QFile::encodeName(derived).size());
  return longest;
}
}  // namespace

// Tests run in a fixed order (separators, "." or "..", control characters, length) and only the
// first problem found is returned; an empty result means the name passed.
QString BaseNameProblem(const QString& baseName) {
  const QString name = baseName.trimmed();
  const QString quoted = QLatin1Char('"') + name + QLatin1Char('"');
  if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
    return QStringLiteral(
               "The file name %1 holds a folder separator; give a plain name, the "
               "file goes into the data directory.")
        .arg(quoted);
  if (name == QLatin1String(".") || name == QLatin1String(".."))
    return QStringLiteral("The file name %1 names a folder; give a plain name.").arg(quoted);
  for (const QChar c : name)
    if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
      return QStringLiteral("The file name holds a control character; give a plain name.");
  // The limit quoted to the user is what remains for the base name itself: if the longest derived
  // name adds 20 bytes to the base, at most 235 bytes are offered.
  if (const qsizetype longest = LongestDerivedNameBytes(name); longest > MaxFileNameBytes)
    return QStringLiteral(
               "The file name is too long: it may have at most %1 bytes (as many plain "
               "letters or digits, fewer accented or other letters).")
        .arg(MaxFileNameBytes - (longest - QFile::encodeName(name).size()));
  return QString();
}

int ChannelsFromFileExt(const QString& fileName) {
  const QString ext = Extension(fileName);
  if (ext == QLatin1String("aq8")) return 8;
  if (ext == QLatin1String("aq2")) return 2;
  return 4;
}

bool IsOldStyleDataFile(const QString& fileName) {
  return Extension(fileName) == QLatin1String("acq");
}

// An invalid start falls back to the current time from the clock seam. The stamp is
// day-month-year, then hours, minutes and seconds joined by the locale's time separator.
QString FormatHeaderLine(const QDateTime& start, double hours, double rate) {
  const QDateTime when = start.isValid() ? start : Seams().Clock->Now();
  const QDate d = when.date();
  const QTime t = when.time();
  const QString sep = TimeSeparator();
  const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  const QString stamp = two(d.day()) + '-' + two(d.month()) + '-' +
                        QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')) + ' ' +
                        two(t.hour()) + sep + two(t.minute()) + sep + two(t.second());
  return QStringLiteral("ZQR: ") + stamp + QStringLiteral("/rec.time=") + FormatFixed(hours, 2, 5) +
         QStringLiteral("/smpl.frq=") + FormatFixed(rate, 3, 8) + QStringLiteral("Hz");
}

// Surrounding whitespace is ignored; "/smpl.frq=" must come after "/rec.time=", and the line must
// end in "Hz".
bool IsRunDescriptionLine(const QString& line) {
  const QString text = line.trimmed();
  const qsizetype time = text.indexOf(QLatin1String("/rec.time="));
  const qsizetype rate = text.indexOf(QLatin1String("/smpl.frq="));
  return text.startsWith(QLatin1String("ZQR: ")) && time > 0 && rate > time &&
         text.endsWith(QLatin1String("Hz"));
}

// Code points below 0x20 are dropped, so a CR or LF inside a line cannot add header lines. Latin-1
// characters keep one byte each and anything above 0xFF becomes '?', so the byte length equals the
// number of kept characters.
QByteArray HeaderLineBytes(const QString& line) {
  QByteArray bytes;
  bytes.reserve(line.size());
  for (const char32_t c : line.toUcs4()) {
    if (c < 0x20) continue;
    bytes.append(c <= 0xFF ? static_cast<char>(c) : '?');
  }
  return bytes;
}

// The result always has exactly three lines: missing ones are written empty and those beyond the
// third are dropped, so {"a"} gives "a\r\n\r\n\r\n", 6 bytes.
QByteArray ThreeLineHeader(const QStringList& lines) {
  QByteArray header;
  for (int i = 0; i < 3; ++i) {
    if (i < lines.size()) header += HeaderLineBytes(lines[i]);
    header += "\r\n";
  }
  return header;
}

// Returns the bytes taken up to and including the third CRLF, or fewer if the device ends first.
// Only CR followed by LF ends a line. In lines an empty line shows as "-" and each '&' is doubled;
// stored keeps the text as read.
qint64 ReadFileHeader(QIODevice& file, QStringList* lines, QStringList* stored, qint64 chunkBytes) {
  // Peeked in chunks and skipped by what was used, so the device ends up
  // right behind the header without one read per byte.
  const qint64 ChunkBytes = std::max<qint64>(chunkBytes, 1);
  QByteArray chunk(ChunkBytes, Qt::Uninitialized);
  QByteArray line;
  qint64 count = 0;
  int lineCount = 0;
  char previous = 0;
  while (lineCount < 3) {
    const qint64 got = file.peek(chunk.data(), ChunkBytes);
    if (got < 0) throw TError(file.errorString());
    if (got == 0) break;
    const char* bytes = chunk.constData();
    qint64 used = 0;
    while (used < got && lineCount < 3) {
      const char byte = bytes[used++];
      // previous carries over between chunks, so a CR at the end of one chunk and an LF at the
      // start of the next still end a line.
      if (previous == '\r' && byte == '\n') {
        if (stored) stored->append(QString::fromLatin1(line));
        QString text = line.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(line);
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        if (lines) lines->append(text);
        line.clear();
        ++lineCount;
      } else if (static_cast<uchar>(byte) >= 0x20 && line.size() < MaxKeptHeaderLineChars) {
        line.append(byte);
      }
      previous = byte;
    }
    // Only the bytes used are skipped, so whatever follows the third line stays unread for the
    // sample reader.
    if (file.skip(used) != used) throw TError(file.errorString());
    count += used;
  }
  return count;
}

// Writes from offset 0 without truncating, so the bytes after the header are left as they are; the
// returned count lets a caller compare it with the old header's length.
qint64 WriteFileHeader(QIODevice& file, const QStringList& lines) {
  if (!file.seek(0)) throw TError(file.errorString());
  qint64 total = 0;
  for (const QString& line : lines.mid(0, 3)) {
    const QByteArray bytes = HeaderLineBytes(line) + "\r\n";
    WriteAll(file, bytes.constData(), bytes.size());
    total += bytes.size();
  }
  return total;
}

// ---- TDataFileWriter

void TDataFileWriter::CreateWithHeader(const QString& path, const QStringList& lines) {
  // The header goes through a local QFile, so File stays closed here; Path and HeaderBytes are
  // kept for OpenForAppend and RewriteHeader.
  Close();
  Path = path;
  HeaderBytes = 0;
  AppendedBytes = 0;
  // Unbuffered, so that a failing write is seen here and not lost in close().
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
    throw TError(file.errorString());
  const QByteArray header = ThreeLineHeader(lines);
  try {
    WriteAll(file, header.constData(), header.size());
  } catch (const TError&) {
    // A header cut short (a full disk) must not pass for a file of ours. Only
    // a regular file is ours to remove: a device stays where it is.
    file.close();
    if (QFileInfo(path).isFile()) QFile::remove(path);
    throw;
  }
  file.close();
  // Set only after the whole header is on disk, so after a failure it stays 0.
  HeaderBytes = header.size();
}

// Reopens Path read-write, not append-only, so that RewriteHeader can seek back to offset 0; the
// position is then moved to the current end.
void TDataFileWriter::OpenForAppend() {
  Close();
  File.setFileName(Path);
  if (!File.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) throw TError(File.errorString());
  if (!File.seek(File.size())) {
    const QString reason = File.errorString();
    File.close();
    throw TError(reason);
  }
  AppendedBytes = 0;
}

void TDataFileWriter::Create(const QString& path, const QStringList& lines) {
  CreateWithHeader(path, lines);
  OpenForAppend();
}

qint64 TDataFileWriter::AppendBlock(const float* values, int count) {
  if (!File.isOpen()) throw TError(QStringLiteral("The data file is not open."));
  if (count <= 0) return 0;
  // Each value takes 4 bytes: 100 frames of 8 channels are 800 values, or 3200 bytes.
  const qint64 bytes = qint64(count) * 4;
  const char* data = reinterpret_cast<const char*>(values);
  if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian) {
    Block.resize(bytes);
    qToLittleEndian<float>(values, count, Block.data());
    data = Block.constData();
  }
  // The position before the write, where the file is cut back to if the write fails.
  const qint64 start = File.pos();
  try {
    WriteAll(File, data, bytes);
  } catch (const TError&) {
    // A partly written block would shift every later frame by some channels.
    File.resize(start);
    File.seek(start);
    throw;
  }
  AppendedBytes += bytes;
  return bytes;
}

qint64 TDataFileWriter::RewriteHeader(const QStringList& lines) {
  if (!File.isOpen()) throw TError(QStringLiteral("The data file is not open."));
  const qint64 length = ThreeLineHeader(lines).size();
  // The samples start right after the header, so a header of another length would shift or
  // overwrite them; only an equal byte length is written.
  if (length != HeaderBytes)
    throw TError(QStringLiteral("Header not rewritten: its length changed from %1 to %2 bytes; "
                                "the samples are kept unchanged.")
                     .arg(HeaderBytes)
                     .arg(length));
  QStringList three = lines.mid(0, 3);
  while (three.size() < 3) three.append(QString());
  const qint64 written = WriteFileHeader(File, three);
  // Puts the position back at the end, so that the next AppendBlock does not overwrite samples.
  File.seek(File.size());
  return written;
}

bool TDataFileWriter::StillAtPath() const {
  return IsStillAtPath(File, Path);
}

void TDataFileWriter::RestoreAtPath(const QString& path) {
  if (!File.isOpen()) throw TError(QStringLiteral("The data file is not open."));
  ::RestoreAtPath(File, path.isEmpty() ? Path : path);
  Path = File.fileName();
}

void TDataFileWriter::Close() {
  if (File.isOpen()) File.close();
}

// ---- TSampleAreaReader

void TSampleAreaReader::Open(const QString& path) {
  Close();
  Reset();
  FilePath = path;
  File.setFileName(path);
  // A missing file keeps the system's own reason.
  if (QFileInfo::exists(path))
    if (const QString refused = CheckReadableRegularFile(path, MaxDataFileBytes);
        !refused.isEmpty())
      throw TError(refused);
  if (!File.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) throw TError(File.errorString());
  Device = &File;
  ReadSizeAndHeader();
}

void TSampleAreaReader::Open(QIODevice& device) {
  Close();
  Reset();
  // The reader seeks, both to probe the alignment and to start reading, so a sequential device is
  // refused.
  if (!device.isOpen() || !device.isReadable() || device.isSequential())
    throw TError(QStringLiteral("The data cannot be read from this device."));
  Device = &device;
  ReadSizeAndHeader();
}

void TSampleAreaReader::Close() {
  // Only the reader's own File is closed; a device passed in by the caller stays open.
  if (Device == &File) File.close();
  Device = nullptr;
}

void TSampleAreaReader::Reset() {
  FilePath.clear();
  Lines.clear();
  StoredLines.clear();
  Size = Header = 0;
  Stray = TStrayBytes::None;
  ChannelCount = 0;
  Frames = Left = 0;
  Pending = Limit = Filled = 0;
  ZeroFirst = false;
}

void TSampleAreaReader::ReadSizeAndHeader() {
  try {
    if (!Device->seek(0)) throw TError(Device->errorString());
    Size = Device->size();
    Header = ReadFileHeader(*Device, &Lines, &StoredLines);
    Size = std::max(Size, Header);  // a file that grew while its header was read
    ChooseAlignment();
  } catch (...) {
    Close();
    throw;
  }
}

namespace {
// Measured volts are 0 or of a sane size; a float read a byte or three off
// its place mostly is not (1e-19, 1e+30, denormal, NaN).
bool PlausibleVolts(float v) {
  const float a = std::fabs(v);
  return a == 0.0f || (std::isfinite(a) && a >= 1e-9f && a < 1e6f);
}
}  // namespace

// Probes spread over the sample area are read both ways: from H (a cut at
// the end) and from H + R (stray bytes at the start).
void TSampleAreaReader::ChooseAlignment() {
  const int rest = Remainder();
  Stray = rest == 0 ? TStrayBytes::None : TStrayBytes::AtStart;
  const qint64 whole = (Size - Header) / 4;
  // With no stray bytes nothing is probed; with stray bytes but not one whole value, AtStart stays
  // chosen.
  if (rest == 0 || whole == 0) return;
  constexpr int Probes = 8;
  constexpr qint64 ProbeValues = 256;
  // Up to eight probes spread over the area, each of up to 256 values: 10000 values give probes at
  // 0, 1250, ... 8750. Each probe reads rest extra bytes so its shifted reading also gets whole
  // values.
  const qint64 step = std::max<qint64>(1, whole / Probes);
  qint64 atStart = 0, atEnd = 0;
  for (qint64 first = 0; first < whole && first < Probes * step; first += step) {
    const qint64 count = std::min(ProbeValues, whole - first);
    if (!Device->seek(Header + 4 * first)) break;
    const QByteArray chunk = Device->read(4 * count + rest);
    const char* bytes = chunk.constData();
    for (qint64 i = 0; 4 * i + 4 + rest <= chunk.size(); ++i) {
      atEnd += PlausibleVolts(qFromLittleEndian<float>(bytes + 4 * i));
      atStart += PlausibleVolts(qFromLittleEndian<float>(bytes + 4 * i + rest));
    }
  }
  // A tie keeps AtStart.
  if (atEnd > atStart) Stray = TStrayBytes::AtEnd;
}

// With stray bytes at the start, the partial first value counts as a value of its own (it is read
// as 0). A sample area of 4003 bytes gives 1001 values with AtStart and 1000 with AtEnd.
qint64 TSampleAreaReader::ValuesFromFirst() const {
  const qint64 whole = (Size - Header) / 4;
  return Stray == TStrayBytes::AtStart ? whole + 1 : whole;
}

qint64 TSampleAreaReader::SampleCount(int channels) const {
  return channels > 0 ? ValuesFromFirst() / channels : 0;
}

// Counts the values that fill no whole frame plus, with AtEnd, the stray bytes: 1001 values over 4
// channels leave 1 value, or 4 bytes.
qint64 TSampleAreaReader::IgnoredBytesAtEnd(int channels) const {
  if (channels < 1) return 0;
  return 4 * (ValuesFromFirst() % channels) + (Stray == TStrayBytes::AtEnd ? Remainder() : 0);
}

QString TSampleAreaReader::IgnoredBytesText(int channels) const {
  QStringList parts;
  if (Stray == TStrayBytes::AtStart)
    parts << QStringLiteral(
                 "%1 bytes at the start of the samples (offset %2) ignored, the first "
                 "value read as 0.0")
                 .arg(Remainder())
                 .arg(Header);
  const qint64 end = IgnoredBytesAtEnd(channels);
  if (end > 0)
    parts << QStringLiteral("%1 bytes at the end of the file (offset %2) ignored: no whole frame")
                 .arg(end)
                 .arg(Size - end);
  return parts.isEmpty() ? QString() : QStringLiteral("Sample area: ") + parts.join("; ") + '.';
}

void TSampleAreaReader::Start(int channels) {
  if (channels < 1 || channels > MaxChannels)
    throw TError(QStringLiteral("Unsupported channel count: %1").arg(channels));
  if (!IsOpen()) throw TError(QStringLiteral("The data file is not open."));
  const bool early = Stray == TStrayBytes::AtStart;
  // With stray bytes at the start, reading begins 4 - rest bytes before the sample area, so the
  // first value is made of the header's last bytes and the stray bytes; ZeroFirst then replaces
  // it. With rest 3, it starts on the header's last byte.
  const qint64 first = early ? Header + Remainder() - 4 : Header;
  if (!Device->seek(first)) throw TError(Device->errorString());
  ChannelCount = channels;
  // Left covers whole frames only, so bytes past the last whole frame are never read.
  Left = SampleCount(channels) * 4 * channels;
  Pending = Limit = Filled = 0;
  ZeroFirst = early;
  Frames = 0;
  // Room for the read-ahead plus one frame, because a frame begun at the end of the buffer is
  // carried to its front.
  Buffer.resize((ReadAheadBlocks * Block + 4 * MaxChannels) / 4);
}

// values points into Buffer and holds only until the next NextBlock or Start. Each call hands out
// the whole frames within at most Block more buffered bytes; false comes at the end of the data or
// when a read returns nothing, and it clears the state.
bool TSampleAreaReader::NextBlock(const float*& values, qint64& frames) {
  values = nullptr;
  frames = 0;
  const int frameBytes = 4 * ChannelCount;
  if (frameBytes == 0 || !Device) return false;
  char* bytes = reinterpret_cast<char*>(Buffer.data());
  for (;;) {
    if (Limit == Filled) {
      if (Left == 0) break;
      // Every buffered byte belongs to a block handed out: keep the frame
      // begun at the end and read the next few blocks at once.
      const qint64 carry = Filled - Pending;
      std::memmove(bytes, bytes + Pending, size_t(carry));
      Pending = 0;
      Filled = Limit = carry;
      const qint64 got =
          Device->read(bytes + Filled, std::min<qint64>(Left, ReadAheadBlocks * Block));
      if (got < 0) throw TError(Device->errorString());
      if (got == 0) break;  // the file shrank
      Left -= got;
      Filled += got;
    }
    // The window grows by Block bytes at most. With 12-byte frames and a 4096-byte step, 341
    // frames (4092 bytes) go out and 4 bytes wait for the next call; a window with no whole frame
    // loops on to grow or refill.
    Limit = std::min<qint64>(Filled, Limit + Block);
    const qint64 whole = (Limit - Pending) / frameBytes;
    if (whole == 0) continue;
    const qint64 used = whole * frameBytes;
    if constexpr (QSysInfo::ByteOrder != QSysInfo::LittleEndian)
      qFromLittleEndian<float>(bytes + Pending, qsizetype(used / 4), bytes + Pending);
    // Pending is a multiple of 4: whole frames of whole values from offset 0.
    float* first = Buffer.data() + Pending / 4;
    // Only the very first value after Start is zeroed; the flag is cleared for every block after
    // it.
    if (ZeroFirst) *first = 0.0f;
    ZeroFirst = false;
    Pending += used;
    Frames += whole;
    values = first;
    frames = whole;
    return true;
  }
  Left = 0;
  Pending = Limit = Filled = 0;
  return false;
}

bool TSampleAreaReader::Next(std::vector<float>& values) {
  values.clear();
  const float* block = nullptr;
  qint64 frames = 0;
  if (!NextBlock(block, frames)) return false;
  // Copies the block, so unlike NextBlock the values stay valid after later calls.
  values.assign(block, block + frames * ChannelCount);
  return true;
}
