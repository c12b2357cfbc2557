#include "app/headless.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QTimer>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <utility>

#include "acq/models.h"
#include "acq/options.h"
#include "acq/simulated_devices.h"
#include "acq/simulated_seams.h"
#include "app/headless_support.h"
#include "app/recorder.h"
#include "app/run_recovery.h"
#include "app/run_status_source.h"
#include "app/status_server.h"
#include "app/time_warp.h"
#include "files/data_file.h"
#include "files/export.h"
#include "files/hour_converter.h"
#include "files/marks_file.h"
#include "files/run_record.h"
#include "platform/console_dialogs.h"
#include "platform/file_check.h"
#include "platform/run_lock.h"
#include "platform/seams.h"
#include "platform/stdin_lines.h"
#include "platform/warp_clock.h"
#include "support/kvutil.h"
#include "support/locale_format.h"
#include "windows/identity.h"

using namespace Headless;

namespace {
// Marks come from a person or a script placing them; an endless stream piped
// in would bury the recording under millions. At most PerMinute marks in any
// minute of the run (run time, so the same in an accelerated run).
class TMarkRate {
public:
  static constexpr int PerMinute = 60;
  // True when a mark at this sample keeps within the rate; it is then counted.
  bool Take(qint64 sample, double rate) {
    const double minute = 60 * rate;
    while (!Taken.empty() && double(sample - Taken.front()) >= minute) Taken.pop_front();
    if (Taken.size() >= size_t(PerMinute)) return false;
    Taken.push_back(sample);
    return true;
  }

private:
  std::deque<qint64> Taken;
};

struct TRecordArgs {
  QString Name;
  QString Hours;
  QString Comment2;
  QString Comment3;
  QString Device = "demo";
  QString DataDir;
  QString Simulate;
  double Rate = 100;
  bool Yes = false;
  bool NoConvert = false;
  int LogLevel = 0;
  // Accelerated run: times real time, 0 = as fast as possible; none = real time.
  std::optional<double> Speed;
  // The status page: its port (none: no page) and address.
  std::optional<quint16> StatusPort;
  QHostAddress StatusBind{QHostAddress::LocalHost};
  // How long to wait for a lost device; none: the settings file's.
  std::optional<int> ResumeMinutes;
};

class TTerminalView : public TRunView {
public:
  explicit TTerminalView(const TRecordArgs& args) : Args(args) {}

  TRecorder* Recorder = nullptr;
  bool Converted = false;
  // The data file whose conversion failed: it can be converted again later.
  QString FailedConversion;

  TRunRequest Request() const override {
    return {Args.Name, Args.Hours, Args.Comment2, Args.Comment3};
  }

