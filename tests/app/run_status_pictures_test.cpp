// The status page's whole-run picture: drawn again while the run grows only
// once the last one is old enough, at once when the run has ended or a new one began.
#include <gtest/gtest.h>

#include "app/run_status_source.h"
#include "common/recorder_fixture.h"

namespace {
class RunStatusPicturesTest : public TManualRecorderTest {};
}  // namespace

TEST_F(RunStatusPicturesTest, TheOverviewIsRedrawnOnlyWhenOldOrFinal) {
  UseDemo();
  TRunStatusPictures pictures(*Recorder);
  Recorder->bnStartMeasClick();  // 36 s at 100 Hz
  TickDemo(20);
  const QImage first = pictures.Overview();
  ASSERT_FALSE(first.isNull());
  TickDemo(40);  // 10 s on: the run has grown, the picture stays
  EXPECT_EQ(pictures.Overview().cacheKey(), first.cacheKey());
  TickDemo(80);  // 30 s after it was drawn
  const QImage later = pictures.Overview();
  EXPECT_NE(later.cacheKey(), first.cacheKey());

  TickDemoUntilStopped();
  const QImage final = pictures.Overview();
  EXPECT_NE(final.cacheKey(), later.cacheKey());
  EXPECT_EQ(pictures.Overview().cacheKey(), final.cacheKey());

  Clock.Advance(60000);
  Dialogs.ExpectConfirm("Intermediate datafile already exists. Overwrite it?", true);
  Recorder->bnStartMeasClick();
  TickDemo(4);
  EXPECT_NE(pictures.Overview().cacheKey(), final.cacheKey());
}
