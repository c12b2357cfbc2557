// The command line: the parser in process, and the program's --help,
// --version, bad usage and switches run for real.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <map>

#include "common/temp_dir.h"
#include "windows/identity.h"

namespace {
// Outcome of one program run. Status stays -1 when the run timed out or did not exit normally, so
// such a run never matches an expected exit code.
struct TRun {
  int Status = -1;
  QString Out, Err;
};

// Runs the built program with args and waits up to 30 s. On a time-out the program is killed and
// an empty TRun comes back, with no output.
TRun RunTavrin(const QStringList& args) {
  TRun run;
  QProcess tavrin;
  tavrin.start(TAVRIN_EXE, args);
  if (!tavrin.waitForFinished(30000)) {
    tavrin.kill();
    tavrin.waitForFinished();
    return run;
  }
  run.Out = QString::fromLocal8Bit(tavrin.readAllStandardOutput());
  run.Err = QString::fromLocal8Bit(tavrin.readAllStandardError());
  // exitCode means something only after a normal exit; after a crash Status stays -1.
  if (tavrin.exitStatus() == QProcess::NormalExit) run.Status = tavrin.exitCode();
  return run;
}
}  // namespace

// Every accepted form of each command must parse with an empty Error. With --help anywhere, Help
// wins over the command.
TEST(CommandLineTest, ParsesEachCommandWithItsOptions) {
  const struct {
    QStringList Args;
    TCommand Command;
  } cases[] = {
      {{}, TCommand::Window},
      {{"--data-dir", "/d", "--simulate", "s.ini"}, TCommand::Window},
      {{"--record", "r", "--hours", "1", "--comment2", "c"}, TCommand::Record},
      {{"--convert", "f.aq4", "--rate", "50", "--channels", "4"}, TCommand::Convert},
      {{"--devices", "--simulate", "s.ini"}, TCommand::Devices},
      {{"--export", "f.acq", "--format", "csv", "--out", "o", "--channels", "3", "--rate", "50"},
       TCommand::Export},
      {{"--help"}, TCommand::Help},
      {{"-h"}, TCommand::Help},
      {{"--record", "r", "--help"}, TCommand::Help},  // help wins over a command
      {{"--version"}, TCommand::Version},
  };
  for (const auto& c : cases) {
    const TCommandLine line = ParseCommandLine(c.Args);
    EXPECT_EQ(line.Command, c.Command) << c.Args.join(' ').toStdString();
    EXPECT_EQ(line.Error, "") << c.Args.join(' ').toStdString();
  }
}

TEST(CommandLineTest, HandsOnTheValuesAsGiven) {
  // Values stay as typed strings. "0,5" is not read as a number. An argument in the value position
  // of --comment3 is its value even when it starts with "--". --record=r1 gives the name through
  // the equals form.
  const TCommandLine line = ParseCommandLine(
      {"--record=r1", "--hours", "0,5", "--comment2", "two words", "--comment3", "--not-an-option",
       "--device", "COM3", "--rate", "", "--data-dir", "/d", "--yes", "--speed", "max"});
  ASSERT_EQ(line.Error, "");
  EXPECT_EQ(line.Name, "r1");
  EXPECT_EQ(line.Hours, "0,5");
  EXPECT_EQ(line.Comment2, "two words");
  EXPECT_EQ(line.Comment3, "--not-an-option");
  EXPECT_EQ(line.Device, "COM3");
  EXPECT_EQ(line.Rate, "");  // given empty: the command refuses it
  EXPECT_EQ(line.DataDir, "/d");
  EXPECT_EQ(line.Speed, "max");
  EXPECT_TRUE(line.Yes);
  EXPECT_FALSE(line.NoConvert);
  // Options that are not given stay unset rather than empty, unlike --rate, which was given as an
  // empty string.
  EXPECT_FALSE(line.Channels.has_value());
  EXPECT_FALSE(ParseCommandLine({"--record", "r"}).Device.has_value());

  const TCommandLine exported = ParseCommandLine(
      {"--export", "bean.aq4", "--format", "BDF", "--out", "/x", "--channels", "4"});
  ASSERT_EQ(exported.Error, "");
  EXPECT_EQ(exported.File, "bean.aq4");
  EXPECT_EQ(exported.Format, "BDF");
  EXPECT_EQ(exported.OutDir, "/x");
  EXPECT_EQ(exported.Channels, "4");
}

