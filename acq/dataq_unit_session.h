#pragma once
// One recording from a DI-149 or DI-155 on its own thread: opens the port,
// stops a stream an earlier program may have left running, sets the scan
// list, the rate and binary mode, starts, and then reads, decodes and
// averages until stopped or until the unit fails. The run's side takes the
// scans, losses and notes when it likes; the reading never waits for it.

#include <QList>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "acq/dataq_stream.h"
#include "acq/dataq_unit_stream.h"

class QThread;
class TSerialPort;

struct TDataqUnitSetup {
  TDataqStreamModel Model = TDataqStreamModel::DI149;
  int ComNumber = 0;
  QString Node;          // non-empty: the tty to open instead of the COM number's
  QList<quint16> Words;  // the scan list, in order
  TDataqRate Rate;
  // Non-empty: only the unit that gives this serial number is recorded from.
  QString Serial;
  // How this unit reads srate, once a session has found out; the next one
  // then starts at the right pace and holds nothing back to decide it.
  std::optional<bool> SratePerElement;
  // "DI-149 on COM70", for texts.
  QString Name() const;
};

struct TDataqUnitTake {
  std::vector<std::int16_t> Counts;    // scan after scan, one value per list element
  std::vector<TDataqUnitLoss> Losses;  // AtScan counted from the first scan in Counts
  QStringList Notes;                   // for the run's log
  int ErrorCode = 0;  // non-zero: the unit failed, ErrorText says how; nothing follows
  QString ErrorText;
};

struct TDataqUnitInfo {
  int BoardId = 0;
  QString Serial;
  int Revision = 0;
  double ScanRate = 0;  // scans per second in effect, after averaging
};

enum class TDataqUnitStart { Pending, Streaming, Failed };

class TDataqUnitSession {
public:
  // Codes of the control's error table.
  static constexpr int CommunicationError = 2;
  static constexpr int StartScanError = 9;
  static constexpr int ScanListError = 11;
  static constexpr int NotOpenedError = 19;

  static constexpr int SilenceMs = 2000;
  // What is not taken beyond this many samples is dropped (oldest first) and reported as lost.
  static constexpr std::int64_t MaxWaitingSamples = 1 << 21;

  explicit TDataqUnitSession(TDataqUnitSetup setup);
  ~TDataqUnitSession();
  TDataqUnitSession(const TDataqUnitSession&) = delete;
  TDataqUnitSession& operator=(const TDataqUnitSession&) = delete;

  // Configures and starts the unit; returns once it streams (true) or has
  // failed (false, the reason in Take). Every step has a time-out.
  bool Start();
  // The same without waiting: Started() tells how it went.
  void Begin();
  TDataqUnitStart Started() const;
  // Milliseconds since the unit began streaming (0 before).
  qint64 StreamingMs() const;
  TDataqUnitInfo Info() const;
  // The set-up as it stands, a corrected srate and its reading included.
  TDataqUnitSetup CurrentSetup() const;
  // Moves out what arrived since the last call.
  void Take(TDataqUnitTake& into);
  // Stops the unit and closes the port; waits for the reading thread.
  void Stop();
  // The commands sent so far (for tests and the trace).
  QStringList Sent() const;

private:
  enum class TState { Idle, Configuring, Streaming, Failed, Ended };

  void Run();
  bool Configure(class TDataqUnitLink& link, QByteArray& streamStart);
  void Stream(TSerialPort& port, class TDataqUnitLink& link, QByteArray streamStart);
  void Fail(int code, const QString& text);
  void Note(const QString& text);
  void Publish(std::vector<std::int16_t>& counts, std::vector<TDataqUnitLoss>& losses);
  // Restarts the unit at a divisor list-length times larger or smaller.
  bool CorrectSrate(class TDataqUnitLink& link, bool perElement, double measured,
                    QByteArray& streamStart);
  double RawScanRate() const;
  int Elements() const { return int(Setup.Words.size()); }

  TDataqUnitSetup Setup;
  // How this unit reads srate: per list element (the DI-149's document) or
  // per whole scan (the DI-155's); the first seconds of a run may correct it.
  bool SratePerElement;
  std::unique_ptr<QThread> Thread;
  mutable std::mutex Lock;
  std::condition_variable StateChanged;
  TState State = TState::Idle;
  bool StopWanted = false;
  TDataqUnitInfo UnitInfo;
  qint64 StreamBeganMs = -1;
  TDataqUnitTake Outbox;
  QStringList Commands;
};
