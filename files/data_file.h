#pragma once
// The intermediate data file: three text lines, each ended by CR LF, then raw
// 32-bit little-endian floats, frame after frame. The channel count lives in
// the extension (".aq2", ".aq4", ".aq8"; ".acq" is an old style, read only),
// the sample count follows from the file size.

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

class QIODevice;

// The folder of the data files, for this program run only (never stored).
QString GetDataDirectory();
void SetDataDirectory(const QString& directory);
// Makes the data directory when it is missing. Lines: what happened, for
// the start-up messages ("Data directory does no exist: ", then "Data
// directory created: " or "Failed to create data directory: " with the path).
struct TDataDirectoryCheck {
  bool Exists = false;
  QStringList Lines;
};
TDataDirectoryCheck EnsureDataDirectory();
// The data directory, the native separator and the name.
QString DataFilePath(const QString& name);
// "aq" and the channel count: "aq2", "aq4", "aq8" (no dot).
QString DataFileExt(int channelCount);
// Full path of the intermediate data file of a base name (trimmed) and a channel count.
QString IntermediateFileName(const QString& baseName, int channelCount);
// Why a base name typed by a person cannot name a file in the data directory
// (a separator, "." or "..", a control character, too long for one of the
// files named after it); empty for a plain name.
// Blanks around it do not count, as IntermediateFileName trims them.
QString BaseNameProblem(const QString& baseName);
// Comment lines 2 and 3 as a person types them; lines read from a file are kept whole.
inline constexpr int MaxCommentChars = 80;
// 8 for ".aq8", 2 for ".aq2", 4 for every other extension or none; letter case ignored.
int ChannelsFromFileExt(const QString& fileName);
// True for ".acq" files, whose channel count has to be asked.
bool IsOldStyleDataFile(const QString& fileName);

// The run description line "ZQR: dd-mm-yyyy hh:mm:ss/rec.time=%5.2f/smpl.frq=%8.3fHz"
// with the system's time and decimal separators. An invalid start means now.
// 59 characters for hours below 100 and rates below 10000 Hz.
QString FormatHeaderLine(const QDateTime& start, double hours, double rate);

// A header line as it is stored: Latin-1, characters outside it become "?".
// Control characters are left out: the reader drops them anyway, and a CR LF
// inside a line would end it early and shift the sample area.
QByteArray HeaderLineBytes(const QString& line);
// Exactly three header lines, each ended by CR LF; missing lines are empty.
QByteArray ThreeLineHeader(const QStringList& lines);

// Characters of a header line kept by ReadFileHeader; the bytes beyond are
// counted but not kept, so a file without any CR LF costs little memory,
// while any line a person or a script wrote is kept whole.
inline constexpr int MaxKeptHeaderLineChars = 1 << 20;

// Larger files are refused unread: a day of 8 channels at 300 Hz stays below 1 GB.
inline constexpr qint64 MaxDataFileBytes = qint64(16) << 30;

// Reads up to three CR LF-ended lines from the device's position and returns
// their byte count H; the device is left at the first byte after them. Bytes
// below 0x20 are dropped, the others read as Latin-1; an empty line becomes
// "-", every "&" is doubled. With fewer than three lines H is what was left
// of the file. The lines are appended to lines when given, and as they are
// stored (an empty line empty, "&" single) to stored. TError on a read error.
// chunkBytes is how much is peeked at a time (a small one lets a test cross
// chunks with little data).
inline constexpr qint64 HeaderChunkBytes = 64 * 1024;
qint64 ReadFileHeader(QIODevice& file, QStringList* lines = nullptr, QStringList* stored = nullptr,
                      qint64 chunkBytes = HeaderChunkBytes);

// Writes at most the first three lines from offset 0, each followed by CR LF,
// and returns the bytes written. Lines are written whole, whatever their length.
// TError with the system's message when the file cannot be written.
qint64 WriteFileHeader(QIODevice& file, const QStringList& lines);

// The file being recorded: created with its header at the start of a run,
// one write per data block, the header rewritten in place at the end.
class TDataFileWriter {
public:
  TDataFileWriter() = default;
  ~TDataFileWriter() { Close(); }
  TDataFileWriter(const TDataFileWriter&) = delete;
  TDataFileWriter& operator=(const TDataFileWriter&) = delete;

  // Creates path (or empties an existing file), writes the three header lines
  // and closes it again. TError with the system's message; a file whose header
  // could not be written whole is removed.
  void CreateWithHeader(const QString& path, const QStringList& lines);
  // Reopens the file for reading and writing, positioned at its end, directly
  // behind the header. TError with the system's message.
  void OpenForAppend();
  // Both steps, for callers that report them alike.
  void Create(const QString& path, const QStringList& lines);

  // Appends count values (already laid out frame by frame) with one unbuffered
  // write and returns the bytes written. On failure the file is cut back to
  // where the block began, so its frames stay whole, and TError carries the
  // system's message.
  qint64 AppendBlock(const float* values, int count);

  // Rewrites the three header lines at offset 0 and returns the bytes written.
  // The samples follow the header directly, so a header of another byte length
  // (a changed line, a rate field grown wider, a long line taken over from a
  // loaded file) is not written at all: TError, the file stays unchanged.
  qint64 RewriteHeader(const QStringList& lines);

