/*
 * Turns the program's arguments into a TCommandLine: the chosen command, its option values and the
 * slash switches, or a single error text. It works in passes: slash switches are set aside, an
 * option value that looks like another option is caught, QCommandLineParser does the main parse,
 * and the option table then checks which options go with the chosen command. OptionTable drives
 * the parser setup, the value-as-option check, the command check and the help columns, so an
 * option added there reaches all four. The rest builds the usage, version and help texts and the
 * usage-error exit.
 */
#include "app/command_line.h"

#include <QCommandLineParser>
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "windows/identity.h"

namespace {
// The commands an option goes with, as bits.
enum : unsigned {
  // One bit per command, so an option's Commands field can name several: InAll, 127, is
  // 1+2+4+8+16+32+64, all seven.
  InWindow = 1,
  InRecord = 2,
  InConvert = 4,
  InDevices = 8,
  InRecover = 16,
  InVerify = 32,
  InExport = 64,
  InAll = 127
};

// One row per option; Value names the value in the help text and also makes the parser expect one.
struct TOptionInfo {
  const char* Name;
  const char* Short;  // nullptr: none
  const char* Value;  // nullptr: a flag
  unsigned Commands;
  const char* Help;
};

// In the order of the help text.
constexpr TOptionInfo OptionTable[] = {
    {"record", nullptr, "NAME", InRecord, "record into NAME.aq2/.aq4/.aq8 in the data folder"},
    {"hours", nullptr, "H", InRecord, "recording time in hours, above 0 and at most 24"},
    {"comment2", nullptr, "TEXT", InRecord, "comment line 2 of the file header (or /TEST)"},
    {"comment3", nullptr, "TEXT", InRecord, "comment line 3 of the file header"},
    {"device", nullptr, "demo|COMn", InRecord, "the demo device (default) or the one on port COMn"},
    {"rate", nullptr, "HZ", InRecord | InConvert | InExport,
     "sample rate per channel, 10-300 Hz (default: 100 for --record, the rate a stored file was "
     "recorded at)"},
    {"data-dir", nullptr, "DIR", InRecord | InWindow, "data folder for this program run"},
    {"simulate", nullptr, "FILE", InRecord | InDevices | InWindow,
     "read simulated devices from the ini file FILE"},
    {"yes", nullptr, nullptr, InRecord, "answer Yes to the overwrite and disk space questions"},
    {"no-convert", nullptr, nullptr, InRecord,
     "do not convert a stopped run into hour-based files"},
    {"speed", nullptr, "N|max", InRecord,
     "demo or simulated device: N (0.01-10000) times real time, or at once"},
    {"status-port", nullptr, "N", InRecord,
     "serve a read-only status page of the run on port N (127.0.0.1 unless --status-bind)"},
    {"status-bind", nullptr, "ADDRESS", InRecord,
     "listen on ADDRESS instead; the page then needs the token printed at the start"},
    {"resume-minutes", nullptr, "N", InRecord,
     "wait up to N minutes (0-1440) for a lost device to come back, then go on with the run; 0 "
     "ends the run at once (default: the settings file's)"},
    {"convert", nullptr, "FILE", InConvert, "cut the intermediate file FILE into hour-based files"},
    {"channels", nullptr, "N", InConvert | InExport,
     "channel count (1-8) of an old-style .acq file"},
    {"devices", nullptr, nullptr, InDevices, "run device detection and print its report"},
    {"recover", nullptr, "FILE", InRecover,
     "finish the recording FILE whose run never ended (crash, kill, power loss)"},
    {"verify", nullptr, "RECORD", InVerify,
     "check the files listed in the run record RECORD (NAME_run.json) against their checksums"},
    {"export", nullptr, "FILE", InExport,
     "export the recording FILE for other programs, with its marks and gaps"},
    {"format", nullptr, "edf|bdf|csv", InExport,
     "EDF+ (16-bit), BDF+ (24-bit) or time;volts text per channel and hour"},
    {"out", nullptr, "DIR", InExport, "folder for the exported files (default: the recording's)"},
    {"help", "h", nullptr, InAll, "print this help and exit"},
    {"version", nullptr, nullptr, InAll, "print the version and exit"},
};

struct TSwitchInfo {
  const char* Text;
  const char* Help;
};

// Used only for the help text; IsSwitch and ReadSwitches match the same texts on their own, so a
// change here must be repeated there.
constexpr TSwitchInfo SwitchTable[] = {
    {"/TEST", "test values: comment lines 2 and 3, file name xx"},
    {"/LOGMEAS=n", "log detail: 0 none, 1 block timing, 2 block details"},
    {"/LOGCOMM=", "log the serial traffic with the Orca8x amplifier"},
};

// Whole arguments only: the parser would take them for stray arguments.
bool IsSwitch(const QString& arg) {
  // "/TEST" must match exactly and case counts; the other two match by prefix, so "/LOGMEAS=2" and
  // "/LOGCOMM=x" both count.
  return arg == QLatin1String("/TEST") || arg.startsWith(QLatin1String("/LOGMEAS=")) ||
         arg.startsWith(QLatin1String("/LOGCOMM="));
}

const TOptionInfo* FindOption(const QString& name) {
  // Matches long names without dashes only; a short name such as "h" gives nullptr.
  for (const TOptionInfo& o : OptionTable)
    if (name == QLatin1String(o.Name)) return &o;
  return nullptr;
}

QString Dashed(const QString& name) {
  // "h" becomes "-h" and "rate" becomes "--rate".
  return (name.size() == 1 ? "-" : "--") + name;
}

// Names follow a fixed order with the window last: InRecord|InConvert|InExport reads "--record,
// --convert or --export", and a single bit gives just that name.
QString CommandsText(unsigned commands) {
  QStringList names;
  if (commands & InRecord) names << "--record";
  if (commands & InConvert) names << "--convert";
  if (commands & InDevices) names << "--devices";
  if (commands & InRecover) names << "--recover";
  if (commands & InVerify) names << "--verify";
  if (commands & InExport) names << "--export";
  if (commands & InWindow) names << "the window";
  if (names.size() == 1) return names[0];
  return names.mid(0, names.size() - 1).join(", ") + " or " + names.last();
}

void Build(QCommandLineParser& parser) {
  for (const TOptionInfo& o : OptionTable) {
    QStringList names{o.Name};
    // The short name goes first, giving names such as "-h" and "help".
    if (o.Short) names.prepend(o.Short);
    parser.addOption(o.Value ? QCommandLineOption(names, o.Help, o.Value)
                             : QCommandLineOption(names, o.Help));
  }
}

// "--yes", "-h", "--rate=50": a text that the parser would take for an option.
bool IsOptionName(const QString& arg) {
  // "--yes", "--rate=50" and "-h" count; "--rat" and "-x" do not.
  for (const TOptionInfo& o : OptionTable) {
    const QString name = QLatin1String("--") + QLatin1String(o.Name);
    if (arg == name || arg.startsWith(name + QLatin1Char('=')) ||
        (o.Short && arg == QLatin1Char('-') + QLatin1String(o.Short)))
      return true;
  }
  return false;
}

// The values a command cannot do without, given but empty (a script's unset
// variable): named here rather than failing later as a missing file or device.
QString EmptyValueError(const TCommandLine& line) {
  // Run only after a successful parse. --record "" and --record "  " are both refused, and
  // --device is checked only when it was given.
  switch (line.Command) {
    case TCommand::Record:
      if (line.Name.trimmed().isEmpty())
        return QStringLiteral("--record needs a NAME, not an empty text");
      if (line.Device && line.Device->trimmed().isEmpty())
        return QStringLiteral("--device needs demo or a port such as COM3, not an empty text");
      break;
    case TCommand::Convert:
    case TCommand::Recover:
    case TCommand::Verify:
    case TCommand::Export:
      // The file is compared untrimmed, so only an exactly empty text is refused here.
      if (line.File.isEmpty())
        return (line.Command == TCommand::Convert   ? QStringLiteral("--convert")
                : line.Command == TCommand::Recover ? QStringLiteral("--recover")
                : line.Command == TCommand::Verify  ? QStringLiteral("--verify")
                                                    : QStringLiteral("--export")) +
               " needs a file, not an empty text";
      break;
    default:
      break;
  }
  return QString();
}

QString ParseError(const QCommandLineParser& parser, const QStringList& args) {
  // Unknown options are reported first, then a missing value on the last argument, then the
  // parser's own text.
  if (!parser.unknownOptionNames().isEmpty())
    return "unknown option '" + Dashed(parser.unknownOptionNames().first()) + "'";
  // The parser takes any next argument as the value: only the last can lack one.
  const TOptionInfo* last = args.isEmpty() || !args.last().startsWith(QLatin1String("--"))
                                ? nullptr
                                : FindOption(args.last().mid(2));
  if (last && last->Value) return args.last() + " needs a value";
  QString error = parser.errorText();
  // The parser's sentence loses its final period and capital so it fits UsageError's "tavrin: ..."
  // line.
  if (error.endsWith('.')) error.chop(1);
  if (!error.isEmpty()) error[0] = error[0].toLower();
  return error;
}
}  // namespace

