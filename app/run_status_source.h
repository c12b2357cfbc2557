#pragma once
// The run as the status page shows it, read from the run logic at one moment.

#include <QDateTime>
#include <QImage>
#include <memory>

#include "app/run_status.h"

class TRecorder;
class TStatusServer;

TRunStatus RunStatusOf(const TRecorder& recorder);

// The status page's pictures of a run. The whole run's picture costs more the
// longer the run: while the run grows it is drawn again only when the last
// one is OverviewEveryMs old, so that a client asking for it over and over
// cannot take the run's thread from its data.
class TRunStatusPictures {
public:
  static constexpr qint64 OverviewEveryMs = 30000;

  explicit TRunStatusPictures(const TRecorder& recorder) : Recorder(recorder) {}
  QImage Strips() const;
  QImage Overview();

private:
  const TRecorder& Recorder;
  QImage Drawn;
  qint64 DrawnMs = 0;
  int DrawnPoints = -1;
  QDateTime DrawnRun;  // the start of the run it shows
};

// The read-only status server of the recorder's runs.
std::unique_ptr<TStatusServer> MakeRunStatusServer(const TRecorder& recorder);
