/*
 * Runs one unit's acquisition on its own QThread: Run opens the port, Configure checks the unit's
 * identity and sends scan list, divisor, binary mode and start, and Stream decodes data, checks
 * the delivered rate and fills Outbox. Other threads see the run only through members guarded by
 * Lock: State with StateChanged for Start and Started, Outbox for Take, and UnitInfo, Setup and
 * Commands. State goes from Idle to Configuring in Begin and then to Streaming, Failed or Ended;
 * Stop sets StopWanted and joins the thread.
 */
#include "acq/dataq_unit_session.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "acq/dataq_unit_link.h"
#include "platform/seams.h"

namespace {

// Monotonic, and also the link's clock, so wall-clock changes neither cut short nor stretch a
// wait.
qint64 NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The baud value means nothing to a USB unit; this is the one its users set.
constexpr int Baud = 115200;
// Bounds each wait for data, and so how long Stream takes to see StopWanted.
constexpr int ReadSliceMs = 50;
constexpr int ReadChunk = 1 << 16;

const char* ModelName(TDataqStreamModel model) {
  return model == TDataqStreamModel::DI149 ? "DI-149" : "DI-155";
}

const char* BoardAnswer(TDataqStreamModel model) {
  return model == TDataqStreamModel::DI149 ? "1490" : "1550";
}

QString Rate(double scansPerSecond) {
  return QString::number(scansPerSecond, 'f', 1);
}

}  // namespace

QString TDataqUnitSetup::Name() const {
  return QStringLiteral("%1 on %2")
      .arg(QLatin1String(ModelName(Model)),
           Node.isEmpty() ? QStringLiteral("COM%1").arg(ComNumber)
                          : QStringLiteral("COM%1 (%2)").arg(ComNumber).arg(Node));
}

TDataqUnitSession::TDataqUnitSession(TDataqUnitSetup setup)
    : Setup(std::move(setup)),
      SratePerElement(Setup.SratePerElement.value_or(Setup.Model == TDataqStreamModel::DI149)) {}

TDataqUnitSession::~TDataqUnitSession() {
  Stop();
}

double TDataqUnitSession::RawScanRate() const {
  const double rate = double(DataqRateDividend) / std::max(Setup.Rate.Srate, 1);
  // Scans per second before averaging: Srate 7500 with 4 elements gives 100 per element, 25 per
  // scan.
  return SratePerElement ? rate : rate / std::max(Elements(), 1);
}

void TDataqUnitSession::Begin() {
  std::lock_guard guard(Lock);
  // Only an idle session starts a thread; calls during or after a run change nothing.
  if (State != TState::Idle) return;
  State = TState::Configuring;
  // A QThread, not a bare one: the port's socket notifier needs its event dispatcher.
  Thread.reset(QThread::create([this] { Run(); }));
  Thread->start();
}

bool TDataqUnitSession::Start() {
  Begin();
  std::unique_lock guard(Lock);
  // Every path of Run ends in Failed or Ended and notifies, so this wait ends once the thread is
  // done.
  StateChanged.wait(guard, [this] { return State != TState::Configuring; });
  return State == TState::Streaming;
}

TDataqUnitStart TDataqUnitSession::Started() const {
  std::lock_guard guard(Lock);
  switch (State) {
    case TState::Idle:
    case TState::Configuring:
      return TDataqUnitStart::Pending;
    case TState::Streaming:
      return TDataqUnitStart::Streaming;
    // Failed and Ended both report Failed: the unit no longer streams.
    default:
      return TDataqUnitStart::Failed;
  }
}

qint64 TDataqUnitSession::StreamingMs() const {
  std::lock_guard guard(Lock);
  return StreamBeganMs < 0 ? 0 : NowMs() - StreamBeganMs;
}

TDataqUnitInfo TDataqUnitSession::Info() const {
  std::lock_guard guard(Lock);
  return UnitInfo;
}

TDataqUnitSetup TDataqUnitSession::CurrentSetup() const {
  std::lock_guard guard(Lock);
  return Setup;
}

QStringList TDataqUnitSession::Sent() const {
  std::lock_guard guard(Lock);
  return Commands;
}

