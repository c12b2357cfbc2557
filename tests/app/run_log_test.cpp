/*
 * Checks the statistics lines and the rate warning that the run log builds at the end of a run.
 * Each case begins a run, counts four calls and two blocks of 3 and 7 ms, and then compares both
 * the returned warning and the whole line list. A second test shows that BeginRun clears the lines
 * and counters but keeps the startup lines.
 */
#include "app/run_log.h"

#include <gtest/gtest.h>

#include <QLocale>

namespace {
struct TStatisticsCase {
  const char* Name;
  TRunLog::TFigures Figures;
  // Empty: no warning.
  QString Warning;
  QStringList Between;  // the lines between the specified rate and the call count
};
}  // namespace

// The warning is the reader's only sign of a faulty device: it must come for a
// measured rate off by more than 1 % and never for one within it or not measured.
TEST(RunLogTest, TheRateWarningFollowsTheMeasuredDeviation) {
  QLocale::setDefault(QLocale::c());
  // In the 2 % case, 980 samples over 10 s give 98.00 Hz. With 2 gaps and 50 lost samples, (950 +
  // 50) / 10 gives the 100.00 Hz named in the last sentence. With zero seconds, the measured rate
  // shows as the specified 100.00 Hz and no warning comes.
  const std::vector<TStatisticsCase> cases = {
      {"not measured (demo device)", {100, false, 3.6, 300, 0, 0, 3600}, {}, {}},
      {"within 1 %",
       {100, true, 10, 995, 0, 0, 10000},
       {},
       {"Measured  sample rate: 99.50 Hz", "Deviation            : 0.50 %"}},
      {"2 % low",
       {100, true, 10, 980, 0, 0, 10000},
       "Deviation in sample rate greater than 1%.\r \rSpecified rate: 100.00 Hz\rMeasured rate: "
       "98.00 Hz\r \rYour acquisition device may be faulty.",
       {"Measured  sample rate: 98.00 Hz", "Deviation            : 2.00 %"}},
      {"low, with the losses the program recorded",
       {100, true, 10, 950, 2, 50, 10000},
       "Deviation in sample rate greater than 1%.\r \rSpecified rate: 100.00 Hz\rMeasured rate: "
       "95.00 Hz\r \rYour acquisition device may be faulty.\r \rThe program recorded 2 gaps with "
       "50 samples/channel lost; without them the measured rate would be 100.00 Hz.",
       {"Measured  sample rate: 95.00 Hz", "Deviation            : 5.00 %",
        "The program recorded 2 gaps with 50 samples/channel lost; without them the measured "
        "rate would be 100.00 Hz."}},
      {"no run time",
       {100, true, 0, 0, 0, 0, 0},
       {},
       {"Measured  sample rate: 100.00 Hz", "Deviation            : 0.00 %"}},
  };
  for (const TStatisticsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRunLog log;
    log.BeginRun();
    for (int i = 0; i < 4; ++i) log.CountCall();
    log.BlockTook(3);
    log.BlockTook(7);
    EXPECT_EQ(log.AddStatistics(c.Figures), c.Warning);
    QStringList expected{"Specified sample rate: 100.00 Hz"};
    expected << c.Between;
    // Time per call is the last figure divided over the four counted calls, so 10000 / 4 gives
    // 2500.0 msecs, printed with a C locale point.
    expected << "Calls to NewData     : 4"
             << QString("Time per call        : %1 msecs")
                    .arg(QLocale::c().toString(c.Figures.AtMs / 4.0, 'f', 1))
             << "Data process time min: 3 msecs"
             << "Data process time max: 7 msecs";
    EXPECT_EQ(log.Lines(), expected);
  }
}

TEST(RunLogTest, ARunStartsItsLinesAndFiguresAfresh) {
  TRunLog log;
  log.AddStartup({"version"});
  log.Add("old run");
  log.CountCall();
  log.BlockTook(50);
  // BeginRun must drop the old line, the call count and the 50 ms block, so the later maximum is 2
  // ms, and it must still keep the startup lines.
  log.BeginRun();
  EXPECT_TRUE(log.Lines().isEmpty());
  EXPECT_EQ(log.CallCount(), 0);
  EXPECT_EQ(log.Startup(), QStringList{"version"});
  log.BlockTook(2);
  log.AddStatistics({100, false, 1, 100, 0, 0, 0});
  EXPECT_TRUE(log.Lines().contains("Data process time max: 2 msecs"));
}
