// What a person types or a script passes is checked where it comes in: times
// and rates without group separators, plain file names, comment lengths,
// whole-argument switches, readable files, the channel count of a device.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>

#include "acq/options.h"
#include "acq/simulated_devices.h"
#include "app/command_line.h"
#include "app/headless.h"
#include "app/recorder.h"
#include "common/alarm_guard.h"
#include "common/recorder_fixture.h"
#include "common/temp_dir.h"
#include "files/data_file.h"
#include "platform/console_dialogs.h"

namespace {
// Tests that run the headless commands into a temporary directory. TearDown puts back the default
// locale and the data directory saved at construction, clears the simulated devices and removes
// the default options file. A test's locale change, simulation file or options file therefore does
// not reach the next test.
class HeadlessInputTest : public TTempDirTest {
protected:
  TConsoleDialogs Console;
  TSeamOverride<TDialogs> DialogsOverride{&TSeamSet::Dialogs, Console};
  QString SavedDirectory = GetDataDirectory();
  // A default-constructed QLocale copies the locale that is the default at construction, and
  // TearDown reinstates it after the tests call setDefault.
  QLocale SavedLocale;

  void TearDown() override {
    QLocale::setDefault(SavedLocale);
    ResetSimulatedDevices();
    SetDataDirectory(SavedDirectory);
    QFile::remove(TOptions::DefaultFileName());
  }
  // Every run gets --data-dir appended, so its files land in the temporary directory that Files()
  // lists.
  int Run(QStringList args) { return RunHeadless(args << "--data-dir" << Dir.path()); }
  // Only regular files, sorted by name, so the test's expected lists compare in a fixed order.
  QStringList Files() const { return QDir(Dir.path()).entryList(QDir::Files, QDir::Name); }
};

using RecorderInputTest = TManualRecorderTest;
}  // namespace

// A value of 0 in Hours means the text is refused. Under German settings "." is the group
// separator, so "0.010" and "1.000" would read as 10 and 1000 if group separators were allowed;
// both must be refused. The same holds for "0,010" under the C locale, and for nan and inf.
TEST_F(RecorderInputTest, RecordingTimeTakesNoGroupSeparator) {
  const struct {
    QLocale Locale;
    const char* Text;
    double Hours;  // 0: refused
  } cases[] = {
      {QLocale(QLocale::German, QLocale::Germany), "0,01", 0.01},
      {QLocale(QLocale::German, QLocale::Germany), "0.010", 0},  // once 10 hours
      {QLocale(QLocale::German, QLocale::Germany), "1.000", 0},  // once 1000 hours
      {QLocale::c(), "0.01", 0.01},
      {QLocale::c(), "0,010", 0},  // once 10 hours
      {QLocale::c(), "nan", 0},
      {QLocale::c(), "inf", 0},
  };
  for (const auto& c : cases) {
    // The locale is set before the request is handed over, since each case's expected hours depend
    // on the locale in effect.
    QLocale::setDefault(c.Locale);
    View.RecTime = c.Text;
    Recorder->SetRequest(View.Request());
    EXPECT_EQ(Recorder->RecTimeHours(), c.Hours) << c.Locale.name().toStdString() << " " << c.Text;
  }
}

// Each name here has a path part, is "..", or holds a tab. Each must fail validation with a
// message containing "give a plain name", and the data directory must stay empty.
TEST_F(RecorderInputTest, FileNameMustBeAPlainName) {
  for (const char* name : {"../x", "a/b", "..", "a\tb"}) {
    View.File = name;
    Dialogs.ExpectMessage("give a plain name");
    Recorder->SetRequest(View.Request());
    EXPECT_FALSE(Recorder->ValidateSetup()) << name;
  }
  EXPECT_TRUE(QDir(Dir.path()).entryList(QDir::Files).isEmpty());
}

// A switch counts only as a whole argument. "/TEST" or "/LOGCOMM=" inside or as the value of
// --data-dir or --simulate sets nothing, while the same text standing alone does. In the last case
// "/LOGMEAS=a" is seen as given but leaves LogLevel at 0, and the lower-case "/test" does not set
// Test.
TEST(Switches, AreWholeArgumentsNeverPartsOfPaths) {
  const struct {
    QStringList Arguments;
    bool Test;
    bool LogMeasGiven;
    int LogLevel;
    bool CommLog;
  } cases[] = {
      {{"tavrin", "--data-dir", "/tmp/x/TESTdata"}, false, false, 0, false},
      {{"tavrin", "--data-dir", "/TEST"}, false, false, 0, false},
      {{"tavrin", "--simulate", "/x/LOGMEAS=2 y"}, false, false, 0, false},
      {{"tavrin", "--data-dir", "/x/LOGCOMM=/d"}, false, false, 0, false},
      {{"tavrin", "/TEST", "/LOGMEAS=2", "/LOGCOMM="}, true, true, 2, true},
      {{"tavrin", "/LOGMEAS=a", "/test"}, false, true, 0, false},
  };
  for (const auto& c : cases) {
    const std::string what = c.Arguments.join(' ').toStdString();
    const TSwitchValues values = SwitchesOfArguments(c.Arguments);
    EXPECT_EQ(values.Test, c.Test) << what;
    EXPECT_EQ(values.LogMeasGiven, c.LogMeasGiven) << what;
    EXPECT_EQ(values.LogLevel, c.LogLevel) << what;
    EXPECT_EQ(values.CommLog, c.CommLog) << what;
  }
}

