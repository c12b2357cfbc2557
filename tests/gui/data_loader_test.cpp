// The main window's data file loader, driven as a person would: the open
// dialog, the questions, the charts and the converter, with scripted dialogs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtEndian>

#include "app/kvmain.h"
#include "common/alarm_guard.h"
#include "common/main_window_fixture.h"
#include "display/channel_colors.h"
#include "display/channel_strips.h"
#include "display/detail_chart.h"
#include "display/stretch_window.h"
#include "doubles/scripted_dialogs.h"
#include "files/data_file.h"
#include "files/hour_converter.h"
#include "files/run_record.h"

namespace {

// Every load test expects the open dialog under this title.
const char* const OpenTitle = "Open existing primary data acquisition file";
// The loader takes the recording's rate from this first header line.
const QString Line1 = "ZQR: 05-07-2010 14:12:54/rec.time= 0.28/smpl.frq= 100.000Hz";

// Each float becomes 4 little-endian bytes. An empty vector gives an empty array without calling
// the conversion.
QByteArray LittleEndianBytes(const std::vector<float>& values) {
  QByteArray bytes(qsizetype(values.size()) * 4, Qt::Uninitialized);
  if (!values.empty())
    qToLittleEndian<float>(values.data(), qsizetype(values.size()), bytes.data());
  return bytes;
}

// Frame f, channel k -> f * 10 + k.
QByteArray FrameBytes(int frames, int channels) {
  std::vector<float> values;
  for (int f = 0; f < frames; ++f)
    for (int k = 0; k < channels; ++k) values.push_back(float(f * 10 + k));
  return LittleEndianBytes(values);
}

// Each line is stored in Latin-1 and ended with CR LF.
QByteArray HeaderBytes(const QStringList& lines) {
  QByteArray bytes;
  for (const QString& line : lines) bytes += line.toLatin1() + "\r\n";
  return bytes;
}

// The demo device, 4 channels.
class DataLoaderWindowTest : public TOpenMainWindowTest {
protected:
  // The recorder keeps the device's buffers. After a load, the charts may show another buffer set.
  TRecorder& Rec() { return *Window->Recorder; }
  // What the charts show: a loaded file's buffers, or the recorder's.
  const TRunBuffers& Shown() { return Window->pnCharts->Data(); }

  // The converter in its loader use, left with Cancel and a Yes to the question.
  void ExpectConverterCancelled() {
    // The scripted converter checks that the comment editors are shown, as in the loader use.
    Dialogs.ExpectModal("File Format Converter", [](QDialog& d) {
      auto& converter = dynamic_cast<TfrmConvert&>(d);
      EXPECT_TRUE(converter.pnEditComm->isVisibleTo(&converter));
      converter.bnClose->click();
      return int(QDialog::Rejected);
    });
    // The quit question comes because Cancel is pressed before converting.
    Dialogs.ExpectConfirm("Conversion not yet done. You want to quit anyway?", true);
  }
  // The converter with comments 2 and 3 typed (unless null), Convert and Close.
  void ExpectConverterConverts(const QString& comment2 = {}, const QString& comment3 = {}) {
    Dialogs.ExpectModal("File Format Converter", [=](QDialog& d) {
      auto& converter = dynamic_cast<TfrmConvert&>(d);
      if (!comment2.isNull()) converter.edComment2->setText(comment2);
      if (!comment3.isNull()) converter.edComment3->setText(comment3);
      converter.bnConvert->click();
      EXPECT_TRUE(converter.ConversionDone());
      converter.bnClose->click();
      return int(QDialog::Accepted);
    });
  }
  // The text of the last loading question shown.
  std::string LastConfirmation() const {
    // Only confirmations containing the loading question count, and the newest one is returned.
    for (auto it = Dialogs.Shown().rbegin(); it != Dialogs.Shown().rend(); ++it)
      if (it->Kind == TScriptedDialogs::TKind::Confirm && it->Text.contains("Continue loading"))
        return it->Text.toStdString();
    return {};
  }
  // The picture strip n shows.
  QImage Strip(int n) { return W().pnCharts->FindStripBox(n)->grab().toImage(); }
  static bool Shows(const QImage& image, QColor colour) {
    // Every pixel is checked, so this finds a colour anywhere on the strip.
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y).rgb() == colour.rgb()) return true;
    return false;
  }
  static QStringList HeaderOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    QStringList lines;
    // The header is read back through the program's own reader.
    ReadFileHeader(file, &lines);
    return lines;
  }
};

}  // namespace