  void ShowStatusText(const QString& text) override {
    Progress.End();
    Out(text);
  }
  // Answered by the command's policy, and printed with the answer as the console does.
  bool Ask(TQuestion question, const QString& detail) override {
    TConsoleDialogs console;
    const bool yes = IsConversionQuestion(question) ? !Args.NoConvert : Args.Yes;
    console.Answer = [yes](const QString&) { return yes; };
    return console.Confirm(QuestionText(question, detail));
  }
  void ShowCountText(const QString&) override {}
  void ShowOverrunsText(const QString&) override {}
  void ShowDeviceText(const QString& text) override { Out("Device: " + text); }
  void SetComment1(const QString&) override {}
  void SetRunFields(const TRunFields& fields) override {
    Out("Recording " + fields.RecTimeHMS + ", started " + fields.RecStarted + ", ends " +
        fields.RecEnds);
  }
  void SetRecProgress(const QString&) override {
    if (!Recorder || !Recorder->Devices().IsChosen()) return;
    const double stored = Recorder->Buffers().PointsStored,
                 requested = Recorder->Buffers().PointsRequested;
    const qint64 elapsed = qint64(stored / Recorder->Buffers().SampleRate);
    const qint64 left = qint64((requested - stored) / Recorder->Buffers().SampleRate + 0.5);
    Progress.Show(Format("%s elapsed, %s left (%d of %d points)",
                         {SecondsToHMS(elapsed), SecondsToHMS(left), int(stored), int(requested)}));
  }
  void SetRunState(bool running) override {
    if (!running) Progress.End();
  }
  void SetBusyCursor(bool) override {}
  void RunStarting(double, double) override {}
  void BlockStored(int, int) override {}
  void ShowSavedLog(const QStringList&) override {}
  bool ConvertRecording(int channels, const QString& path, const QStringList& lines,
                        double rate) override {
    Progress.End();
    Converted = ConvertWithProgress(path, channels, lines, rate);
    if (!Converted) FailedConversion = path;
    return Converted;
  }

private:
  const TRecordArgs& Args;
  TProgressLine Progress;
};

// Only a device whose time is ours to bend may run faster than real time.
bool CanWarp(const TRunDevices& devices) {
  if (devices.IsDemo()) return true;
  if (!devices.IsDataq()) return false;
  const std::optional<TSimulatedDevice> device = FindSimulatedDevice(devices.Port());
  // A unit on a tty keeps its own time.
  return device && IsDataqModel(device->ModelId) && !device->IsUnitOnTty();
}

int Record(const TCommandLine& line) {
  const QStringList& args = line.Switches;
  TRecordArgs a;
  if (const QString bad = BaseNameProblem(line.Name); !bad.isEmpty()) return UsageError(bad);
  for (const auto& [option, text] :
       {std::pair{"--comment2", line.Comment2}, std::pair{"--comment3", line.Comment3}})
    if (text.size() > MaxCommentChars) {
      return UsageError(Format("%s is %d characters long; a comment line holds at most %d",
                               {option, int(text.size()), MaxCommentChars}));
    }
  a.Name = line.Name;
  a.Hours = line.Hours;
  a.Comment2 = line.Comment2;
  a.Comment3 = line.Comment3;
  a.Device = line.Device.value_or(a.Device);
  a.DataDir = line.DataDir;
  a.Simulate = line.Simulate;
  a.Yes = line.Yes;
  a.NoConvert = line.NoConvert;
  if (line.Rate) {
    QString why;
    const auto rate = RateArg(*line.Rate, &why);
    if (!rate) return UsageError(why);
    a.Rate = *rate;
  }
  if (line.Speed) {
    a.Speed = ParseSpeed(*line.Speed);
    if (!a.Speed)
      return UsageError("Bad speed \"" + *line.Speed + "\" (" + QString::number(MinSpeed) + " to " +
                        QString::number(MaxSpeed) + " times real time, or max)");
  }
  if (line.StatusPort) {
    bool ok = false;
    const uint port = line.StatusPort->toUInt(&ok);
    if (!ok || port < 1 || port > 65535)
      return UsageError("Bad status port \"" + *line.StatusPort + "\" (1 to 65535)");
    a.StatusPort = quint16(port);
  }
  if (line.StatusBind) {
    if (!a.StatusPort) return UsageError("--status-bind goes only with --status-port");
    if (!a.StatusBind.setAddress(*line.StatusBind))
      return UsageError("Bad status address \"" + *line.StatusBind + "\" (such as 0.0.0.0)");
  }
  if (line.ResumeMinutes) {
    bool ok = false;
    const int minutes = line.ResumeMinutes->trimmed().toInt(&ok);
    if (!ok || minutes < 0 || minutes > TOptions::MaxResumeMinutes)
      return UsageError(Format("Bad wait \"%s\" for a lost device (0 to %d minutes)",
                               {*line.ResumeMinutes, TOptions::MaxResumeMinutes}));
    a.ResumeMinutes = minutes;
  }
  if (a.Hours.isEmpty() || (a.Comment2.isEmpty() && !args.contains("/TEST")))
    return UsageError("--record needs --hours and --comment2");
  if (args.contains("/TEST")) {
    if (a.Comment2.isEmpty()) a.Comment2 = "Comment 2";
    if (a.Comment3.isEmpty()) a.Comment3 = "Comment 3";
  }
  // Hours are typed with the system's decimal separator or "."; the run
  // logic reads them as the window's field holds them.
  const std::optional<double> hours = ParseDecimal(a.Hours);
  if (!hours) return UsageError("Bad recording time \"" + a.Hours + "\" (hours, such as 0.5)");
  a.Hours = FormatFixed(*hours, 10);
  // The run's checks would refuse these only as a failed start, after the
  // device is chosen; on the command line they are a bad value. Checked as the
  // run will read them.
  const double kept = ParseDecimal(a.Hours).value_or(0);
  if (!(kept > 0)) {
    return UsageError(
        Format("Recording time \"%s\" is zero or less; give hours, such as 0.5", {line.Hours}));
  }
  if (kept > TRecorder::MaxRecordingHours)
    return UsageError(Format("Recording time \"%s\" is too long, maximum is %d hours",
                             {line.Hours, TRecorder::MaxRecordingHours}));
  if (std::nearbyint(kept * 3600 * a.Rate) < 1)
    return UsageError(Format("Recording time \"%s\" is too short to hold a sample at %s Hz",
                             {line.Hours, QString::number(a.Rate)}));

  if (!a.Simulate.isEmpty()) {
    const QString error = SetSimulatedDevicesFile(a.Simulate);
    if (!error.isEmpty()) Out(error);
  }
  if (!a.DataDir.isEmpty()) SetDataDirectory(QDir(a.DataDir).absolutePath());
  if (const TDataDirectoryCheck folder = EnsureDataDirectory(); !folder.Exists) {
    Out(folder.Lines.last());
    return 1;
  }

  // The run's own questions go to the view; any other box is printed, and a
  // question there is answered by --yes.
  TConsoleDialogs dialogs;
  dialogs.Answer = [&a](const QString&) { return a.Yes; };
  TSeamOverride<TDialogs> dialogsOverride(&TSeamSet::Dialogs, dialogs);

  TOptions options;
  if (const QString problem = options.LoadOptions(); !problem.isEmpty()) Out(problem);
  options.SampleFrequency = int(a.Rate);
  if (a.ResumeMinutes) options.ResumeMinutes = *a.ResumeMinutes;
  TTerminalView view(a);
  TRecorder recorder(options, view);
  view.Recorder = &recorder;
  recorder.SetSampleRate(a.Rate);
  const TSwitchValues switches = ReadSwitches(args);
  recorder.RunLog().SetLevel(switches.LogLevel);
  recorder.SetCommLog(switches.CommLog);

  TRunDevices& devices = recorder.Devices();
  if (a.Device.compare("demo", Qt::CaseInsensitive) == 0) {
    devices.UseDevice("Demo port", "Demo", options.NumChanDemo);
    recorder.ShowDevice("Demo device");
    devices.AddReport("Device: Demo device");
  } else {
    // The device is found as the window finds it: detection first, then the
    // entry on the port asked for, as a selection would apply it.
    InstallDeviceSeams();
    QString error;
    if (!devices.SelectByPort(a.Device, &error)) {
      Out(error);
      return 1;
    }
  }
  if (a.Speed && !CanWarp(devices))
    return UsageError("--speed needs the demo device or a simulated DATAQ device (--simulate): " +
                      a.Device + " is a real device");
  // From here on an accelerated run lives on simulated time, log and header included.
  std::optional<TWarpClock> warp;
  std::optional<TSeamOverride<TClock>> warpOverride;
  if (a.Speed) {
    warp.emplace(*Seams().Clock);
    warpOverride.emplace(&TSeamSet::Clock, *warp);
    Out(*a.Speed > 0 ? "Accelerated run: " + QString::number(*a.Speed) + " times real time"
                     : QStringLiteral("Accelerated run: as fast as possible"));
  }
  recorder.RunLog().AddStartup({ProgramVersionLine(), "Data directory: " + GetDataDirectory()});
  // Read-only: it shows the run and never touches it.
  std::unique_ptr<TStatusServer> status;
  if (a.StatusPort) {
    status = MakeRunStatusServer(recorder);
    if (!status->Start(a.StatusBind, *a.StatusPort)) {
      Out(status->LastError());
      return 1;
    }
    Out("Status page: " + status->PageUrl().toString());
  }
  recorder.SetRequest(view.Request());
  recorder.RebuildComment1();

  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  // An overnight run outlives the terminal that started it: a hang-up must not
  // kill it (a reader that went away cannot either, see IgnoreClosedOutput).
  const auto oldHup = std::signal(SIGHUP, SIG_IGN);
  StopRequested = false;
  // Ctrl-C is STOP; the amplifier's run loop lets this timer through while it reads.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (StopRequested.exchange(false) && recorder.IsRunning()) {
      Out("Stop requested");
      recorder.Stop();
    }
    if (!recorder.IsRunning()) QCoreApplication::quit();
  });
  watch.start(100);
  // Each line typed or piped in during the run is a mark; "1".."9" places that preset.
  TMarkRate markRate;
  bool floodSaid = false;
  // The text placed at sample; empty when the line is no mark or beyond the rate.
  auto placeMark = [&](const QString& line, qint64 sample) {
    if (!markRate.Take(sample, recorder.Buffers().SampleRate)) {
      if (!floodSaid) {
        floodSaid = true;
        const QString text = Format(
            "More than %d marks within a minute of the run: further lines beyond that rate are "
            "not taken as marks.",
            {TMarkRate::PerMinute});
        recorder.Log(Format("%8d: %s", {recorder.RunMs(), text}));
        Out(text);
      }
      return QString();
    }
    const bool preset = line.size() == 1 && line[0] >= u'1' && line[0] <= u'9';
    const int key = preset ? line[0].digitValue() : 0;
    if (!recorder.PlaceMarkAt(sample, key, line)) return QString();
    return PlainMarkText(preset ? options.MarkPreset(key) : line);
  };
  // Lines typed before the start are read only once the run is on: they take
  // its first sample, and the terminal says so.
  QStringList early;
  auto placeEarly = [&] {
    if (!recorder.IsRunning()) return;
    for (const QString& line : std::exchange(early, {}))
      if (const QString text = placeMark(line, 0); !text.isEmpty())
        Out("Mark placed at the first sample (typed before the recording started): " + text);
  };
  bool started = false;
  TStdinLines marks([&](const QString& line) {
    if (line.isEmpty()) return;
    if (!started) {
      early << line;
      return;
    }
    if (!recorder.IsRunning()) return;
    placeEarly();
    if (const QString text = placeMark(line, recorder.MarkSample()); !text.isEmpty())
      Out("Mark placed: " + text);
  });
  marks.ReadWaiting();
  started = true;
  // An amplifier run goes on inside the start: the watch places them there.
  QObject::connect(&watch, &QTimer::timeout, placeEarly);
  recorder.Start(view.Request());  // an amplifier run returns only when it has ended
  placeEarly();
  std::optional<TTimeWarp> driver;
  if (warp && recorder.IsRunning()) {
    driver.emplace(*warp, recorder, *a.Speed);
    driver->Start();
  }
  if (recorder.IsRunning()) QCoreApplication::exec();
  if (driver) driver->Stop();
  watch.stop();
  std::signal(SIGINT, SIG_DFL);
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGHUP, oldHup);
  if (recorder.RunEnd() == TRunEnd::StartFailed || recorder.Buffers().PointsRequested == 0) {
    Out("The recording did not start.");
    return 1;
  }

  const QString logPath = DataFilePath(a.Name.trimmed() + "_log.txt");
  Out(recorder.RunLog().Saved() ? "Log: " + logPath
                                : "The measurement log could not be saved: " + logPath);
  const bool completed = recorder.RunEnd() == TRunEnd::Completed;
  const bool converted = view.Converted || a.NoConvert;
  if (!completed)
    Out("The recording did not run to its end.");
  else if (!converted)
    Out("The conversion into hour-based files did not finish.");
  if (!view.FailedConversion.isEmpty())
    Out("Convert it later with: tavrin --convert " + view.FailedConversion);
  return completed && view.Converted && recorder.RunLog().Saved() ? 0 : 1;
}

}  // namespace

QString HeadlessUsage() {
  return UsageText() + "Ctrl-C stops a recording; the data so far are kept and converted.";
}

void IgnoreClosedOutput() {
  std::signal(SIGPIPE, SIG_IGN);
}

int RunHeadless(const TCommandLine& line) {
  if (line.Command == TCommand::Window) return -1;
  IgnoreClosedOutput();
  if (!line.Error.isEmpty()) return UsageError(line.Error);
  switch (line.Command) {
    case TCommand::Help:
      std::fputs(HelpText().toLocal8Bit().constData(), stdout);
      return 0;
    case TCommand::Version:
      std::printf("%s\n", VersionText().toLocal8Bit().constData());
      return 0;
    case TCommand::Record:
      return Record(line);
    case TCommand::Convert:
      return Convert(line);
    case TCommand::Devices:
      return ListDevices(line);
    case TCommand::Recover:
      return Recover(line);
    case TCommand::Verify:
      return Verify(line);
    case TCommand::Export:
      return Export(line);
    case TCommand::Window:
      break;
  }
  return -1;
}

int RunHeadless(const QStringList& args) {
  return RunHeadless(ParseCommandLine(args));
}