// Arguments starting with '/' go whole into Switches, in order, from any position, except where an
// option expects its value.
TEST(CommandLineTest, SwitchesPassAroundTheParserAsWholeArguments) {
  const struct {
    QStringList Args;
    QStringList Switches;
    QString Comment2;
  } cases[] = {
      {{"/TEST", "--devices", "/LOGMEAS=2", "/LOGCOMM="}, {"/TEST", "/LOGMEAS=2", "/LOGCOMM="}, ""},
      {{"--record", "r", "--hours", "1", "/TEST"}, {"/TEST"}, ""},
      // The value of an option stays its value.
      {{"--record", "r", "--hours", "1", "--comment2", "/TEST"}, {}, "/TEST"},
  };
  for (const auto& c : cases) {
    const TCommandLine line = ParseCommandLine(c.Args);
    EXPECT_EQ(line.Error, "") << c.Args.join(' ').toStdString();
    EXPECT_EQ(line.Switches, c.Switches) << c.Args.join(' ').toStdString();
    EXPECT_EQ(line.Comment2, c.Comment2) << c.Args.join(' ').toStdString();
  }
}

// Each error names the offending argument or the conflict. The second case shows that an unknown
// option is caught even after a complete, valid command.
TEST(CommandLineTest, BadUsageNamesTheOffendingArgument) {
  const struct {
    QStringList Args;
    const char* Error;
  } cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--record", "r", "--hours", "1", "--comment2", "c", "--bogus"}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"/TESTING"}, "unexpected argument '/TESTING'"},
      {{"--devices", "stray"}, "unexpected argument 'stray'"},
      {{"--record", "r", "--hours"}, "--hours needs a value"},
      {{"--devices", "--simulate"}, "--simulate needs a value"},
      {{"--record", "r", "--yes=1"}, "unexpected value after '--yes'"},
      {{"--convert", "f.aq4", "--data-dir", "y"},
       "--data-dir goes only with --record or the window"},
      {{"--devices", "--rate", "50"}, "--rate goes only with --record, --convert or --export"},
      {{"--yes"}, "--yes goes only with --record"},
      {{"--record", "r", "--convert", "f"},
       "give only one of --record, --convert, --devices, --recover, --verify and --export"},
      {{"--convert", "f", "--export", "f"},
       "give only one of --record, --convert, --devices, --recover, --verify and --export"},
      {{"--convert", "f", "--format", "edf"}, "--format goes only with --export"},
      {{"--record", "r", "--out", "d"}, "--out goes only with --export"},
      {{"--export", "f", "--format"}, "--format needs a value"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseCommandLine(c.Args).Error, c.Error) << c.Args.join(' ').toStdString();
}

// Runs the real program. Help must go to stdout, exit with 0 and leave stderr empty.
TEST(CommandLineTest, HelpListsEveryOptionSwitchAndExitStatus) {
  const TRun run = RunTavrin({"--help"});
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  EXPECT_EQ(run.Err, "");
  const QStringList lines = run.Out.split('\n');
  // Returns the first line whose trimmed text starts with the option, or an empty string, which
  // then fails the length check below.
  auto lineOf = [&lines](const QString& start) {
    for (const QString& line : lines)
      if (line.trimmed().startsWith(start)) return line;
    return QString();
  };
  // Each with its one line of help.
  for (const char* option : {"--record NAME",
                             "--hours H",
                             "--comment2 TEXT",
                             "--comment3 TEXT",
                             "--device demo|COMn",
                             "--rate HZ",
                             "--data-dir DIR",
                             "--simulate FILE",
                             "--yes",
                             "--no-convert",
                             "--speed N|max",
                             "--convert FILE",
                             "--channels N",
                             "--devices",
                             "--export FILE",
                             "--format edf|bdf|csv",
                             "--out DIR",
                             "-h, --help",
                             "--version",
                             "/TEST",
                             "/LOGMEAS=n",
                             "/LOGCOMM="}) {
    const QString line = lineOf(option);
    // Once blanks are collapsed, the line must be longer than its option by more than 10
    // characters, so each option carries its help on the same line. "--yes" has 5 characters, so
    // its line needs more than 15.
    EXPECT_GT(line.simplified().size(), QString(option).size() + 10) << option;
  }
  // Statuses are looked for only from the "Exit status:" heading on.
  const qsizetype exit = lines.indexOf("Exit status:");
  ASSERT_GE(exit, 0) << run.Out.toStdString();
  const QString statuses = lines.mid(exit).join('\n');
  // Each status is an indented line: two blanks, the code, two blanks, then its word.
  for (const char* status : {"\n  0  success", "\n  1  failure", "\n  2  bad usage"})
    EXPECT_TRUE(statuses.contains(status)) << status;
}