TEST_F(DataLoaderWindowTest, FourChannelFileFillsTheWindowAndTheCharts) {
  const QStringList header = {Line1, QString(67, 'b'), QString(68, 'c')};
  // The three lines, each with its CR LF, add up to 200 bytes, the header size the question
  // reports.
  ASSERT_EQ(HeaderBytes(header).size(), 200);
  // 100000 frames of 4 floats is 1600000 bytes, which with the header makes the 1600200 the
  // question shows.
  const QString path = WriteFile("bean12.aq4", HeaderBytes(header) + FrameBytes(100000, 4));
  // The window starts far along so the test shows that loading resets it to 0..600.
  W().pnCharts->Window().Start = 3000;  // as a long run leaves it
  W().pnCharts->Window().End = 3600;

  Dialogs.ExpectOpenFile(OpenTitle, path);
  Dialogs.ExpectConfirm("Continue loading the file?", true);
  ExpectConverterCancelled();
  W().edFileAltBtn->click();

  EXPECT_EQ(Dialogs.LastOpenFile.Filter,
            "aq2 (2 channels) (*.aq2);;aq4 (4 channels) (*.aq4);;aq8 (8 channels) (*.aq8);;"
            "acq (old style 4/8 channels) (*.acq)");
  EXPECT_EQ(Dialogs.LastOpenFile.SelectedFilter, "aq4 (4 channels) (*.aq4)");
  EXPECT_EQ(Dialogs.LastOpenFile.Folder, GetDataDirectory());
  EXPECT_EQ(LastConfirmation(), ("File: " + path +
                                 "\rChannels: 4\rRecording time: 0.28 hours\r"
                                 "Samples per channel: 100000\rComment #1: " +
                                 Line1 +
                                 "\r \rBytes in file: 1600200\rBytes in header: 200\r \r"
                                 "Continue loading the file?")
                                    .toStdString());
  EXPECT_EQ(W().edFile->text(), "bean12");
  // 100000 samples at 100 Hz is 1000 s: 0.2778 hours, or 0:16:40.
  EXPECT_EQ(W().edRecTime->text(), "0.2778");
  EXPECT_EQ(W().edRecTimeHMS->text(), "0:16:40");
  EXPECT_EQ(W().edComment1->text(), Line1);
  EXPECT_EQ(W().edComment2->text(), header[1]);
  EXPECT_EQ(W().edComment3->text(), header[2]);
  EXPECT_EQ(W().spInfo->text(), "Read 100000 samples/chan");
  EXPECT_EQ(Shown().ChannelCount, 4);
  ASSERT_TRUE(W().LoadedData);
  EXPECT_EQ(W().LoadedData->RecSeconds, 1000);
  EXPECT_EQ(Shown().PointsRequested, 100000);
  EXPECT_EQ(Shown().PointsStored, 100000);
  // The channel vectors hold 100 entries beyond the 100000 samples.
  EXPECT_EQ(Shown().ChannelData[0].size(), 100100u);
  // Frame 99999 of channel 3 holds 99999 * 10 + 3 = 999993.
  EXPECT_EQ(Shown().ChannelData[3][99999], 999993.0f);
  EXPECT_EQ(Shown().TimeData[99999], 99999 * 0.01);
  EXPECT_EQ(W().pnCharts->Window().Start, 0);
  EXPECT_EQ(W().pnCharts->Window().End, 600);
  EXPECT_EQ(W().Chart1->DetailChannel(), 0);
  EXPECT_TRUE(W().Chart1->HasPoints());
  EXPECT_FALSE(W().pnCharts->FindStripBox(1)->CanvasStale);
  // Cancelled in the converter: the comments stay those of the file.
  EXPECT_EQ(W().edComment2->text(), header[1]);

  // The next dialog opens in that file's folder; Shift on the folder button opens it too.
  Keyboard.Shift = true;
  Dialogs.ExpectOpenFile(OpenTitle, "");
  W().edFileButton->click();
  EXPECT_EQ(Dialogs.LastOpenFile.Folder, Dir.path());
}

