/*
 * Checks the in-memory registry parsed from a bracket-header, name=value text. Keys and value
 * names match without regard to case, and a read of the wrong type or of a missing name gives
 * nothing. Merging adds keys and replaces values, and loading from a file reports a missing file
 * by name. Each test builds a registry with FromText, SetInteger/SetString or LoadFile, then
 * queries it through OpenKey and the returned key's ReadInteger/ReadString.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "common/temp_dir.h"

namespace {
// A "dword:" prefix marks an integer value. The test expects exactly two bad lines here: the one
// without "=" and the dword whose text is not a number.
const char* Fixture = R"(; two service keys
[SYSTEM\CurrentControlSet\Services\FTSER2K\ENUM]
Count=dword:1
0=FTDIBUS\VID_0403+PID_6001+A1\0000

[SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+A1\0000\Device Parameters]
PortName=COM7
not a value line
Broken=dword:seven
)";
}  // namespace

TEST(FixtureRegistryTest, ReadsKeysAndValuesWithoutRegardToCase) {
  // Starts at -1, so the check below proves FromText wrote the count instead of leaving it
  // untouched.
  int bad = -1;
  TFixtureRegistry registry = TFixtureRegistry::FromText(Fixture, &bad);
  EXPECT_EQ(bad, 2);
  auto key = registry.OpenKey("system\\currentcontrolset\\services\\ftser2k\\enum");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->ReadInteger("COUNT"), 1);
  EXPECT_EQ(key->ReadString("0"), "FTDIBUS\\VID_0403+PID_6001+A1\\0000");
  // An integer is not a string, and a missing value is neither.
  EXPECT_FALSE(key->ReadString("Count"));
  EXPECT_FALSE(key->ReadInteger("0"));
  EXPECT_FALSE(key->ReadString("1"));

  // A trailing backslash still finds the key, and the space inside "Device Parameters" is part of
  // the key name.
  auto params = registry.OpenKey(
      "SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+A1\\0000\\Device Parameters\\");
  ASSERT_TRUE(params);
  EXPECT_EQ(params->ReadString("portname"), "COM7");
  // Broken failed to parse as an integer, so reading it as one yields nothing.
  EXPECT_FALSE(params->ReadInteger("Broken"));
}

TEST(FixtureRegistryTest, MissingKeyDoesNotOpen) {
  TFixtureRegistry registry = TFixtureRegistry::FromText(Fixture);
  EXPECT_FALSE(registry.OpenKey("System\\CurrentControlSet\\Services\\usbser\\Enum"));
  // An empty path opens no key, and a default-constructed registry holds no keys at all.
  EXPECT_FALSE(registry.OpenKey(""));
  EXPECT_TRUE(TFixtureRegistry().IsEmpty());
}

TEST(FixtureRegistryTest, MergeAddsKeysAndReplacesValues) {
  TFixtureRegistry registry = TFixtureRegistry::FromText(Fixture);
  TFixtureRegistry more;
  more.SetInteger("SYSTEM\\CurrentControlSet\\Services\\FTSER2K\\ENUM", "Count", 2);
  more.SetString("System\\CurrentControlSet\\Services\\usbser\\Enum", "0", "USB\\VID_0683");
  // Merge sets Count to 2 while value 0 of the same key survives, and it adds the second key
  // whole.
  registry.Merge(more);
  EXPECT_EQ(
      registry.OpenKey("SYSTEM\\CurrentControlSet\\Services\\FTSER2K\\ENUM")->ReadInteger("Count"),
      2);
  EXPECT_EQ(registry.OpenKey("SYSTEM\\CurrentControlSet\\Services\\FTSER2K\\ENUM")->ReadString("0"),
            "FTDIBUS\\VID_0403+PID_6001+A1\\0000");
  EXPECT_TRUE(registry.OpenKey("system\\currentcontrolset\\services\\USBSER\\enum"));
}

class FixtureFileTest : public TTempDirTest {};

TEST_F(FixtureFileTest, LoadsAFileAndReportsAMissingOne) {
  TFixtureRegistry registry;
  // WriteFile returns the path of the file it wrote in the temporary folder.
  ASSERT_TRUE(registry.LoadFile(WriteFile("reg.txt", Fixture)));
  EXPECT_TRUE(registry.OpenKey("SYSTEM\\CurrentControlSet\\Services\\FTSER2K\\ENUM"));
  QString error;
  // A missing file makes LoadFile return false, and the error text names that file.
  EXPECT_FALSE(registry.LoadFile(PathOf("none.txt"), &error));
  EXPECT_TRUE(error.contains("none.txt"));
  // Binary garbage is no registry, but no crash either.
  static const char bytes[] = "\x00\xff[\x01=\n]]=[";
  TFixtureRegistry garbage;
  // sizeof bytes - 1 drops only the terminating NUL and keeps the leading embedded one, which a
  // plain C-string conversion would cut at. A readable file of unusable lines still loads.
  EXPECT_TRUE(garbage.LoadFile(WriteFile("bin", QByteArray(bytes, sizeof bytes - 1))));
}