TCommandLine ParseCommandLine(const QStringList& args) {
  TCommandLine line;
  // The parser takes its first argument as the program name, so "tavrin" fills that place.
  QStringList rest{QStringLiteral("tavrin")};
  QString optionAsValue;  // the first option given where a value belongs
  for (int i = 0; i < args.size(); ++i) {
    // A switch is set aside wherever it stands, unless an option before it has already taken it as
    // its value.
    if (IsSwitch(args[i])) {
      line.Switches << args[i];
      continue;
    }
    rest << args[i];
    // A switch-like text after an option is that option's value.
    const TOptionInfo* o =
        args[i].startsWith(QLatin1String("--")) ? FindOption(args[i].mid(2)) : nullptr;
    // The next argument is taken as the value even when it looks like an option, and only the
    // first such case is kept: "--record --yes" gives "--record needs a value, not the option
    // --yes". "--rate=50" finds no option named "rate=50", so nothing extra is taken.
    if (o && o->Value && i + 1 < args.size()) {
      if (optionAsValue.isEmpty() && IsOptionName(args[i + 1]))
        optionAsValue = args[i] + " needs a value, not the option " + args[i + 1];
      rest << args[++i];
    }
  }

  QCommandLineParser parser;
  Build(parser);
  // The command is chosen before the parse result is checked, so an error return still carries it;
  // the order of the tests below is the precedence, help first.
  const bool parsed = parser.parse(rest);
  if (parser.isSet("help"))
    line.Command = TCommand::Help;
  else if (parser.isSet("version"))
    line.Command = TCommand::Version;
  else if (parser.isSet("record"))
    line.Command = TCommand::Record;
  else if (parser.isSet("convert"))
    line.Command = TCommand::Convert;
  else if (parser.isSet("devices"))
    line.Command = TCommand::Devices;
  else if (parser.isSet("recover"))
    line.Command = TCommand::Recover;
  else if (parser.isSet("verify"))
    line.Command = TCommand::Verify;
  else if (parser.isSet("export"))
    line.Command = TCommand::Export;

  // A forgotten value would take the next option as its own: "--record --yes"
  // would record into "--yes.aq8". What follows is then misread too.
  if (!optionAsValue.isEmpty()) {
    line.Error = optionAsValue;
    return line;
  }
  if (!parsed) {
    line.Error = ParseError(parser, rest);
    return line;
  }
  // A bare argument such as "tavrin foo" is refused.
  if (!parser.positionalArguments().isEmpty()) {
    line.Error = "unexpected argument '" + parser.positionalArguments().first() + "'";
    return line;
  }
  // Help and version skip the checks below, so "--help --record x" is Help.
  if (line.Command == TCommand::Help || line.Command == TCommand::Version) return line;
  // The int cast makes the sum integer arithmetic on 0 and 1; --record together with --devices
  // gives 2 and is refused.
  if (int(parser.isSet("record")) + parser.isSet("convert") + parser.isSet("devices") +
          parser.isSet("recover") + parser.isSet("verify") + parser.isSet("export") >
      1) {
    line.Error =
        "give only one of --record, --convert, --devices, --recover, --verify and --export";
    return line;
  }
  // No command means the window, so a lone --hours gives "--hours goes only with --record".
  const unsigned command = line.Command == TCommand::Record    ? InRecord
                           : line.Command == TCommand::Convert ? InConvert
                           : line.Command == TCommand::Devices ? InDevices
                           : line.Command == TCommand::Recover ? InRecover
                           : line.Command == TCommand::Verify  ? InVerify
                           : line.Command == TCommand::Export  ? InExport
                                                               : InWindow;
  // The first option that does not fit, in the parser's order, is reported. -h is not looked up,
  // but help has already returned.
  for (const QString& name : parser.optionNames()) {
    const TOptionInfo* o = FindOption(name);
    if (o && !(o->Commands & command)) {
      line.Error = Dashed(name) + " goes only with " + CommandsText(o->Commands);
      return line;
    }
  }

  // Tells an absent option from one given empty: with no --device the field is nullopt, while
  // --device "" gives an empty text that EmptyValueError refuses.
  auto optional = [&parser](const char* name) -> std::optional<QString> {
    if (!parser.isSet(name)) return std::nullopt;
    return parser.value(name);
  };
  // An option that was not given yields an empty text here.
  line.Name = parser.value("record");
  line.Hours = parser.value("hours");
  line.Comment2 = parser.value("comment2");
  line.Comment3 = parser.value("comment3");
  line.DataDir = parser.value("data-dir");
  line.Simulate = parser.value("simulate");
  // Each file command reads its own option; every other command falls back to --convert, which is
  // empty unless that was the command.
  line.File = line.Command == TCommand::Recover  ? parser.value("recover")
              : line.Command == TCommand::Verify ? parser.value("verify")
              : line.Command == TCommand::Export ? parser.value("export")
                                                 : parser.value("convert");
  line.Format = parser.value("format");
  line.OutDir = parser.value("out");
  line.Device = optional("device");
  line.Rate = optional("rate");
  line.Speed = optional("speed");
  line.ResumeMinutes = optional("resume-minutes");
  line.Channels = optional("channels");
  line.StatusPort = optional("status-port");
  line.StatusBind = optional("status-bind");
  line.Yes = parser.isSet("yes");
  line.NoConvert = parser.isSet("no-convert");
  // Set last, and empty when every required value is present.
  line.Error = EmptyValueError(line);
  return line;
}