void TDataqUnitSession::Take(TDataqUnitTake& into) {
  std::lock_guard guard(Lock);
  into = std::move(Outbox);
  // A moved-from vector is unspecified, so Outbox is reset before the thread adds to it.
  Outbox = TDataqUnitTake{};
}

void TDataqUnitSession::Stop() {
  {
    std::lock_guard guard(Lock);
    StopWanted = true;
  }
  // Streaming checks StopWanted between reads; during Configure the join waits out the remaining
  // commands and their time-outs.
  if (Thread) Thread->wait();
}

void TDataqUnitSession::Fail(int code, const QString& text) {
  std::lock_guard guard(Lock);
  // The first error wins; failures that follow from it only set the state again.
  if (Outbox.ErrorCode == 0) {
    Outbox.ErrorCode = code;
    Outbox.ErrorText = text;
  }
  State = TState::Failed;
  StateChanged.notify_all();
}

void TDataqUnitSession::Note(const QString& text) {
  std::lock_guard guard(Lock);
  Outbox.Notes << text;
}

void TDataqUnitSession::Run() {
  std::unique_ptr<TSerialPort> port = Seams().Serial->Create();
  const bool opened = port && (Setup.Node.isEmpty() ? port->Open(Setup.ComNumber, Baud)
                                                    : port->OpenNode(Setup.Node, Baud));
  if (!opened) {
    Fail(NotOpenedError,
         QStringLiteral("The %1 cannot be opened: %2")
             .arg(Setup.Name(), port ? port->LastError() : QStringLiteral("no port")));
    return;
  }
  TDataqUnitLink link(*port, NowMs);
  QByteArray streamStart;
  if (Configure(link, streamStart)) Stream(*port, link, streamStart);
  port->Close();
  std::lock_guard guard(Lock);
  for (const QByteArray& c : link.Sent()) Commands << QString::fromLatin1(c);
  // A stopped or finished run becomes Ended, which also releases a Start still waiting.
  if (State != TState::Failed) State = TState::Ended;
  StateChanged.notify_all();
}

bool TDataqUnitSession::Configure(TDataqUnitLink& link, QByteArray& streamStart) {
  const QString name = Setup.Name();
  if (!link.Stop()) {
    Fail(CommunicationError, QStringLiteral("The %1 does not answer: %2").arg(name, link.Error()));
    return false;
  }
  const std::optional<QString> board = link.Info(1);
  if (!board) {
    Fail(CommunicationError, QStringLiteral("The %1 does not answer: %2").arg(name, link.Error()));
    return false;
  }
  // A different unit behind the same port is refused before anything is configured.
  if (*board != QLatin1String(BoardAnswer(Setup.Model))) {
    Fail(CommunicationError,
         QStringLiteral("The unit on the port of the %1 calls itself %2, not %3; nothing was "
                        "recorded from it")
             .arg(name, *board, QLatin1String(BoardAnswer(Setup.Model))));
    return false;
  }
  TDataqUnitInfo info;
  info.BoardId = board->toInt();
  const std::optional<QString> serial = link.Info(6);
  if (serial && IsDataqSerialNumber(*serial))
    info.Serial = *serial;
  else
    Note(QStringLiteral("The %1 gave no serial number (%2)")
             .arg(name, serial ? QStringLiteral("\"%1\"").arg(*serial) : link.Error()));
  // A missing or malformed serial is only noted, unless Setup names one: then the empty
  // info.Serial fails here.
  if (!Setup.Serial.isEmpty() && info.Serial != Setup.Serial) {
    Fail(CommunicationError,
         QStringLiteral("The unit on the port of the %1 has serial number %2, not %3; nothing was "
                        "recorded from it")
             .arg(name, info.Serial.isEmpty() ? QStringLiteral("(none)") : info.Serial,
                  Setup.Serial));
    return false;
  }
  if (const std::optional<QString> revision = link.Info(2))
    info.Revision = std::max(ParseDataqRevision(*revision), 0);

  for (int i = 0; i < Setup.Words.size(); ++i)
    if (!link.ScanList(i, Setup.Words[i])) {
      Fail(ScanListError,
           QStringLiteral("The %1 refused its scan list: %2").arg(name, link.Error()));
      return false;
    }
  if (!link.ScanRate(Setup.Rate.Srate) || !link.Binary() || !link.Start(streamStart)) {
    Fail(StartScanError, QStringLiteral("The %1 did not start: %2").arg(name, link.Error()));
    return false;
  }
  info.ScanRate = RawScanRate() / Setup.Rate.Factor;
  std::lock_guard guard(Lock);
  UnitInfo = info;
  StreamBeganMs = NowMs();
  // State stays Configuring; Run sets Ended once Stream has stopped the unit.
  if (StopWanted) return true;  // Stream sees it at once and stops the unit
  State = TState::Streaming;
  StateChanged.notify_all();
  return true;
}