struct TOldStyleCase {
  // An empty optional means the channel question was cancelled.
  std::optional<QString> Answer;
  const char* Message;  // shown instead of loading; null: none
  int Channels;         // loaded; 0: the loader ends
};

TEST_F(DataLoaderWindowTest, OldStyleFileAsksForTheChannelCount) {
  const QString path =
      WriteFile("old.acq", HeaderBytes({"old", "style", "file"}) + FrameBytes(300, 8));
  const std::vector<TOldStyleCase> cases = {
      {"8", nullptr, 8},
      {" 2 ", nullptr, 2},
      {"abc", nullptr, 0},
      {"0", nullptr, 0},
      {"-3", nullptr, 0},
      {std::nullopt, nullptr, 0},
      {"9", "An old-style file can hold at most 8 channels.", 0},
  };
  for (const TOldStyleCase& c : cases) {
    // The answer, or "(cancelled)", labels each case's failures.
    const std::string what = c.Answer.value_or("(cancelled)").toStdString();
    W().edFile->setText("before");
    const TRunBuffers* shown = &Shown();
    Dialogs.ExpectOpenFile(OpenTitle, path);
    Dialogs.ExpectInput("Old style datafile\nEnter number of channels", c.Answer);
    if (c.Message) Dialogs.ExpectMessage(c.Message);
    if (c.Channels > 0) {
      Dialogs.ExpectConfirm("Continue loading the file?", true);
      ExpectConverterCancelled();
    }
    // The button's handler is called directly, with the same dialog sequence as a click.
    W().edFileAltBtnClick();
    EXPECT_TRUE(Dialogs.Done()) << what;
    // A refused or cancelled answer leaves the name field, the device's buffers and the shown
    // buffers as they were.
    if (c.Channels == 0) {
      EXPECT_EQ(W().edFile->text(), "before") << what;
      EXPECT_EQ(Rec().Buffers().ChannelCount, 4) << what;
      EXPECT_EQ(&Shown(), shown) << what;
      continue;
    }
    EXPECT_NE(LastConfirmation().find("\rChannels: " + std::to_string(c.Channels) + "\r"),
              std::string::npos)
        << what;
    EXPECT_EQ(Shown().ChannelCount, c.Channels) << what;
    // The 2400 floats are split by the count given. For example, 2 channels hold 1200 samples
    // each.
    EXPECT_EQ(Shown().PointsStored, 300 * 8 / c.Channels) << what;
    EXPECT_TRUE(W().pnCharts->FindStripBox(c.Channels)) << what;
    EXPECT_FALSE(W().pnCharts->FindStripBox(c.Channels + 1)) << what;
    if (c.Channels == 8) {
      // Read as 8 channels, frame 299 of channel 7 is 2997.
      EXPECT_EQ(Shown().ChannelData[7][299], 2997.0f);
    }
  }
}

TEST_F(DataLoaderWindowTest, OddSampleAreaIsResynchronisedAfterAMessage) {
  const QString path =
      WriteFile("odd.aq2", HeaderBytes({"a", "b", "c"}) + "\x11\x22" + FrameBytes(1000, 2));
  Dialogs.ExpectOpenFile(OpenTitle, path);
  Dialogs.ExpectConfirm("Continue loading the file?", true);
  Dialogs.ExpectMessage(
      "Bad file size, not an integer number of samples, rest=2.\r"
      "Data will be re-synched and set to 0 as necessary.");
  ExpectConverterCancelled();
  W().LoadDataFile();
  // The count is still 1000, but the data lands one slot later. Channel 0 starts with a filler 0,
  // channel 1 takes the file's first value, and channel 0's second sample is the file's second
  // value, 1.
  EXPECT_EQ(Shown().PointsStored, 1000);
  EXPECT_EQ(Shown().ChannelData[0][0], 0.0f);
  EXPECT_EQ(Shown().ChannelData[1][0], 0.0f);  // the file's first value
  EXPECT_EQ(Shown().ChannelData[0][1], 1.0f);
}