TSwitchValues ReadSwitches(const QStringList& switches) {
  TSwitchValues values;
  const QLatin1String logMeas("/LOGMEAS=");
  for (const QString& arg : switches) {
    if (arg == QLatin1String("/TEST")) values.Test = true;
    if (arg.startsWith(QLatin1String("/LOGCOMM="))) values.CommLog = true;
    // Only the first /LOGMEAS= counts, up to its first blank: "/LOGMEAS=2 extra" gives 2,
    // "/LOGMEAS=x" gives 0. /TEST and /LOGCOMM= count wherever they appear.
    if (arg.startsWith(logMeas) && !values.LogMeasGiven) {
      values.LogMeasGiven = true;
      bool ok = false;
      values.LogLevel = arg.mid(logMeas.size()).section(QLatin1Char(' '), 0, 0).toInt(&ok);
      if (!ok) values.LogLevel = 0;
    }
  }
  return values;
}

TSwitchValues SwitchesOfArguments(const QStringList& arguments) {
  // The first argument is the program itself and is dropped. Switches are gathered before any
  // parse error, so they are read even when the command line is bad.
  return ReadSwitches(ParseCommandLine(arguments.mid(1)).Switches);
}

// The message goes to stderr in the local 8-bit encoding and is flushed; 2 is the bad-usage exit
// status listed in HelpText.
int UsageError(const QString& error) {
  std::fprintf(stderr, "tavrin: %s\nTry 'tavrin --help' for more information.\n",
               error.toLocal8Bit().constData());
  std::fflush(stderr);
  return 2;
}