// Each usage line of --help lists every option its command takes and no
// other, and the option list keeps each help apart from its option's value.
TEST(CommandLineTest, UsageLinesListWhatEachCommandTakes) {
  const TRun run = RunTavrin({"--help"});
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  const QStringList lines = run.Out.split('\n');
  // Long option names, used to collect those written in a usage entry.
  const QRegularExpression optionName("--[a-z][a-z0-9-]*");
  // Usage entries, continuation lines joined, by their command.
  std::map<QString, QString> usage;
  QString entry;
  // Stores the joined entry under its first word when that word is an option, otherwise under the
  // empty key used for the window's usage. "tavrin --record NAME ..." goes under "--record".
  const auto keep = [&] {
    if (entry.isEmpty()) return;
    const QString rest = entry.section("tavrin ", 1).trimmed();
    usage[rest.startsWith("--") ? rest.section(' ', 0, 0) : QString()] = rest;
    entry.clear();
  };
  for (const QString& line : lines) {
    // Usage entries start with "Usage: " or "  or:  ". Lines indented three blanks continue the
    // current entry, and the first other line after an entry ends the block.
    if (line.startsWith("Usage: ") || line.startsWith("  or:  ")) {
      keep();
      entry = line;
    } else if (!entry.isEmpty() && line.startsWith("   ")) {
      entry += ' ' + line.trimmed();
    } else if (!entry.isEmpty()) {
      break;
    }
  }
  keep();
  // The option list: "--name VALUE" and two blanks before the help.
  std::map<QString, QString> value;  // by name; empty for a flag
  // Two blanks, then a short form or four blanks, the long name, an optional one-word value after
  // one blank, and the help after two or more blanks. Help set off by a single blank would be
  // taken as the value, and the rest of the line would not match.
  const QRegularExpression entryLine(
      "^  (?:-[a-z], |    )(--[a-z][a-z0-9-]*)(?: (\\S+))?(?:  +\\S.*)?$");
  const qsizetype options = lines.indexOf("Options:");
  ASSERT_GE(options, 0);
  // The option list runs to the first empty line after "Options:".
  for (qsizetype i = options + 1; i < lines.size() && !lines[i].isEmpty(); ++i) {
    if (lines[i].startsWith(QString(8, ' '))) continue;  // help carried on
    const QRegularExpressionMatch m = entryLine.match(lines[i]);
    ASSERT_TRUE(m.hasMatch()) << "help run into the option: " << lines[i].toStdString();
    value[m.captured(1)] = m.captured(2);
  }
  // Fails if the loop matched only a few entries, as would happen if the list's layout changed.
  ASSERT_GT(value.size(), 15u);

  // The shortest valid arguments for each command; the empty key is the window, run with no
  // command.
  const std::map<QString, QStringList> commands = {
      {"", {}},
      {"--record", {"--record", "r", "--hours", "1", "--comment2", "c"}},
      {"--convert", {"--convert", "f.aq4"}},
      {"--devices", {"--devices"}},
      {"--recover", {"--recover", "f.aq4"}},
      {"--verify", {"--verify", "f_run.json"}},
      {"--export", {"--export", "f.aq4", "--format", "csv"}},
  };
  for (const auto& [command, args] : commands) {
    SCOPED_TRACE(command.toStdString());
    ASSERT_TRUE(usage.count(command)) << "no usage line";
    QStringList listed;
    for (const QRegularExpressionMatch& m : optionName.globalMatch(usage.at(command)))
      listed << m.captured();
    // Each option is tried on the command, with a dummy value "1" when the list shows a value. It
    // must be on the usage line exactly when the parser accepts it.
    for (const auto& [name, shown] : value) {
      // Another command, or one that wins over every command.
      if (commands.count(name) || name == "--help" || name == "--version" || args.contains(name))
        continue;
      QStringList given = args;
      given << name;
      if (!shown.isEmpty()) given << "1";
      // Accepted means an empty Error. Flags get no "1", which they would refuse as an unexpected
      // value.
      const bool taken = ParseCommandLine(given).Error.isEmpty();
      EXPECT_EQ(listed.contains(name), taken) << name.toStdString();
      // Shown as the list shows it.
      if (taken && !shown.isEmpty()) {
        // The usage line must use the same value placeholder as the option list, e.g. "--hours H".
        EXPECT_TRUE(usage.at(command).contains(name + ' ' + shown)) << name.toStdString();
      }
    }
  }
  // The entry stored under --help must mention --version too.
  EXPECT_TRUE(usage.count("--help") && usage.at("--help").contains("--version"));
}