// Every case must end with status 2 (bad usage) and create no file. The cases are non-numeric or
// group-separated hours and rates, names with path parts, and comment lines of 81 characters.
// Under US English "1,000" is refused even though "," is the group separator there.
TEST_F(HeadlessInputTest, BadValuesAreRefusedAsBadUsage) {
  const QString longLine(81, 'c');
  const struct {
    QLocale Locale;
    QStringList Args;
  } cases[] = {
      {QLocale::c(), {"--record", "r", "--hours", "nan", "--comment2", "c"}},
      {QLocale::c(), {"--record", "r", "--hours", "inf", "--comment2", "c"}},
      {QLocale::c(), {"--record", "r", "--hours", "0,010", "--comment2", "c"}},
      {QLocale(QLocale::English, QLocale::UnitedStates),
       {"--record", "r", "--hours", "1,000", "--comment2", "c"}},
      {QLocale::c(), {"--record", "r", "--hours", "0.01", "--comment2", "c", "--rate", "nan"}},
      {QLocale::c(), {"--record", "r", "--hours", "0.01", "--comment2", "c", "--rate", "1,00"}},
      {QLocale::c(), {"--record", "../r", "--hours", "0.01", "--comment2", "c"}},
      {QLocale::c(), {"--record", "a/b", "--hours", "0.01", "--comment2", "c"}},
      {QLocale::c(), {"--record", "..", "--hours", "0.01", "--comment2", "c"}},
      {QLocale::c(), {"--record", "r", "--hours", "0.01", "--comment2", longLine}},
      {QLocale::c(),
       {"--record", "r", "--hours", "0.01", "--comment2", "c", "--comment3", longLine}},
  };
  for (const auto& c : cases) {
    QLocale::setDefault(c.Locale);
    EXPECT_EQ(Run(c.Args), 2) << c.Args.join(' ').toStdString();
  }
  EXPECT_TRUE(Files().isEmpty());
  // The "../r" case must not have written a file one directory above the data directory.
  EXPECT_FALSE(QFile::exists(QDir(Dir.path()).filePath("../r.aq4")));
}

// Under German settings "0.010" once started a 10-hour run.
TEST_F(HeadlessInputTest, PointedHoursMeanTheSameUnderEverySetting) {
  // With the German default, "0.010" must still mean 0.01 h, which is 36 s. The header writes it
  // back with the locale's decimal comma, "0,01".
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  ASSERT_EQ(Run({"--record", "g1", "--hours", "0.010", "--comment2", "c", "--speed", "max"}), 0);
  QFile data(QDir(Dir.path()).filePath("g1.aq4"));
  ASSERT_TRUE(data.open(QIODevice::ReadOnly));
  QStringList lines;
  const qint64 header = ReadFileHeader(data, &lines);
  EXPECT_TRUE(lines.value(0).contains("rec.time= 0,01/")) << lines.value(0).toStdString();
  // Data bytes ÷ 4 bytes a value ÷ 4 channels gives 3600 scans, 36 s at 100 Hz.
  EXPECT_EQ((data.size() - header) / 4 / 4, 3600);
}

TEST_F(HeadlessInputTest, ConvertingNothingOrAPipeFails) {
  TAlarmGuard guard(30);
  QByteArray printable(3000, 'x');
  const QString empty = WriteFile("empty.aq4", "");
  const QString random = WriteFile("random.aq4", printable);
  const QString headerOnly = WriteFile("header.aq4", "a\r\nb\r\nc\r\n");
  // A named pipe: opening it for reading would wait for a writer, so converting it must fail with
  // status 1 instead.
  ASSERT_EQ(::mkfifo(QFile::encodeName(PathOf("fifo.aq4")).constData(), 0600), 0);
  // An empty file, 3000 'x' bytes, a three-line header with no samples, and the pipe each give
  // status 1. No hour file is written for the empty or header-only input.
  for (const QString& path : {empty, random, headerOnly, PathOf("fifo.aq4")})
    EXPECT_EQ(RunHeadless({"--convert", path}), 1) << path.toStdString();
  EXPECT_FALSE(QFile::exists(PathOf("empty-ch1.D01")));
  EXPECT_FALSE(QFile::exists(PathOf("header-ch1.D01")));
  // A pipe as the simulation file is named, not waited on.
  EXPECT_EQ(RunHeadless({"--devices", "--simulate", PathOf("fifo.aq4")}), 0);
}

// The model's channel count from the options, whichever device is listed first.
TEST_F(HeadlessInputTest, ADeviceRecordsTheChannelsItsOptionsGive) {
  // The options file sets the DI-148 to 2 channels before any run.
  QFile options(TOptions::DefaultFileName());
  ASSERT_TRUE(options.open(QIODevice::WriteOnly));
  options.write("[Options]\nNumChan_DI148=2\n");
  options.close();
  // The DI-148 is listed first in one simulation file and second in the other, and it is recorded
  // from either way. The ".aq2" data file shows that the 2 channels from the options were used.
  const struct {
    const char* Sim;
    const char* Port;
  } cases[] = {
      {"[COM3]\nModel=DI-148\n[COM4]\nModel=DI-158\n", "COM3"},
      {"[COM3]\nModel=DI-158\n[COM4]\nModel=DI-148\n", "COM4"},
  };
  int run = 0;
  for (const auto& c : cases) {
    const QString name = QStringLiteral("d%1").arg(++run);
    const QString sim = WriteFile(name + ".ini", c.Sim);
    EXPECT_EQ(Run({"--record", name, "--hours", "0.0002", "--comment2", "c", "--device", c.Port,
                   "--simulate", sim, "--speed", "max"}),
              0)
        << c.Port;
    EXPECT_TRUE(QFile::exists(PathOf(name + ".aq2")))
        << c.Port << ": " << Files().join(' ').toStdString();
    // The simulated devices are cleared before the next case loads its own simulation file.
    ResetSimulatedDevices();
  }
}