TEST_F(DataLoaderWindowTest, NoAtTheQuestionKeepsTheFieldsAndTheBuffers) {
  const QString path =
      WriteFile("kept.aq8", HeaderBytes({Line1, "kept 2", "kept 3"}) + FrameBytes(36000, 8));
  Dialogs.ExpectOpenFile(OpenTitle, path);
  Dialogs.ExpectConfirm("Continue loading the file?", false);
  W().LoadDataFile();
  EXPECT_EQ(W().edFile->text(), "kept");
  // 36000 frames at 100 Hz is 360 s, 0.1 hours. The fields show this although No was answered.
  EXPECT_EQ(W().edRecTime->text(), "0.1000");
  EXPECT_EQ(W().edRecTimeHMS->text(), "0:06:00");
  EXPECT_EQ(W().edComment2->text(), "kept 2");
  EXPECT_EQ(W().edComment3->text(), "kept 3");
  // After No, the recorder's buffers are untouched: nothing is stored and channel 8 stays empty.
  EXPECT_EQ(Rec().Buffers().PointsStored, 0);
  EXPECT_TRUE(Rec().Buffers().ChannelData[7].empty());

  // START then records the device's 4 channels under its own extension.
  W().edRecTime->setText("0.001");
  W().bnStartMeas->click();
  ASSERT_TRUE(Rec().IsRunning());
  EXPECT_EQ(Rec().Buffers().ChannelCount, 4);
  // The run uses the loaded name with the device's own 4-channel extension.
  EXPECT_EQ(Rec().DataFileName(), PathOf("data/kept.aq4"));
  EXPECT_TRUE(W().pnCharts->FindStripBox(4));
  EXPECT_FALSE(W().pnCharts->FindStripBox(5));
  // During the run the loader cannot start.
  EXPECT_FALSE(W().edFileAltBtn->isEnabled());
  // The loader is disabled while running, and this call must show no dialog.
  W().LoadDataFile();  // no dialog: the strict dialogs would fail the test
  W().bnStartMeas->click();
}

TEST_F(DataLoaderWindowTest, MissingAndUnreadableFiles) {
  // An empty answer from the open dialog counts as cancelled and changes nothing.
  Dialogs.ExpectOpenFile(OpenTitle, "");
  W().LoadDataFile();  // cancelled: nothing
  Dialogs.ExpectOpenFile(OpenTitle, PathOf("gone.aq4"));
  Dialogs.ExpectMessage("File does not exist: " + PathOf("gone.aq4"));
  W().LoadDataFile();
  // A pipe once hung the window, waiting for a writer.
  ASSERT_TRUE(QDir(Dir.path()).mkdir("folder.aq4"));
  // Opening a pipe waits for a writer, and the alarm guard ends the test if any of these files
  // makes the load hang.
  ASSERT_EQ(::mkfifo(QFile::encodeName(PathOf("fifo.aq4")).constData(), 0600), 0);
  // A link to /dev/zero would read without end. Like the folder and the pipe, it must be refused
  // before reading.
  ASSERT_TRUE(QFile::link("/dev/zero", PathOf("zero.aq4")));
  TAlarmGuard guard(30);
  for (const char* name : {"folder.aq4", "fifo.aq4", "zero.aq4"}) {
    Dialogs.ExpectOpenFile(OpenTitle, PathOf(name));
    Dialogs.ExpectMessage("is not a regular file");
    W().LoadDataFile();
  }
  EXPECT_EQ(Rec().Buffers().PointsStored, 0);
}

TEST_F(DataLoaderWindowTest, FilesWithoutSamples) {
  struct TCase {
    QByteArray Bytes;
    QStringList Comments;  // the window's comment fields afterwards
    QString ConverterLine3;
  };
  const std::vector<TCase> cases = {
      {"", {"", "", ""}, " "},
      {"one\r\ntwo\r\n", {"one", "two", ""}, " "},
      {"no line end at all", {"", "", ""}, " "},
      {"x\r\n\r\ny & z\r\n", {"x", "-", "y & z"}, "y & z"},
  };
  for (const TCase& c : cases) {
    const QString path = WriteFile("empty.aq4", c.Bytes);
    Dialogs.ExpectOpenFile(OpenTitle, path);
    Dialogs.ExpectConfirm("Samples per channel: 0\r", true);
    Dialogs.ExpectModal("File Format Converter", [&](QDialog& d) {
      auto& converter = dynamic_cast<TfrmConvert&>(d);
      EXPECT_EQ(converter.edComment3->text(), c.ConverterLine3);
      converter.bnClose->click();
      return int(QDialog::Rejected);
    });
    Dialogs.ExpectConfirm("Conversion not yet done", true);
    W().LoadDataFile();
    EXPECT_TRUE(Dialogs.Done());
    EXPECT_EQ(W().edComment1->text(), c.Comments[0]);
    EXPECT_EQ(W().edComment2->text(), c.Comments[1]);
    EXPECT_EQ(W().edComment3->text(), c.Comments[2]);
    EXPECT_EQ(Shown().PointsStored, 0);
    EXPECT_EQ(W().spInfo->text(), "Read 0 samples/chan");
  }
}

