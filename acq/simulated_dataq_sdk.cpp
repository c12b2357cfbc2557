/*
 * Implements the simulated DATAQ control. DataqStart checks the port, scan list and rate against a
 * simulated device and records a start time; from then on the scans owed are derived from elapsed
 * clock time. Produce brings Produced up to date and caps the backlog at the buffer size.
 * DataqGetData hands over everything between Delivered and Produced, minus scans an injected
 * overrun claims. Pump, driven by PollTimer or by tests, raises due faults in time order, then a
 * buffer overrun, then OnNewData, and uses RunId and a QPointer to notice handlers that stop,
 * restart or delete the control.
 */
#include "acq/simulated_dataq_sdk.h"

#include <QPointer>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "acq/models.h"
#include "platform/seams.h"

namespace {

// Codes of the control's error table.
constexpr int NoDriverLink = -1;
constexpr int StartScanError = 9;
constexpr int ScanListLengthError = 14;
constexpr int DeviceGone = 19;

// All times come from the clock seam, so a test's manual clock drives production and faults.
qint64 NowMs() {
  return Seams().Clock->Milliseconds();
}

}  // namespace

TSimulatedDataqSdk::TSimulatedDataqSdk(QObject* parent) : TDataqSdk(parent) {
  PollTimer.setInterval(PollMs);
  connect(&PollTimer, &QTimer::timeout, this, &TSimulatedDataqSdk::Pump);
}

// While a start is in effect, the rate fixed at that start is reported even if SampleRate is set
// again.
double TSimulatedDataqSdk::SampleRate() const {
  return Started ? RateInEffect : TDataqSdk::SampleRate();
}

void TSimulatedDataqSdk::FailStart(int code) {
  // A real control reports a failed start through its event, after the call returned.
  QMetaObject::invokeMethod(
      this, [this, code] { emit OnControlError(code); }, Qt::QueuedConnection);
}

void TSimulatedDataqSdk::DataqStart() {
  if (Running) return;
  // A new RunId lets a Pump still handling the previous run see that it was replaced.
  ++RunId;
  Started = false;
  Device.reset();

  // The port is the first word of DeviceID, which TSampler::Start builds as port, model and baud
  // rate.
  const QString port = DeviceID().section(u' ', 0, 0, QString::SectionSkipEmpty);
  std::optional<TSimulatedDevice> device = FindSimulatedDevice(port);
  if (!device || !IsDataqModel(device->ModelId)) {
    FailStart(NoDriverLink);
    return;
  }

  const QList<qint32> channels = ChannelList();
  // Rows are ADChannelCount when set, else the channel list's length. They must fit the model and
  // not exceed a non-empty channel list: 8 rows on a 4-channel model fail with code 14.
  const int rows = ADChannelCount() > 0 ? ADChannelCount() : static_cast<int>(channels.size());
  if (rows <= 0 || rows > MaxChannels(device->ModelId) ||
      (!channels.isEmpty() && rows > channels.size())) {
    FailStart(ScanListLengthError);
    return;
  }

  const double rate = TDataqSdk::SampleRate();
  if (!std::isfinite(rate) || rate <= 0) {
    FailStart(StartScanError);
    return;
  }

  Device = device;
  Rows = rows;
  RateInEffect = rate;
  // Production is off the nominal rate by RateError: 100 Hz with 0.01 produces 101 scans per
  // second while SampleRate still reports 100.
  ProductionRate = rate * (1 + device->RateError);
  StartMs = NowMs();
  StopMs = StartMs;
  Produced = Delivered = LastEventProduced = 0;
  OverflowPending = false;
  LoseScans = 0;

  Faults.clear();
  for (const TInjectedControlError& e : device->ControlErrors)
    Faults << TFault{e.Seconds * 1000, false, e.Code};
  for (double at : device->Overruns) Faults << TFault{at * 1000, true, 0};
  for (const TInjectedLoss& loss : device->Losses)
    Faults << TFault{loss.Seconds * 1000, false, DeviceGone, loss.Duration * 1000};
  BackAtMs = -1;
  // stable_sort keeps faults at the same time in the order added: control errors, then overruns,
  // then losses.
  std::stable_sort(Faults.begin(), Faults.end(),
                   [](const TFault& a, const TFault& b) { return a.AtMs < b.AtMs; });
  NextFault = 0;

  BoardId = static_cast<qint16>(device->ModelId.toInt());
  Serial = device->SerialReply;
  Revision = 1;

  Started = true;
  Running = true;
  PollTimer.start();
}

void TSimulatedDataqSdk::DataqStop() {
  if (!Running) return;
  StopMs = NowMs();
  Running = false;
  PollTimer.stop();
}