void TDataqUnitSession::Publish(std::vector<std::int16_t>& counts,
                                std::vector<TDataqUnitLoss>& losses) {
  if (counts.empty() && losses.empty()) return;
  const std::int64_t n = Elements();
  std::lock_guard guard(Lock);
  // Loss positions count from this batch; with 10 scans waiting, a loss at 3 becomes one at 13.
  const std::int64_t before = std::int64_t(Outbox.Counts.size()) / n;
  for (const TDataqUnitLoss& loss : losses)
    Outbox.Losses.push_back({before + loss.AtScan, loss.Scans});
  Outbox.Counts.insert(Outbox.Counts.end(), counts.begin(), counts.end());
  counts.clear();
  losses.clear();
  // Nobody takes: keep the newest and count the oldest as lost, at the front.
  const std::int64_t waiting = std::int64_t(Outbox.Counts.size()) / n;
  // With 4 elements and a cap of 400 counts, 100 scans may wait; 130 drops the oldest 30, folded
  // with any loss at or before scan 30 into one loss at 0, and later losses move back 30.
  const std::int64_t most = std::max<std::int64_t>(MaxWaitingSamples / n, 1);
  if (waiting <= most) return;
  const std::int64_t drop = waiting - most;
  Outbox.Counts.erase(Outbox.Counts.begin(), Outbox.Counts.begin() + drop * n);
  std::vector<TDataqUnitLoss> kept{{0, drop}};
  for (const TDataqUnitLoss& loss : Outbox.Losses) {
    if (loss.AtScan <= drop)
      kept.front().Scans += loss.Scans;
    else
      kept.push_back({loss.AtScan - drop, loss.Scans});
  }
  Outbox.Losses = std::move(kept);
}

bool TDataqUnitSession::CorrectSrate(TDataqUnitLink& link, bool perElement, double measured,
                                     QByteArray& streamStart) {
  const int n = Elements();
  const int old = Setup.Rate.Srate;
  // Keeps the raw scan rate under the other reading: with 4 elements, 7500 per scan gives 25
  // scans/s, as 30000 per element does.
  const int srate = perElement ? old * n : int(std::lround(double(old) / n));
  const int lowest = Setup.Model == TDataqStreamModel::DI149 ? 75 * n : 75;
  // Taken before SratePerElement changes, so the messages name the rate originally set.
  const double wanted = RawScanRate();
  if (srate < lowest || srate > DataqMaxSrate) {
    Fail(StartScanError,
         QStringLiteral("The %1 delivers %2 scans/s where %3 were set; the divisor that would "
                        "correct it (%4) is outside %5..%6")
             .arg(Setup.Name(), Rate(measured), Rate(wanted))
             .arg(srate)
             .arg(lowest)
             .arg(DataqMaxSrate));
    return false;
  }
  {
    std::lock_guard guard(Lock);
    Setup.Rate.Srate = srate;
    Setup.SratePerElement = perElement;
  }
  SratePerElement = perElement;
  // Only the divisor is resent; scan list and binary mode stay from Configure, and streamStart
  // gets the bytes after the new start echo.
  const bool restarted = link.Stop() && link.ScanRate(srate) && link.Start(streamStart);
  if (!restarted) {
    Fail(StartScanError, QStringLiteral("The %1 did not restart at the corrected rate: %2")
                             .arg(Setup.Name(), link.Error()));
    return false;
  }
  Note(QStringLiteral("The %1 delivered %2 scans/s where %3 were set: it reads srate %4. srate "
                      "corrected once from %5 to %6.")
           .arg(Setup.Name(), Rate(measured), Rate(wanted),
                perElement ? QStringLiteral("per list element") : QStringLiteral("per scan"))
           .arg(old)
           .arg(srate));
  return true;
}

