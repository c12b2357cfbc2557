/*
 * Drives one real DI-149 or DI-155 through a TDataqUnitSession and turns what it takes in into the
 * SDK's events. DataqStart checks the scan list, rate and port holders before opening a session.
 * Pump, driven by a 10 ms timer and by the owner, queues scans in Ready and loss marks in Losses.
 * It then raises events in scan order, so each overrun falls exactly between the scans around it.
 * Once a run has started, DataqResume looks for a lost unit with one attempt session at a time and
 * adopts it when it streams. RunId drops queued failures of an earlier run.
 */
#include "acq/dataq_native_sdk.h"

#include <QPointer>
#include <QSet>
#include <algorithm>
#include <limits>

#include "acq/dataq.h"
#include "acq/models.h"
#include "acq/simulated_devices.h"
#include "acq/simulated_seams.h"
#include "platform/seams.h"

namespace {

constexpr int ScanListError = 11;
constexpr int StartScanError = 9;
constexpr int ScanListLengthError = 14;
constexpr int AlreadyOpenError = 21;

// Analog inputs of each unit: eight on the DI-149, four on the DI-155.
int AnalogInputs(TDataqStreamModel model) {
  return model == TDataqStreamModel::DI149 ? 8 : 4;
}

}  // namespace

TNativeDataqSdk::TNativeDataqSdk(QObject* parent) : TDataqSdk(parent) {
  PollTimer.setInterval(PollMs);
  connect(&PollTimer, &QTimer::timeout, this, &TNativeDataqSdk::Pump);
}

TNativeDataqSdk::~TNativeDataqSdk() {
  EndSession();
}

void TNativeDataqSdk::SetUnit(TDataqStreamModel model, int comNumber, const QString& node) {
  Model = model;
  ComNumber = comNumber;
  Node = node;
}

double TNativeDataqSdk::SampleRate() const {
  // Pump copies the session's ScanRate into Info, so once started this is the rate the unit
  // reports, not the one asked for.
  return Started ? Info.ScanRate : TDataqSdk::SampleRate();
}

void TNativeDataqSdk::Fail(int code, const QString& text) {
  Detail = text;
  // The maker's control reports failures through its event, after the call returned.
  const quint64 run = RunId;
  QMetaObject::invokeMethod(
      this,
      [this, code, run] {
        if (run == RunId) emit OnControlError(code);
      },
      Qt::QueuedConnection);
}

// Polling stops and any resume attempt is dropped even when no session is open.
void TNativeDataqSdk::EndSession() {
  PollTimer.stop();
  Attempt.reset();
  if (!Session) return;
  Session->Stop();
  LastCommands = Session->Sent();
  if (Started) {
    // A corrected srate and its reading carry over to the unit's return.
    const QString serial = Recorded.Serial;
    // The serial number from the start is kept over whatever CurrentSetup holds.
    Recorded = Session->CurrentSetup();
    Recorded.Serial = serial;
  }
  Session.reset();
}

