// Fuzzes the options loaded from the settings file: whatever the file holds
// and whatever the options held before, every loaded value is one the program
// accepts, and saving then loading again gives the same options.
//
// The settings are text in memory, as the file would hold them.
//
// Input: eleven bytes of starting values (most out of range), then the file.
#include "acq/options.h"
#include "fuzz/fuzz_support.h"
#include "support/MyStRegIni.h"

using fuzz::Check;

namespace {

bool OneOf(int v, std::initializer_list<int> allowed) {
  for (const int a : allowed)
    if (v == a) return true;
  return false;
}

void CheckAccepted(const TOptions& o) {
  for (const int t : {o.ReqTime2Chan, o.ReqTime4Chan, o.ReqTime8Chan})
    Check(t >= 10 && t <= 30000, "request interval in range");
  Check(OneOf(o.NumChanDI148, {2, 4, 8}), "DI-148 channels");
  Check(OneOf(o.NumChanDI155, {2, 4}), "DI-155 channels");
  Check(OneOf(o.NumChanDI158, {2, 4}), "DI-158 channels");
  Check(OneOf(o.NumChanDI710, {2, 4, 8}), "DI-710 channels");
  Check(OneOf(o.NumChanDemo, {2, 4, 8}), "demo channels");
  Check(OneOf(o.NumChanOrca8x, {2, 4, 8}), "amplifier channels");
  Check(OneOf(o.ProcessPriority, {0, 1, 2}), "priority");
}

bool SameStored(const TOptions& a, const TOptions& b) {
  return a.ReqTime2Chan == b.ReqTime2Chan && a.ReqTime4Chan == b.ReqTime4Chan &&
         a.ReqTime8Chan == b.ReqTime8Chan && a.NumChanDI148 == b.NumChanDI148 &&
         a.NumChanDI155 == b.NumChanDI155 && a.NumChanDI158 == b.NumChanDI158 &&
         a.NumChanDI710 == b.NumChanDI710 && a.NumChanDemo == b.NumChanDemo &&
         a.NumChanOrca8x == b.NumChanOrca8x && a.ProcessPriority == b.ProcessPriority &&
         a.AlwaysDI710UL == b.AlwaysDI710UL && a.InvertSignal == b.InvertSignal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  fuzz::TBytes in(data, size);
  TOptions start;
  start.ReqTime2Chan = in.Byte() * 200 - 100;
  start.ReqTime4Chan = in.Byte() * 200 - 100;
  start.ReqTime8Chan = in.Byte() * 200 - 100;
  start.NumChanDI148 = in.Byte() % 10;
  start.NumChanDI155 = in.Byte() % 10;
  start.NumChanDI158 = in.Byte() % 10;
  start.NumChanDI710 = in.Byte() % 10;
  start.NumChanDemo = in.Byte() % 10;
  start.NumChanOrca8x = in.Byte() % 10;
  start.ProcessPriority = in.Byte() % 5 - 1;
  const int flags = in.Byte();
  start.AlwaysDI710UL = flags & 1;
  start.InvertSignal = flags & 2;
  const QByteArray file = in.Rest();

  QByteArray text = file;
  TStRegIni ini(&text);
  TOptions loaded = start;
  loaded.LoadOptions(ini);
  CheckAccepted(loaded);

  loaded.SaveOptions(ini);
  TOptions again;
  again.LoadOptions(ini);
  Check(SameStored(again, loaded), "saved options load unchanged");
  return 0;
}