QString VersionText() {
  return ProgramVersionLine() + " - " + ProgramDescription();
}

QString UsageText() {
  return QStringLiteral(
      "Usage: tavrin [--data-dir DIR] [--simulate FILE] [SWITCH]...\n"
      "  or:  tavrin --record NAME --hours H --comment2 TEXT [--comment3 TEXT]\n"
      "              [--device demo|COMn] [--rate HZ] [--data-dir DIR]\n"
      "              [--simulate FILE] [--yes] [--no-convert] [--speed N|max]\n"
      "              [--resume-minutes N] [--status-port N [--status-bind ADDRESS]]\n"
      "              [SWITCH]...\n"
      "  or:  tavrin --convert FILE [--rate HZ] [--channels N]\n"
      "  or:  tavrin --devices [--simulate FILE] [SWITCH]...\n"
      "  or:  tavrin --recover FILE\n"
      "  or:  tavrin --verify NAME_run.json\n"
      "  or:  tavrin --export FILE --format edf|bdf|csv [--out DIR] [--channels N]\n"
      "              [--rate HZ]\n"
      "  or:  tavrin --help | --version\n");
}

namespace {
// Lines of help text are wrapped to fit this many columns.
constexpr int HelpWidth = 79;

// "  names  help", the help beside the names from column on, wrapped at HelpWidth.
QString HelpEntry(const QString& names, const QString& help, int column) {
  // Two blanks, then the names padded to column-2, so the help starts at column; column is at
  // least the widest name plus 4, so every name is padded.
  QString text = QStringLiteral("  ") + names.leftJustified(column - 2);
  int at = int(text.size());
  bool first = true;
  for (const QString& word : help.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    // A word that would pass HelpWidth starts a new line indented to column, and the first word of
    // a line never wraps: at 75 a 5-letter word needs 75+1+5 = 81 > 79 and moves down, while a
    // word too long for any line stays where it is.
    if (!first && at + 1 + word.size() > HelpWidth) {
      text += QLatin1Char('\n') + QString(column, QLatin1Char(' '));
      at = column;
      first = true;
    }
    if (!first) {
      text += QLatin1Char(' ');
      ++at;
    }
    text += word;
    at += int(word.size());
    first = false;
  }
  return text + QLatin1Char('\n');
}
}  // namespace