// Output must be exactly one line, starting with the name, " v", the version and a blank.
TEST(CommandLineTest, VersionPrintsTheProgramAndItsVersion) {
  const TRun run = RunTavrin({"--version"});
  ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
  EXPECT_EQ(run.Err, "");
  EXPECT_TRUE(run.Out.startsWith(ProgramName() + " v" + ProgramVersion() + " "))
      << run.Out.toStdString();
  EXPECT_EQ(run.Out.count('\n'), 1);
}

// Bad usage exits with 2, prints nothing to stdout, and on stderr names the argument and points to
// --help. The last case shows that a bad option wins over --version.
TEST(CommandLineTest, BadUsageExitsWithTwoAndPointsToHelp) {
  const struct {
    QStringList Args;
    const char* Named;
  } cases[] = {
      {{"--bogus"}, "'--bogus'"},
      {{"--help-me"}, "'--help-me'"},
      {{"--record", "r", "--hours", "1", "--comment2", "c", "--frobnicate"}, "'--frobnicate'"},
      {{"--devices", "--frobnicate"}, "'--frobnicate'"},
      {{"--convert", "f.aq4", "--yes"}, "--yes goes only with --record"},
      {{"/TEST", "--version", "--bogus"}, "'--bogus'"},
  };
  for (const auto& c : cases) {
    const TRun run = RunTavrin(c.Args);
    EXPECT_EQ(run.Status, 2) << c.Args.join(' ').toStdString();
    EXPECT_EQ(run.Out, "") << c.Args.join(' ').toStdString();
    EXPECT_TRUE(run.Err.contains(c.Named)) << run.Err.toStdString();
    EXPECT_TRUE(run.Err.contains("Try 'tavrin --help'")) << run.Err.toStdString();
  }
}

// Tests that run the program and need a temp dir for its files.
class CommandLineSwitchTest : public TTempDirTest {};

// Values the run could not use are bad usage, said in words, before anything
// is recorded: not a failed start, a run that never ends or a file named
// after an option.
TEST_F(CommandLineSwitchTest, BadValuesAreUsageErrorsThatSayWhy) {
  // A valid record command for the cases to alter. with() replaces one argument: index 1 is the
  // name, index 3 the hours value.
  const QStringList record{"--record", "v", "--hours", "0.0002", "--comment2", "c"};
  auto with = [&record](int at, const QString& value) {
    QStringList args = record;
    args[at] = value;
    return args;
  };
  const struct {
    QStringList Args;
    const char* Said;
  } cases[] = {
      {with(3, "0"), "Recording time \"0\" is zero or less"},
      {with(3, "-1"), "Recording time \"-1\" is zero or less"},
      {with(3, "24.5"), "Recording time \"24.5\" is too long, maximum is 24 hours"},
      {with(3, "1e-9"), "Recording time \"1e-9\" is too short to hold a sample at 100 Hz"},
      {with(1, ""), "--record needs a NAME"},
      {with(1, "  "), "--record needs a NAME"},
      {with(1, QString(240, 'n')), "The file name is too long: it may have at most"},
      {record + QStringList{"--device", ""}, "--device needs demo or a port"},
      {{"--record", "--yes", "--hours", "0.0002", "--comment2", "c"},
       "--record needs a value, not the option --yes"},
      {{"--record", "v", "--hours", "--comment2", "c"},
       "--hours needs a value, not the option --comment2"},
      {record + QStringList{"--speed", "1e-300"}, "Bad speed \"1e-300\" (0.01 to 10000"},
      {record + QStringList{"--speed", "1e9"}, "Bad speed \"1e9\""},
      {record + QStringList{"--resume-minutes", "-1"},
       "Bad wait \"-1\" for a lost device (0 to 1440 minutes)"},
      {record + QStringList{"--resume-minutes", "1441"}, "Bad wait \"1441\""},
      {record + QStringList{"--resume-minutes", "soon"}, "Bad wait \"soon\""},
      {{"--convert", ""}, "--convert needs a file"},
      {{"--recover", ""}, "--recover needs a file"},
      {{"--verify", ""}, "--verify needs a file"},
      {{"--export", "", "--format", "csv"}, "--export needs a file"},
      {record + QStringList{"--rate", "5"}, "Bad sample rate \"5\" (range is 10-300 Hz)"},
      {record + QStringList{"--status-port", "0"}, "Bad status port \"0\" (1 to 65535)"},
      {record + QStringList{"--status-port", "http"}, "Bad status port \"http\""},
      {record + QStringList{"--status-bind", "0.0.0.0"}, "--status-bind goes only with"},
      {record + QStringList{"--status-port", "8080", "--status-bind", "far.away"},
       "Bad status address \"far.away\""},
      {{"--convert", "f.aq4", "--status-port", "8080"}, "--status-port goes only with --record"},
      {{"--convert", "f.aq4", "--rate", "x"}, "Bad sample rate \"x\""},
      {{"--convert", "f.aq4", "--channels", "0"}, "--channels must be 1 to 8"},
      {{"--export", "f.aq4", "--format", "xyz"}, "Bad format \"xyz\" (edf, bdf or csv)"},
      {{"--export", "f.aq4"}, "--export needs --format edf, bdf or csv"},
      {{"--export", "f.aq4", "--format", "csv", "--channels", "9"}, "--channels must be 1 to 8"},
      {{"--export", "f.aq4", "--format", "edf", "--rate", "301"}, "Bad sample rate \"301\""},
  };
  for (const auto& c : cases) {
    // Record cases write into the temp dir, so the check below can see that nothing was created
    // there.
    const QStringList args =
        c.Args + (c.Args[0] == "--record" ? QStringList{"--data-dir", Dir.path()} : QStringList{});
    const TRun run = RunTavrin(args);
    EXPECT_EQ(run.Status, 2) << args.join(' ').toStdString();
    EXPECT_TRUE(run.Err.contains(c.Said)) << args.join(' ').toStdString() << "\n"
                                          << run.Err.toStdString();
    // Said as every usage error is: named for the program, pointing to --help.
    const QStringList lines = run.Err.split('\n');
    // The first line is prefixed "tavrin: ". lines.value(1) yields an empty string, rather than
    // failing, when stderr has a single line.
    EXPECT_TRUE(lines[0].startsWith("tavrin: ") && lines[0].contains(c.Said))
        << run.Err.toStdString();
    EXPECT_EQ(lines.value(1), "Try 'tavrin --help' for more information.") << run.Err.toStdString();
    // No file may appear in the temp dir, not even one named after a rejected value.
    const QStringList made = QDir(Dir.path()).entryList(QDir::Files);
    EXPECT_TRUE(made.isEmpty()) << args.join(' ').toStdString() << ": "
                                << made.join(' ').toStdString();
  }
}

