#pragma once
// The control for a real DI-149 or DI-155: a TDataqUnitSession reads the unit
// on its own thread; on the event loop this side hands the scans to the run
// as the maker's control does, one data event per EventPoint samples, an
// overrun event exactly where scans were lost (with their number), and the
// unit's failure as a control error once every scan before it is handed out.
// A unit lost during a run is looked for again, without blocking the event
// loop: on its port, then, known by its serial number, on every port where a
// unit of its model is listed; it is set up as before and goes on.

#include <QSet>
#include <QTimer>
#include <deque>
#include <memory>
#include <vector>

#include "acq/dataq_sdk.h"
#include "acq/dataq_unit_session.h"

class TNativeDataqSdk : public TDataqSdk {
  Q_OBJECT

public:
  static constexpr int PollMs = 10;
  // A data event's count is a 16-bit number.
  static constexpr int MaxEventSamples = 32767;

  explicit TNativeDataqSdk(QObject* parent = nullptr);
  ~TNativeDataqSdk() override;

  // The unit the next start records from; node non-empty: opened by that path.
  void SetUnit(TDataqStreamModel model, int comNumber, const QString& node);

  double SampleRate() const override;
  qint16 InfoBoardID() const override { return qint16(Info.BoardId); }
  QString InfoSerial() const override { return Info.Serial; }
  qint16 InfoRev() const override { return qint16(Info.Revision); }

  void DataqStart() override;
  void DataqStop() override;
  TDataqBlock DataqGetData() override;
  QString ErrorDetail() const override { return Detail; }
  std::optional<qint64> ScansLostAtOverRun() const override { return LastLoss; }
  bool CanResume() const override { return Started; }
  // Each call looks at the attempt under way or begins the next one.
  bool DataqResume() override;
  std::optional<qint64> ResumedMsAgo() const override { return BackMsAgo; }

  // Raises what has arrived; the poll timer calls it too.
  void Pump();
  // The commands the last session sent, once it has ended.
  QStringList SentCommands() const { return LastCommands; }

private:
  struct TPlace {
    int ComNumber = 0;
    QString Node;  // empty: the COM number's own tty
  };

  void Fail(int code, const QString& text);
  void EndSession();
  std::int64_t NextLoss() const;
  // Where the lost unit may be now: its port first.
  QList<TPlace> ResumePlaces() const;
  void BeginAttempt();
  bool Adopt();

  TDataqStreamModel Model = TDataqStreamModel::DI149;
  int ComNumber = 0;
  QString Node;
  std::unique_ptr<TDataqUnitSession> Session;
  QTimer PollTimer;
  quint64 RunId = 0;
  bool Started = false;
  int Rows = 0;
  TDataqUnitInfo Info;
  std::vector<std::int16_t> Ready;    // scans received, not yet handed out
  std::deque<TDataqUnitLoss> Losses;  // AtScan counted like Delivered
  std::int64_t Delivered = 0;         // scans handed out
  int PendingError = 0;
  QString Detail;
  std::optional<qint64> LastLoss;
  QStringList LastCommands;

  TDataqUnitSetup Recorded;  // the unit of this run and its set-up, once started
  std::unique_ptr<TDataqUnitSession> Attempt;
  QList<TPlace> Places;  // still to try in this round
  QSet<QString> Told;    // refusals already noted in this wait
  std::optional<qint64> BackMsAgo;
};