QString HelpText() {
  QString text = UsageText();
  text += ProgramName() + " - " + ProgramDescription() + ".\n";
  text += QStringLiteral(
      "Without a command the recorder window opens; the other commands work in the\n"
      "terminal. Ctrl-C stops a recording: the data so far are kept and converted.\n"
      "\nOptions:\n");
  QStringList names;
  for (const TOptionInfo& o : OptionTable) {
    // Options without a short name get four blanks in its place, so every "--name" starts in the
    // same column as in "-h, --help".
    QString name = o.Short ? QString("-%1, ").arg(o.Short) : QStringLiteral("    ");
    name += QString("--") + o.Name;
    if (o.Value) name += QString(' ') + o.Value;
    names << name;
  }
  // The widest names and two blanks: no help runs into a value.
  int column = 0;
  for (const QString& name : names) column = std::max(column, int(name.size()));
  for (const TSwitchInfo& s : SwitchTable) column = std::max(column, int(qstrlen(s.Text)));
  // The widest name or switch plus 4: two leading blanks and two between the names and the help.
  column += 4;
  // names was built from OptionTable in order, so index i of each belongs to the same option.
  for (size_t i = 0; i < std::size(OptionTable); ++i)
    text += HelpEntry(names[qsizetype(i)], OptionTable[i].Help, column);
  text += QStringLiteral("\nSwitches, each a whole argument in upper case:\n");
  for (const TSwitchInfo& s : SwitchTable) text += HelpEntry(s.Text, s.Help, column);
  text += QStringLiteral(
      "\nExit status:\n"
      "  0  success: the run ended and was converted, the command finished, every\n"
      "     file matches its run record\n"
      "  1  failure: the run did not start, ended early or was not converted, a file\n"
      "     could not be read or written, no device on the port, no display\n"
      "  2  bad usage: an unknown option, a missing, empty or bad value\n");
  return text;
}
