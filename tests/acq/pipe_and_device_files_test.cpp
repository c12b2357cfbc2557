// Settings and simulation files that are pipes, devices or huge are named and
// left unread; the channel count of a model comes from the options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>

#include "acq/options.h"
#include "acq/simulated_devices.h"
#include "common/alarm_guard.h"
#include "common/temp_dir.h"

namespace {
// Each test gets a named pipe and a symlink to /dev/zero in its temp directory; opening a pipe
// with no writer blocks and /dev/zero never ends, so reading either as a file would hang or grow
// without bound.
class PipeAndDeviceFilesTest : public TTempDirTest {
protected:
  void SetUp() override {
    ASSERT_EQ(::mkfifo(QFile::encodeName(PathOf("fifo.ini")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", PathOf("zero.ini")));
  }
};
}  // namespace

// Both paths are reported as "not a regular file" and leave a field set beforehand untouched,
// while a real file still loads and returns an empty string.
TEST_F(PipeAndDeviceFilesTest, OptionsFromAPipeOrADeviceKeepTheirDefaults) {
  TAlarmGuard guard(20);
  for (const char* name : {"fifo.ini", "zero.ini"}) {
    TOptions options;
    options.NumChanDemo = 2;
    const QString problem = options.LoadOptions(PathOf(name));
    EXPECT_TRUE(problem.contains("not a regular file")) << name << ": " << problem.toStdString();
    EXPECT_EQ(options.NumChanDemo, 2) << name;
  }
  TOptions options;
  EXPECT_EQ(options.LoadOptions(WriteFile("ok.ini", "[Options]\nNumChan_Demo=8\n")), QString());
  EXPECT_EQ(options.NumChanDemo, 8);
}

// Simulated-device loading refuses the same two paths with an empty device list and the same
// message.
TEST_F(PipeAndDeviceFilesTest, SimulatedDevicesFromAPipeOrADeviceAreRefused) {
  TAlarmGuard guard(20);
  for (const char* name : {"fifo.ini", "zero.ini"}) {
    const TSimulatedDevicesLoad load = LoadSimulatedDevices(PathOf(name));
    EXPECT_TRUE(load.Devices.isEmpty()) << name;
    EXPECT_TRUE(load.Error.contains("not a regular file"))
        << name << ": " << load.Error.toStdString();
  }
}

// Models with an option return it; 149, which has none, gets its maximum of 8, and an empty model
// gets 0.
TEST(ChannelsForModel, TheOptionsOfTheModelOrItsMaximum) {
  TOptions options;
  options.NumChanDI148 = 2;
  options.NumChanDI155 = 2;
  options.NumChanDI158 = 2;
  options.NumChanDI710 = 4;
  options.NumChanDemo = 8;
  options.NumChanOrca8x = 4;
  const struct {
    const char* Model;
    int Channels;
  } cases[] = {{"148", 2},  {"155", 2},    {"158", 2}, {"710", 4},
               {"Demo", 8}, {"ORCA8X", 4}, {"149", 8}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(options.ChannelsForModel(c.Model), c.Channels) << c.Model;
}