  void Close();
  bool IsOpen() const { return File.isOpen(); }
  // False once the open file lost its name (deleted, its folder removed, replaced).
  bool StillAtPath() const;
  // Writes the open file's whole content again under its path, or under path
  // when given (making the folder when it is gone), and goes on appending
  // there: what a deletion during the run would have lost is kept. A file
  // that has taken the name meanwhile is never replaced. TError with the
  // system's message.
  void RestoreAtPath(const QString& path = QString());
  // The full path given to CreateWithHeader (or RestoreAtPath).
  const QString& FilePath() const { return Path; }
  // Bytes of the header written at creation.
  qint64 HeaderLength() const { return HeaderBytes; }
  // Sample bytes appended since OpenForAppend.
  qint64 SampleBytes() const { return AppendedBytes; }

private:
  QFile File;
  QString Path;
  qint64 HeaderBytes = 0;
  qint64 AppendedBytes = 0;
  QByteArray Block;  // little-endian copy, used on big-endian hosts only
};

// True for a line in the form FormatHeaderLine gives ("ZQR: .../rec.time=.../smpl.frq=...Hz").
bool IsRunDescriptionLine(const QString& line);

// Where the R = (S - H) mod 4 bytes that belong to no whole value sit.
enum class TStrayBytes {
  None,     // R = 0: the values start right after the header, never shifted
  AtStart,  // before the first value: reading starts at H + R - 4, that value reads 0.0
  AtEnd,    // after the last whole value: a file cut short, read from H
};

// Reads the samples of an intermediate data file. With R = 0 the sample area
// holds N = ((S - H) div 4) div C frames from H. Otherwise the alignment whose
// values look like measured volts wins (a tie keeps AtStart): stray bytes
// before the first value, or a cut inside the last one. Every whole frame is
// delivered, in blocks of 51200 bytes (read a few at a time); frames that
// straddle two blocks are joined, an incomplete frame at the end is left out.
//
//   TSampleAreaReader reader;
//   reader.Open(path);                  // size and header
//   reader.Start(channels);             // from the extension or the user
//   std::vector<float> values;
//   while (reader.Next(values)) ...     // values.size() / channels frames
class TSampleAreaReader {
public:
  static constexpr int BlockBytes = 51200;
  static constexpr int MaxChannels = 8;

  // Blocks of another size (at least 4 * MaxChannels bytes): small ones let
  // a test cross their boundaries with little data.
  explicit TSampleAreaReader(int blockBytes = BlockBytes)
      : Block(std::max(blockBytes, 4 * MaxChannels)) {}

  // Opens path for reading and reads its size and header. TError with the
  // system's message, or when path is no regular file of sane size.
  void Open(const QString& path);
  // The same on a random-access device the caller opened for reading and keeps
  // alive until Close (an in-memory image, a device that fails on purpose).
  void Open(QIODevice& device);
  void Close();
  bool IsOpen() const { return Device && Device->isOpen(); }

  const QString& Path() const { return FilePath; }
  qint64 FileSize() const { return Size; }
  qint64 HeaderLength() const { return Header; }
  const QStringList& HeaderLines() const { return Lines; }
  // The same lines as the file holds them (ReadFileHeader's stored).
  const QStringList& StoredHeaderLines() const { return StoredLines; }
  // (S - H) mod 4: bytes that form no whole value.
  int Remainder() const { return static_cast<int>((Size - Header) % 4); }
  TStrayBytes StrayBytes() const { return Stray; }
  // Reading starts one value early, replaced by 0.0.
  bool Resynced() const { return Stray == TStrayBytes::AtStart; }
  // Whole frames for a channel count.
  qint64 SampleCount(int channels) const;
  // Bytes of the sample area that no frame holds, at its start and at its end.
  qint64 IgnoredBytesAtStart() const { return Stray == TStrayBytes::AtStart ? Remainder() : 0; }
  qint64 IgnoredBytesAtEnd(int channels) const;
  // A sentence on the bytes ignored and where; empty when none are.
  QString IgnoredBytesText(int channels) const;

  // Moves to the first value for a channel count of 1 to MaxChannels (TError otherwise).
  void Start(int channels);
  // The next block's whole frames, values in channel order; false when no
  // frame is left. Reads no further than the size the file had when opened.
  // A file cut short while being read ends the frames early.
  // TError with the system's message on a read error.
  bool Next(std::vector<float>& values);
  // As Next, without a copy: values points at the block's frames inside the
  // reader, valid until the next call.
  bool NextBlock(const float*& values, qint64& frames);
  int Channels() const { return ChannelCount; }
  qint64 FramesRead() const { return Frames; }

private:
  void Reset();
  void ReadSizeAndHeader();
  void ChooseAlignment();
  qint64 ValuesFromFirst() const;

  QFile File;
  QIODevice* Device = nullptr;  // File, or the caller's device
  QString FilePath;
  QStringList Lines;
  QStringList StoredLines;
  qint64 Size = 0;
  qint64 Header = 0;
  TStrayBytes Stray = TStrayBytes::None;
  int ChannelCount = 0;
  qint64 Left = 0;  // bytes still to read
  bool ZeroFirst = false;
  qint64 Frames = 0;
  // The file's bytes as floats, so that whole frames are handed out in place.
  // A few blocks are read at once; a block is handed out as the whole frames
  // that end within it, a frame begun in it goes with the next one.
  static constexpr int ReadAheadBlocks = 4;
  const int Block;
  std::vector<float> Buffer;
  qint64 Pending = 0;  // byte offset of the first frame not yet handed out
  qint64 Limit = 0;    // bytes of the buffer counted into blocks so far
  qint64 Filled = 0;   // bytes read into the buffer
};