// Comments edited in the converter head every hour-based file and come back
// to the window; an "&" stays single all the way.
TEST_F(DataLoaderWindowTest, ConverterRoundTripWithEditedComments) {
  // Answering No to the rate question reads the 54000 frames at 10 Hz: 5400 s, 1.5 hours, which
  // makes two hour files.
  Rec().SetSampleRate(10);  // 1.5 hours in 54000 frames: two hour files per channel
  const QString path =
      WriteFile("trip.aq4", HeaderBytes({Line1, "plant 1 & 2", "old 3"}) + FrameBytes(54000, 4));
  Dialogs.ExpectOpenFile(OpenTitle, path);
  Dialogs.ExpectConfirm("This file was recorded at 100 Hz; the program is set to 10 Hz.", false);
  Dialogs.ExpectConfirm("Recording time: 1.50 hours", true);
  Dialogs.ExpectModal("File Format Converter", [](QDialog& d) {
    auto& converter = dynamic_cast<TfrmConvert&>(d);
    EXPECT_EQ(converter.edComment2->text(), "plant 1 & 2");
    converter.edComment3->setText("edited & three");
    converter.bnConvert->click();
    converter.bnClose->click();
    return int(QDialog::Accepted);
  });
  W().LoadDataFile();
  EXPECT_EQ(W().edComment2->text(), "plant 1 & 2");
  EXPECT_EQ(W().edComment3->text(), "edited & three");
  for (int c = 0; c < 4; ++c)
    for (int hour = 1; hour <= 2; ++hour) {
      const QString hourFile = HourFileName(path, c, hour);
      const QByteArray bytes = ReadFile(hourFile);
      EXPECT_TRUE(bytes.startsWith(HeaderBytes({Line1, "plant 1 & 2", "edited & three"})))
          << hourFile.toStdString();
    }
  // 1.5 hours needs no third hour file.
  EXPECT_FALSE(QFileInfo::exists(HourFileName(path, 0, 3)));
}