// /TEST fills in the comment lines; /LOGMEAS=2 logs every block's details.
TEST_F(CommandLineSwitchTest, TestAndLogmeasWorkAsWholeArguments) {
  // Runs a short real recording for each case, then checks the comment lines in the header and the
  // detail lines in the log.
  const struct {
    QStringList Switches;
    bool Details;
  } cases[] = {
      {{"/TEST", "/LOGMEAS=2"}, true},
      {{"/TEST"}, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A fresh name for each case, so its files are not mixed with those of the run before.
    const QString name = QString("sw%1").arg(++n);
    const TRun run = RunTavrin(
        QStringList{"--record", name, "--hours", "0.0002", "--data-dir", Dir.path()} + c.Switches);
    ASSERT_EQ(run.Status, 0) << run.Err.toStdString();
    // The comment labels are looked for in the first 4096 bytes of the data file.
    const QByteArray header = ReadFile(PathOf(name + ".aq4")).left(4096);
    EXPECT_TRUE(header.contains("Comment 2")) << c.Switches.join(' ').toStdString();
    EXPECT_TRUE(header.contains("Comment 3")) << c.Switches.join(' ').toStdString();
    // The per-block detail line appears in the log only with /LOGMEAS=2.
    EXPECT_EQ(ReadFile(PathOf(name + "_log.txt")).contains("NewData - Data count so far="),
              c.Details)
        << c.Switches.join(' ').toStdString();
  }
}

// The manual page names every option the program knows, with its value.
TEST(CommandLineManPage, NamesEveryOptionOfTheHelp) {
  // Beside the test data folder, which need not exist: the path is cleaned, not resolved.
  QFile page(QDir::cleanPath(QStringLiteral(TAVRIN_TEST_DATA) + "/../../packaging/tavrin.1"));
  // The page is found relative to the test data folder.
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  // Backslashes are dropped, so roff escapes such as \-\- compare equal to a plain "--".
  const QString text = QString::fromUtf8(page.readAll()).remove(QStringLiteral("\\"));
  // Every long option named in the help text must appear somewhere in the page.
  const QRegularExpression option(QStringLiteral("--([a-z][a-z-]+)"));
  QStringList missing;
  for (auto it = option.globalMatch(HelpText()); it.hasNext();) {
    const QString name = it.next().captured(0);
    if (!text.contains(name)) missing << name;
  }
  EXPECT_TRUE(missing.isEmpty()) << missing.join(' ').toStdString();
  // --resume-minutes must be in the page, whatever the help text lists.
  EXPECT_TRUE(text.contains("--resume-minutes"));
}
