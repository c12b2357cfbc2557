/*
 * Loads and saves the acquisition settings of TOptions in the "Options" and "Marks" sections of a
 * TStRegIni store, either one opened from a file name or one the caller holds. Loading reads each
 * key with the field's current value as its default. It then passes the value through OneOf or
 * Within, so a missing key keeps the field and a stored value outside its range gets a fixed
 * fallback. Saving writes the same keys back, except that ResumeMinutes and StatusPort stay out of
 * a file that lacks them while they are 0.
 */
#include "acq/options.h"

#include <initializer_list>

#include "acq/models.h"
#include "support/MyStRegIni.h"

namespace {
const QString Section = QStringLiteral("Options");
const QString MarksSection = QStringLiteral("Marks");

// Returns value only when it equals one of allowed; for example 3 checked against {2, 4, 8} gives
// the replacement.
int OneOf(int value, std::initializer_list<int> allowed, int replacement) {
  for (const int a : allowed)
    if (value == a) return value;
  return replacement;
}

// Both bounds are inclusive: with 10..30000, both 10 and 30000 are kept, while 9 becomes the
// replacement.
int Within(int value, int low, int high, int replacement) {
  return value < low || value > high ? replacement : value;
}
}  // namespace

QString TOptions::DefaultFileName() {
  return GetIniFileName();
}

QString TOptions::LoadOptions(const QString& fileName) {
  TStRegIni ini(fileName);
  return LoadOptions(ini);
}

QString TOptions::LoadOptions(TStRegIni& ini) {
  // A file problem ends loading before any field is touched, so the object keeps every value it
  // had.
  if (const QString problem = ini.FileProblem(); !problem.isEmpty())
    return QStringLiteral("Settings not read, defaults used: ") + problem;
  ini.SetCurrentSection(Section);
  // A stored 5 ms is below 10 and becomes 500, not the value the field held before.
  ReqTime2Chan = Within(ini.ReadInteger("DataReqTime_2chan_msec", ReqTime2Chan), 10, 30000, 500);
  ReqTime4Chan = Within(ini.ReadInteger("DataReqTime_4chan_msec", ReqTime4Chan), 10, 30000, 500);
  ReqTime8Chan = Within(ini.ReadInteger("DataReqTime_8chan_msec", ReqTime8Chan), 10, 30000, 500);
  NumChanDI148 = OneOf(ini.ReadInteger("NumChan_DI148", NumChanDI148), {2, 4, 8}, 8);
  NumChanDI155 = OneOf(ini.ReadInteger("NumChan_DI155", NumChanDI155), {2, 4}, 4);
  NumChanDI158 = OneOf(ini.ReadInteger("NumChan_DI158", NumChanDI158), {2, 4}, 4);
  NumChanDI710 = OneOf(ini.ReadInteger("NumChan_DI710", NumChanDI710), {2, 4, 8}, 8);
  NumChanDemo = OneOf(ini.ReadInteger("NumChan_Demo", NumChanDemo), {2, 4, 8}, 8);
  NumChanOrca8x = OneOf(ini.ReadInteger("NumChan_ORCA8X", NumChanOrca8x), {2, 4, 8}, 8);
  ProcessPriority = OneOf(ini.ReadInteger("ProcessPriority", ProcessPriority), {0, 1, 2}, 1);
  AlwaysDI710UL = ini.ReadBool("AlwaysDI710UL", AlwaysDI710UL);
  InvertSignal = ini.ReadBool("InvertSignal", InvertSignal);
  ResumeMinutes = Within(ini.ReadInteger("ResumeMinutes", ResumeMinutes), 0, MaxResumeMinutes, 0);
  StatusPort = Within(ini.ReadInteger("StatusPort", StatusPort), 0, 65535, 0);
  ini.SetCurrentSection(MarksSection);
  // Keys "1".."9" map to list positions 0..8. simplified() turns line breaks and runs of spaces
  // into single spaces, and a key whose text simplifies to nothing keeps the preset already held.
  for (int key = 1; key <= MarkKeys; ++key) {
    // A preset is one line of at most 80 characters, never empty.
    const QString text =
        ini.ReadString(QString::number(key), MarkPresets.value(key - 1)).simplified().left(80);
    if (!text.isEmpty()) MarkPresets[key - 1] = text;
  }
  return QString();
}

QStringList TOptions::DefaultMarkPresets() {
  QStringList presets;
  for (int key = 1; key <= MarkKeys; ++key) presets << QStringLiteral("Mark %1").arg(key);
  return presets;
}

// Models are tested in this fixed order and the first match's field is returned; any other model
// gets MaxChannels(model).
int TOptions::ChannelsForModel(const QString& model) const {
  if (IsDI148(model)) return NumChanDI148;
  if (IsDI155(model)) return NumChanDI155;
  if (IsDI158(model)) return NumChanDI158;
  if (IsDI710(model)) return NumChanDI710;
  if (IsDemoModel(model)) return NumChanDemo;
  if (IsOrca8xModel(model)) return NumChanOrca8x;
  return MaxChannels(model);
}

void TOptions::SaveOptions(const QString& fileName) const {
  TStRegIni ini(fileName);
  SaveOptions(ini);
}

void TOptions::SaveOptions(TStRegIni& ini) const {
  ini.SetCurrentSection(Section);
  ini.WriteInteger("DataReqTime_2chan_msec", ReqTime2Chan);
  ini.WriteInteger("DataReqTime_4chan_msec", ReqTime4Chan);
  ini.WriteInteger("DataReqTime_8chan_msec", ReqTime8Chan);
  ini.WriteInteger("NumChan_DI148", NumChanDI148);
  ini.WriteInteger("NumChan_DI155", NumChanDI155);
  ini.WriteInteger("NumChan_DI158", NumChanDI158);
  ini.WriteInteger("NumChan_DI710", NumChanDI710);
  ini.WriteInteger("NumChan_Demo", NumChanDemo);
  ini.WriteInteger("NumChan_Orca8x", NumChanOrca8x);
  ini.WriteInteger("ProcessPriority", ProcessPriority);
  ini.WriteBool("AlwaysDI710UL", AlwaysDI710UL);
  ini.WriteBool("InvertSignal", InvertSignal);
  // Files of programs that never waited stay as they were while it is 0.
  if (ResumeMinutes != 0 || !ini.ReadString("ResumeMinutes", QString()).isEmpty())
    ini.WriteInteger("ResumeMinutes", ResumeMinutes);
  if (StatusPort != 0 || !ini.ReadString("StatusPort", QString()).isEmpty())
    ini.WriteInteger("StatusPort", StatusPort);
  ini.SetCurrentSection(MarksSection);
  // All nine presets are written, including unchanged defaults.
  for (int key = 1; key <= MarkKeys; ++key)
    ini.WriteString(QString::number(key), MarkPresets.value(key - 1));
}