void TNativeDataqSdk::DataqStart() {
  // A start while a session is open does nothing.
  if (Session) return;
  // All state from the previous run is reset before validation, so a start that fails leaves
  // Started, and so CanResume, false.
  ++RunId;
  Started = false;
  Attempt.reset();
  Places.clear();
  Told.clear();
  BackMsAgo.reset();
  Detail.clear();
  LastLoss.reset();
  Ready.clear();
  Losses.clear();
  Delivered = 0;
  PendingError = 0;

  TDataqUnitSetup setup;
  setup.Model = Model;
  setup.ComNumber = ComNumber;
  setup.Node = Node;
  const QString name = setup.Name();
  const QList<qint32> channels = ChannelList();
  const QList<qint32> gains = GainList();
  // A positive ADChannelCount says how many list entries are used; otherwise the whole list is
  // used. On a DI-155, ADChannelCount 5 fails, and so does 3 with only two channels listed.
  const int rows = ADChannelCount() > 0 ? ADChannelCount() : int(channels.size());
  if (rows < 1 || rows > AnalogInputs(Model) || rows > channels.size()) {
    Fail(ScanListLengthError, QStringLiteral("The %1 cannot scan %2 channels").arg(name).arg(rows));
    return;
  }
  QSet<qint32> seen;
  for (int i = 0; i < rows; ++i) {
    const qint32 channel = channels[i];
    // The unit takes each input once: a second entry would be dropped, and every later
    // channel would shift.
    if (channel < 0 || channel >= AnalogInputs(Model) || seen.contains(channel)) {
      Fail(ScanListError, QStringLiteral("The %1 has no input %2 for list position %3")
                              .arg(name)
                              .arg(channel + 1)
                              .arg(i));
      return;
    }
    seen.insert(channel);
    // The channel goes in the low byte. On a DI-155 the range code goes in the high byte, e.g.
    // channel 2 with code 3 gives 0x0302.
    quint16 word = quint16(channel);
    if (Model == TDataqStreamModel::DI155) {
      const int gain = Di155GainCode(gains.value(i, -1));
      if (gain < 0) {
        Fail(ScanListError, QStringLiteral("The %1 has no range for code %2 (list position %3)")
                                .arg(name)
                                .arg(gains.value(i, -1) + 100)
                                .arg(i));
        return;
      }
      word |= quint16(gain << 8);
    }
    setup.Words << word;
  }
  const double wanted = TDataqSdk::SampleRate();
  const std::optional<TDataqRate> rate =
      Model == TDataqStreamModel::DI149 ? Di149Rate(wanted, rows) : Di155Rate(wanted, rows);
  if (!rate) {
    Fail(StartScanError,
         QStringLiteral("The %1 cannot scan %2 channels at %3 Hz").arg(name).arg(rows).arg(wanted));
    return;
  }
  setup.Rate = *rate;

  // The start begins with "stop": it would end another program's recording.
  const QList<TProcessEntry> holders =
      Seams().Processes->PortHolders(Node.isEmpty() ? PortNode(ComNumber) : Node);
  if (!holders.isEmpty()) {
    QStringList names;
    for (const TProcessEntry& p : holders)
      names << QStringLiteral("%1, PID %2").arg(p.ExeName).arg(p.Pid);
    Fail(AlreadyOpenError, QStringLiteral("The %1 is open in another program (%2); close it first")
                               .arg(name, names.join(QStringLiteral("; "))));
    return;
  }

  Session = std::make_unique<TDataqUnitSession>(setup);
  // The failed session's notes and error are taken before it is ended, then reported; an error
  // code of 0 is reported as StartScanError.
  if (!Session->Start()) {
    TDataqUnitTake take;
    Session->Take(take);
    EndSession();
    for (const QString& note : take.Notes) emit OnNote(note);
    Fail(take.ErrorCode ? take.ErrorCode : StartScanError, take.ErrorText);
    return;
  }
  Info = Session->Info();
  // Recorded is the set-up a resume reopens on whichever port the unit turns up.
  Recorded = setup;
  Recorded.Serial = Info.Serial;
  Rows = rows;
  Started = true;
  PollTimer.start();
}

QList<TNativeDataqSdk::TPlace> TNativeDataqSdk::ResumePlaces() const {
  QList<TPlace> places{{Recorded.ComNumber, Recorded.Node}};
  // Without its serial number another unit of the model could not be told from it.
  if (Recorded.Serial.isEmpty()) return places;
  // SavesTrace is false, so the user's saved trace stays. Only other valid COM numbers listing the
  // same model are added, and a simulated device with no tty behind it is skipped.
  TDataq found;
  found.SavesTrace = false;
  const int n = found.ScanDevices();
  for (int i = 0; i < n; ++i) {
    const QString model = found.DeviceModelId(i);
    const int com = found.DeviceComNumber(i);
    if (!(Model == TDataqStreamModel::DI149 ? IsDI149(model) : IsDI155(model))) continue;
    if (com <= 0 || com == Recorded.ComNumber) continue;
    const std::optional<TSimulatedDevice> device =
        FindSimulatedDevice(QStringLiteral("COM%1").arg(com));
    if (device && !device->IsUnitOnTty()) continue;  // simulated: no unit to talk to
    places.push_back({com, device ? device->Tty : QString()});
  }
  return places;
}

void TNativeDataqSdk::BeginAttempt() {
  // A new round of places is built once the last round is used up. Places held by another process
  // are skipped; if all are held, no attempt begins and the next DataqResume builds a fresh round.
  if (Places.isEmpty()) Places = ResumePlaces();
  while (!Places.isEmpty()) {
    const TPlace place = Places.takeFirst();
    // The set-up begins with "stop": it would end another program's recording.
    const QString node = place.Node.isEmpty() ? PortNode(place.ComNumber) : place.Node;
    if (!Seams().Processes->PortHolders(node).isEmpty()) continue;
    TDataqUnitSetup setup = Recorded;
    setup.ComNumber = place.ComNumber;
    setup.Node = place.Node;
    Attempt = std::make_unique<TDataqUnitSession>(setup);
    Attempt->Begin();
    return;
  }
}

bool TNativeDataqSdk::DataqResume() {
  // Only a started run whose session has ended can resume.
  if (!Started || Session) return false;
  QString refusal;
  if (Attempt) {
    // Pending returns at once without a new attempt; Failed drops the attempt and goes on to the
    // next place in this same call.
    switch (Attempt->Started()) {
      case TDataqUnitStart::Pending:
        return false;
      case TDataqUnitStart::Streaming:
        return Adopt();
      case TDataqUnitStart::Failed: {
        TDataqUnitTake take;
        Attempt->Take(take);
        Attempt.reset();
        // A port not there (yet) is the wait itself; a unit that answered
        // and was refused is worth a line, once.
        if (take.ErrorCode != TDataqUnitSession::NotOpenedError && !Told.contains(take.ErrorText))
          refusal = take.ErrorText;
        break;
      }
    }
  }
  BeginAttempt();
  if (!refusal.isEmpty()) {
    Told.insert(refusal);
    emit OnNote(refusal);
  }
  return false;
}