// A recording made by the program, loaded and converted again, gives the same
// hour-based files as the conversion right after the run, also with an empty
// comment line (shown as "-"); comments edited then change them, and the run
// record follows, so that its checksums still hold.
TEST_F(DataLoaderWindowTest, ReconvertingARecordingGivesTheSameHourFiles) {
  const struct {
    const char* Name;
    const char* Comment3;  // at the run
    const char* Shown;     // in the converter
    QString Typed;         // there; null: left as shown
  } cases[] = {
      {"again", "second cage", "second cage", {}},
      {"empty", "", "-", {}},
      {"edited", "", "-", "typed later"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    W().edFile->setText(c.Name);
    // 0.01 hours at 100 Hz gives 3600 samples per channel, the count the loading question then
    // reports.
    W().edRecTime->setText("0.01");
    W().edComment2->setText("Myzus persicae, plant 7");
    W().edComment3->setText(c.Comment3);
    W().bnStartMeas->click();
    ASSERT_TRUE(Rec().IsRunning());
    Dialogs.ExpectModal("File Format Converter", [](QDialog& d) {
      d.findChild<QPushButton*>("bnClose")->click();
      return int(QDialog::Rejected);
    });
    // The demo device runs until the recording ends, and then the converter shown after the run is
    // closed without converting.
    TickDemo(1000);
    ASSERT_FALSE(Rec().IsRunning());
    const QString recording = PathOf(QString("data/%1.aq4").arg(c.Name));
    const QString recordPath = RunRecordPath(recording);
    QStringList names;
    for (int k = 0; k < 4; ++k) names << QFileInfo(HourFileName(recording, k, 1)).fileName();
    const QString first = QString("first-%1/").arg(c.Name);
    ASSERT_TRUE(QDir(Dir.path()).mkdir(first));
    // The hour files from the run are copied aside before reconverting overwrites them.
    for (const QString& name : names)
      ASSERT_TRUE(QFile::copy(PathOf("data/" + name), PathOf(first + name)));

    Dialogs.ExpectOpenFile(OpenTitle, recording);
    Dialogs.ExpectConfirm("Samples per channel: 3600\r", true);
    Dialogs.ExpectModal("File Format Converter", [&](QDialog& d) {
      auto& converter = dynamic_cast<TfrmConvert&>(d);
      EXPECT_EQ(converter.edComment3->text(), c.Shown);
      if (!c.Typed.isNull()) converter.edComment3->setText(c.Typed);
      converter.bnConvert->click();
      EXPECT_TRUE(converter.ConversionDone());
      converter.bnClose->click();
      return int(QDialog::Accepted);
    });
    W().edFileAltBtn->click();
    EXPECT_EQ(Shown().PointsStored, 3600);
    // The run's files carry the comment typed at the run, and the new files carry the one left or
    // typed in the converter.
    const QByteArray runHeader =
        ThreeLineHeader({HeaderOf(recording)[0], "Myzus persicae, plant 7", c.Comment3});
    const QByteArray newHeader = ThreeLineHeader({HeaderOf(recording)[0], "Myzus persicae, plant 7",
                                                  c.Typed.isNull() ? c.Comment3 : c.Typed});
    for (const QString& name : names) {
      const QByteArray before = ReadFile(PathOf(first + name));
      ASSERT_TRUE(before.startsWith(runHeader)) << name.toStdString();
      // Each hour file is its header plus 3600 four-byte samples.
      EXPECT_EQ(before.size(), runHeader.size() + 3600 * 4);
      // Past the header the bytes must match exactly, so only the comment lines may differ.
      EXPECT_EQ(ReadFile(PathOf("data/" + name)), newHeader + before.mid(runHeader.size()))
          << name.toStdString();
    }
    // The run record is checked against the rewritten files and must report no problem.
    const QStringList problems = VerifyRunFiles(recordPath, LoadRunRecord(recordPath));
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
    EXPECT_EQ(W().edComment2->text(), "Myzus persicae, plant 7");
    EXPECT_EQ(W().edComment3->text(), c.Typed.isNull() ? c.Shown : c.Typed);
  }
}

// Typing is held to 80 characters; a longer line a file holds is kept whole.
TEST_F(DataLoaderWindowTest, LongCommentLinesOfAFileAreKeptWhole) {
  // Both lines are longer than the 80 characters that can be typed.
  const QString two(120, 'b'), three(90, 'c');
  const QString path = WriteFile("long.aq2", HeaderBytes({"a", two, three}) + FrameBytes(100, 2));
  Dialogs.ExpectOpenFile(OpenTitle, path);
  Dialogs.ExpectConfirm("Continue loading the file?", true);
  ExpectConverterCancelled();
  W().LoadDataFile();
  EXPECT_EQ(W().edComment2->text(), two);
  EXPECT_EQ(W().edComment3->text(), three);
}

// A file recorded at another rate than the window's is read at the rate the
// user picks: the file's when asked, else the window's.
TEST_F(DataLoaderWindowTest, AFileOfAnotherRateAsksWhichRateToUse) {
  const QString line1 = "ZQR: 05-07-2010 14:12:54/rec.time= 0.28/smpl.frq= 299.870Hz";
  const QString path =
      WriteFile("fast.aq4", HeaderBytes({line1, "b", "c"}) + FrameBytes(108000, 4));
  // Both answers to the rate question are tried on the same file.
  for (const bool fileRate : {true, false}) {
    SCOPED_TRACE(fileRate);
    Dialogs.ExpectOpenFile(OpenTitle, path);
    // The file's 299.870 Hz is shown rounded to 300.
    Dialogs.ExpectConfirm("This file was recorded at 300 Hz; the program is set to 100 Hz.",
                          fileRate);
    Dialogs.ExpectConfirm(fileRate ? "Recording time: 0.10 hours" : "Recording time: 0.30 hours",
                          true);
    ExpectConverterCancelled();
    W().edFileAltBtn->click();
    EXPECT_TRUE(Dialogs.Done());
    // Read at the file's rate, the last time is 107999 / 300 = 359.9967 s. Read at the window's
    // 100 Hz, it is 107999 / 100 = 1079.99 s.
    EXPECT_NEAR(Shown().TimeData[size_t(Shown().PointsStored - 1)], fileRate ? 359.9967 : 1079.99,
                0.01);
  }
}

// A loaded file is shown from buffers of its own: what the recorder holds (the
// last run, its marks, the device's channel count) stays as it was, the file
// shows none of that run's marks, the inspect window reads the file, and START
// records and shows the device's channels.
TEST_F(DataLoaderWindowTest, ALoadedFileLeavesTheRecorderAloneAndTheNextRunShowsTheDevice) {
  W().edFile->setText("marked");
  W().edComment2->setText("a run with a mark");
  W().bnStartMeas->click();
  ASSERT_TRUE(Rec().IsRunning());
  // A few demo ticks store samples before the mark is placed.
  TickDemo(8);
  Dialogs.ExpectInput("Text of the mark", QString("seen"));
  W().bnMark->click();
  Dialogs.ExpectModal("File Format Converter", [](QDialog& d) {
    d.findChild<QPushButton*>("bnClose")->click();
    return int(QDialog::Rejected);
  });
  TickDemo(1000);
  ASSERT_FALSE(Rec().IsRunning());
  ASSERT_EQ(Rec().Buffers().MarkTimes.size(), 1u);
  EXPECT_TRUE(Shows(Strip(1), Qt::blue)) << "the run's mark on its strip";
  // A copy of the recorder's buffers is kept to compare after the load.
  const TRunBuffers run = Rec().Buffers();

  // Two channels of 0.5 V for 10 s, while the demo device has four.
  const QString path = WriteFile(
      "two.aq2", HeaderBytes({"a", "b", "c"}) + LittleEndianBytes(std::vector<float>(2000, 0.5f)));
  Dialogs.ExpectOpenFile(OpenTitle, path);
  Dialogs.ExpectConfirm("Continue loading the file?", true);
  ExpectConverterCancelled();
  W().LoadDataFile();
  ASSERT_TRUE(Dialogs.Done());
  // The recorder keeps its run whole: count, samples and the mark.
  EXPECT_EQ(Rec().Buffers().ChannelCount, 4);
  EXPECT_EQ(Rec().Buffers().PointsRequested, run.PointsRequested);
  EXPECT_EQ(Rec().Buffers().PointsStored, run.PointsStored);
  EXPECT_EQ(Rec().Buffers().TimeData, run.TimeData);
  for (size_t c = 0; c < TRunBuffers::MaxChannels; ++c)
    EXPECT_EQ(Rec().Buffers().ChannelData[c], run.ChannelData[c]) << c;
  EXPECT_EQ(Rec().Buffers().MarkTimes.size(), 1u);
  // The charts show the file's two strips, not the device's four.
  EXPECT_TRUE(W().pnCharts->FindStripBox(2));
  EXPECT_FALSE(W().pnCharts->FindStripBox(3));
  EXPECT_FALSE(Shows(Strip(1), Qt::blue)) << "the run's mark on the file";
  EXPECT_TRUE(Shows(Strip(1), ChannelColors[0]));

  W().bnInspect->click();
  const QList<TfrmInspect*> inspect = W().findChildren<TfrmInspect*>();
  ASSERT_EQ(inspect.size(), 1);
  const TInspectPoints& points = inspect[0]->Points();
  // The inspect window reads the loaded file's 1000 samples, all 0.5.
  ASSERT_EQ(points.Count(), 1000);
  for (double v : points.Y) ASSERT_EQ(v, 0.5);
  delete inspect[0];

  W().edRecTime->setText("0.001");
  W().bnStartMeas->click();
  ASSERT_TRUE(Rec().IsRunning());
  EXPECT_EQ(Rec().Buffers().ChannelCount, 4);
  // The next run takes the loaded file's name with the device's 4-channel extension.
  EXPECT_EQ(Rec().DataFileName(), PathOf("data/two.aq4"));
  EXPECT_TRUE(W().pnCharts->FindStripBox(4));
  EXPECT_FALSE(W().pnCharts->FindStripBox(5));
  TickDemo(4);
  // A few ticks draw the run's fourth channel on the fourth strip.
  EXPECT_TRUE(Shows(Strip(4), ChannelColors[3])) << "the run's fourth channel";
  Dialogs.ExpectConfirm("Measurement aborted by user", false);
  W().bnStartMeas->click();
  ASSERT_FALSE(Rec().IsRunning());
}
