/*
 * Checks the run's window title, which names the file and the state only when a file is set and
 * the run is not idle, and checks its time-left line.
 */
#include "app/run_glance.h"

#include <gtest/gtest.h>

#include <QLocale>

TEST(RunGlanceTest, TheTitleNamesTheFileAndWhatTheRunDoes) {
  const struct {
    TRunState State;
    QString File;
    QString Title;
  } cases[] = {
      {TRunState::Idle, "/d/bean.aq4", "Tavrin+d"},
      {TRunState::Recording, "", "Tavrin+d"},
      {TRunState::Recording, "/d/bean.aq4", "bean.aq4 - recording - Tavrin+d"},
      {TRunState::WaitingForDevice, "/d/bean.aq8", "bean.aq8 - waiting for the device - Tavrin+d"},
      {TRunState::Converting, "/d/bean.aq2", "bean.aq2 - converting - Tavrin+d"},
      {TRunState::Done, "/d/bean.aq4", "bean.aq4 - done - Tavrin+d"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunWindowTitle(c.File, c.State), c.Title);
}

TEST(RunGlanceTest, TheTimeLeftWithTheDiskWhenItIsKnown) {
  QLocale::setDefault(QLocale::c());
  // 3 * 3600 + 61 is 10861 s, shown as 3:01:01, and 12'345'678'901 bytes show as 12.3 GB. A disk
  // of -1 drops the disk part, and negative seconds show as 0:00:00.
  EXPECT_EQ(RunLeftText(3 * 3600 + 61, 12'345'678'901), "Left 3:01:01, disk 12.3 GB free");
  EXPECT_EQ(RunLeftText(5, -1), "Left 0:00:05");
  EXPECT_EQ(RunLeftText(-3, 0), "Left 0:00:00, disk 0.0 GB free");
}