bool TNativeDataqSdk::Adopt() {
  Session = std::move(Attempt);
  BackMsAgo = Session->StreamingMs();
  Info = Session->Info();
  const TDataqUnitSetup setup = Session->CurrentSetup();
  // A unit found at another COM number or node is noted; one back on its own port is not.
  const bool moved = setup.ComNumber != Recorded.ComNumber || setup.Node != Recorded.Node;
  Recorded.ComNumber = setup.ComNumber;
  Recorded.Node = setup.Node;
  PendingError = 0;
  Detail.clear();
  Places.clear();
  Told.clear();
  PollTimer.start();
  if (moved)
    emit OnNote(QStringLiteral("The unit with serial number %1 came back as the %2")
                    .arg(Recorded.Serial, setup.Name()));
  return true;
}

void TNativeDataqSdk::DataqStop() {
  EndSession();
}

std::int64_t TNativeDataqSdk::NextLoss() const {
  // With no loss queued, the largest int64 is returned so it never limits a block.
  return Losses.empty() ? std::numeric_limits<std::int64_t>::max() : Losses.front().AtScan;
}

TDataqBlock TNativeDataqSdk::DataqGetData() {
  // Before a start the block has no dimensions; after it, an empty block is Rows × 0.
  if (!Started) return {};
  // A block holds the fewest of: the whole scans waiting, the scans before the next loss, and what
  // fits in MaxEventSamples (with 3 rows, 10922 scans). Ready is interleaved, so scan j, row k is
  // Ready[j * Rows + k].
  const std::int64_t waiting = std::int64_t(Ready.size()) / Rows;
  const std::int64_t upToLoss = NextLoss() - Delivered;
  const int scans = int(std::min({waiting, upToLoss, std::int64_t(MaxEventSamples / Rows)}));
  TDataqBlock block(Rows, scans);
  for (int j = 0; j < scans; ++j)
    for (int k = 0; k < Rows; ++k) block.Set(k, j, Ready[std::size_t(j * Rows + k)]);
  Ready.erase(Ready.begin(), Ready.begin() + std::ptrdiff_t(scans) * Rows);
  Delivered += scans;
  return block;
}

void TNativeDataqSdk::Pump() {
  if (!Session) return;
  TDataqUnitTake take;
  Session->Take(take);
  Info.ScanRate = Session->Info().ScanRate;
  // Loss positions arrive relative to this take and are shifted by the scans already received: 100
  // delivered, 20 waiting and a loss at 5 gives AtScan 125.
  const std::int64_t received = Delivered + std::int64_t(Ready.size()) / Rows;
  for (const TDataqUnitLoss& loss : take.Losses)
    Losses.push_back({received + loss.AtScan, loss.Scans});
  Ready.insert(Ready.end(), take.Counts.begin(), take.Counts.end());
  // Only the first error is kept until it is raised.
  if (take.ErrorCode != 0 && PendingError == 0) {
    PendingError = take.ErrorCode;
    Detail = take.ErrorText;
  }

  // A handler may stop, restart or delete the control: look again after every event.
  const QPointer<TNativeDataqSdk> self(this);
  const quint64 run = RunId;
  auto goneOrStopped = [&] { return !self || RunId != run || !Session; };
  for (const QString& note : take.Notes) {
    emit OnNote(note);
    if (goneOrStopped()) return;
  }
  for (;;) {
    // An overrun is raised only when delivery reaches the lost position, so every scan before the
    // loss is handed out first.
    if (!Losses.empty() && Losses.front().AtScan == Delivered) {
      LastLoss = Losses.front().Scans;
      Losses.pop_front();
      emit OnOverRun();
      if (goneOrStopped()) return;
      continue;
    }
    const std::int64_t waiting =
        std::min(std::int64_t(Ready.size()) / Rows, NextLoss() - Delivered);
    const bool flush = PendingError != 0 || !Losses.empty();
    // Data events wait for EventPoint samples (at least 1), unless an error or loss is pending;
    // then the remainder is flushed so that event can follow.
    if (waiting <= 0 || (waiting * Rows < std::max(EventPoint(), 1) && !flush)) break;
    const std::int64_t before = Delivered;
    emit OnNewData(int(std::min<std::int64_t>(waiting * Rows, MaxEventSamples)));
    // If the handler fetched nothing, the loop stops instead of raising the same count again; the
    // next Pump retries.
    if (goneOrStopped() || Delivered == before) return;
  }
  // The error is raised only after every received scan is handed out and no loss remains.
  // PendingError is reset and the timer stopped before emitting.
  if (PendingError != 0 && Ready.empty() && Losses.empty()) {
    const int code = PendingError;
    PendingError = 0;
    PollTimer.stop();
    emit OnControlError(code);
  }
}