bool TSimulatedDataqSdk::DataqResume() {
  if (!Started || Running || BackAtMs < 0) return false;
  const qint64 now = NowMs();
  // Until BackAtMs has passed the device stays away and false is returned.
  if (static_cast<double>(now - StartMs) < BackAtMs) return false;
  BackAtMs = -1;
  // What fell due while it was away never existed; faults of that time neither.
  const double runMs = static_cast<double>(now - StartMs);
  while (NextFault < Faults.size() && Faults[NextFault].AtMs <= runMs) ++NextFault;
  Running = true;
  // Produce counts from the original StartMs; Delivered then jumps to Produced, so nothing made
  // while away is ever fetched.
  Produce();
  Delivered = LastEventProduced = Produced;
  PollTimer.start();
  return true;
}

void TSimulatedDataqSdk::Produce() {
  if (!Started) return;
  const qint64 end = Running ? NowMs() : StopMs;
  const double elapsed = static_cast<double>(std::max<qint64>(end - StartMs, 0));
  // The small offset keeps exact products (100 ms at 100 Hz = 10 scans) from
  // falling just short through rounding.
  const qint64 due = static_cast<qint64>(std::floor(elapsed * ProductionRate / 1000.0 + 1e-7));
  // max keeps Produced from going backwards after a loss has set it to its due count.
  Produced = std::max(Produced, due);
  // Capacity is in scans: 1<<20 samples over 4 rows is 262144 scans. The oldest scans beyond that
  // count as delivered, and an overrun is flagged.
  const qint64 capacity = BufferSamples / Rows;
  if (Produced - Delivered > capacity) {
    Delivered = Produced - capacity;
    OverflowPending = true;
  }
}

qint32 TSimulatedDataqSdk::Count(qint64 scan, int position) const {
  if (Device->Signal == TSimulatedSignal::Sine) {
    const double t = static_cast<double>(scan) / ProductionRate;
    return static_cast<qint32>(std::nearbyint(std::sin(12 * std::numbers::pi * t) * 16384));
  }
  // Any other signal is a ramp of the scan number, offset by 1000 per position and wrapped into
  // -32768..32767.
  return static_cast<qint32>((scan + 1000LL * position) % 65536) - 32768;
}

TDataqBlock TSimulatedDataqSdk::DataqGetData() {
  if (!Started) return {};
  Produce();
  // Injected losses take only scans already pending; the rest waits for later blocks.
  const qint64 lost = std::min(LoseScans, Produced - Delivered);
  Delivered += lost;
  LoseScans -= lost;
  const int scans = static_cast<int>(Produced - Delivered);
  TDataqBlock block(Rows, scans);
  for (int k = 0; k < Rows; ++k)
    for (int j = 0; j < scans; ++j) block.Set(k, j, Count(Delivered + j, k));
  Delivered = Produced;
  return block;
}

void TSimulatedDataqSdk::Pump() {
  if (!Running) return;
  // A handler may stop, restart or even delete the control: look again after every event.
  const QPointer<TSimulatedDataqSdk> self(this);
  const quint64 run = RunId;
  auto goneOrStopped = [&] { return !self || !Running || RunId != run; };

  const double runMs = static_cast<double>(NowMs() - StartMs);
  while (NextFault < Faults.size() && runMs >= Faults[NextFault].AtMs) {
    const TFault fault = Faults[NextFault++];
    if (fault.Overrun) {
      // Loses one event's worth of scans: EventPoint 400 over 4 rows loses 100, and at least 1.
      LoseScans += std::max<qint64>(EventPoint() / std::max(Rows, 1), 1);
      emit OnOverRun();
    } else if (fault.AwayMs > 0) {
      // Gone at its time: the scans of the device's buffer go with it.
      const qint64 due = static_cast<qint64>(std::floor(fault.AtMs * ProductionRate / 1000 + 1e-7));
      Produced = std::max(Produced, due);
      Delivered = LastEventProduced = Produced;
      LoseScans = 0;
      BackAtMs = fault.AtMs + fault.AwayMs;
      // StopMs at the fault time makes Produce stop counting there until DataqResume.
      StopMs = StartMs + static_cast<qint64>(fault.AtMs);
      Running = false;
      PollTimer.stop();
      emit OnControlError(fault.Code);
      return;
    } else {
      emit OnControlError(fault.Code);
    }
    if (goneOrStopped()) return;
  }

  Produce();
  if (OverflowPending) {
    OverflowPending = false;
    emit OnOverRun();
    if (goneOrStopped()) return;
  }

  const qint64 threshold = std::max<qint64>(EventPoint(), 1);
  // ready counts samples (scans × rows), as EventPoint does. The second test raises a new event
  // only after another EventPoint of fresh production, so an unfetched backlog does not raise an
  // event on every poll.
  const qint64 ready = (Produced - Delivered) * Rows;
  if (ready >= threshold && (Produced - LastEventProduced) * Rows >= threshold) {
    LastEventProduced = Produced;
    emit OnNewData(static_cast<int>(ready));
  }
}