void TDataqUnitSession::Stream(TSerialPort& port, TDataqUnitLink& link, QByteArray streamStart) {
  const QString name = Setup.Name();
  const int n = Elements();
  const double wanted = RawScanRate();
  auto stream = std::make_unique<TDataqUnitStream>(Setup.Model, n, Setup.Rate.Factor);
  // A reading found out before needs no list-length check, so nothing is held back.
  auto check = std::make_unique<TDataqRateCheck>(wanted, Setup.SratePerElement ? 1 : n);
  std::vector<std::int16_t> counts;
  std::vector<TDataqUnitLoss> losses;
  qint64 lastByte = NowMs();
  QByteArray bytes = streamStart;
  for (;;) {
    {
      std::lock_guard guard(Lock);
      if (StopWanted) break;
    }
    // Leftover bytes, such as those after a start echo, are decoded before any new wait.
    if (bytes.isEmpty() && port.WaitForBytes(ReadSliceMs)) bytes = port.Read(ReadChunk);
    const qint64 now = NowMs();
    if (port.HasError()) {
      Publish(counts, losses);
      Fail(NotOpenedError, QStringLiteral("The %1 is gone: %2").arg(name, port.LastError()));
      return;
    }
    if (!bytes.isEmpty()) {
      lastByte = now;
      stream->Feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                             std::size_t(bytes.size())),
                   counts, losses);
      bytes.clear();
    } else if (now - lastByte >= SilenceMs) {
      Publish(counts, losses);
      Fail(NotOpenedError,
           QStringLiteral("The %1 has sent nothing for %2 s").arg(name).arg(SilenceMs / 1000));
      return;
    }

    const TDataqRateCheck::TVerdict verdict = check->Look(now, stream->RawScans());
    switch (verdict) {
      case TDataqRateCheck::TVerdict::PerElement:
      case TDataqRateCheck::TVerdict::PerScan: {
        const bool perElement = verdict == TDataqRateCheck::TVerdict::PerElement;
        // What arrived so far came at the wrong pace: it is not the run's.
        counts.clear();
        losses.clear();
        // bytes receives the first data after the restart, decoded on the next pass.
        if (!CorrectSrate(link, perElement, check->Measured(), bytes)) return;
        stream = std::make_unique<TDataqUnitStream>(Setup.Model, n, Setup.Rate.Factor);
        check = std::make_unique<TDataqRateCheck>(RawScanRate(), 1);
        {
          std::lock_guard guard(Lock);
          UnitInfo.ScanRate = RawScanRate() / Setup.Rate.Factor;
        }
        lastByte = NowMs();
        continue;
      }
      case TDataqRateCheck::TVerdict::Wrong:
        Publish(counts, losses);
        // Its result is ignored: the run already failed on the rate.
        link.Stop();
        Fail(StartScanError,
             QStringLiteral("The %1 delivers %2 scans/s where %3 were set (measured over %4 s)")
                 .arg(name, Rate(check->Measured()), Rate(wanted))
                 .arg(check->Seconds(), 0, 'f', 1));
        return;
      case TDataqRateCheck::TVerdict::Release: {
        std::lock_guard guard(Lock);
        Setup.SratePerElement = SratePerElement;
        break;
      }
      default:
        break;
    }
    // While the check holds, counts gather unpublished, so a correction can still discard them.
    if (!check->Holding()) Publish(counts, losses);
  }
  // Reached only through StopWanted; an unconfirmed stop is noted, not made an error.
  if (!link.Stop())
    Note(QStringLiteral("The %1 did not confirm its stop: %2").arg(name, link.Error()));
}
