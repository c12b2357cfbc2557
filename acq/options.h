#pragma once
// The acquisition settings of one program run, kept in section "Options" of
// the settings file.

#include <QString>
#include <QStringList>

#include "support/run_limits.h"

class TStRegIni;

// Upper end of the "Other sample frequency" the options dialog accepts, in Hz.
inline constexpr int MaxOtherSampleFreq = MaxSampleRateHz;

class TOptions {
public:
  int ReqTime2Chan = 250;  // ms; stored and loaded, used nowhere else
  int ReqTime4Chan = 250;  // ms; data request interval of runs with fewer than 8 channels
  int ReqTime8Chan = 250;  // ms; the same with 8 channels
  int NumChanDI148 = 8;
  int NumChanDI155 = 4;
  int NumChanDI158 = 4;
  int NumChanDI710 = 8;
  int NumChanDemo = 4;
  int NumChanOrca8x = 8;
  int SampleFrequency = 100;  // Hz; never stored
  int ProcessPriority = 1;    // 0 normal, 1 high, 2 real time
  bool AlwaysDI710UL = false;
  bool InvertSignal = false;
  // Minutes a run waits for its lost recording device to come back before it
  // ends; 0: the run ends when the device is lost.
  int ResumeMinutes = 0;
  static constexpr int MaxResumeMinutes = 24 * 60;
  // The window's read-only status page on 127.0.0.1 at this port; 0: none.
  int StatusPort = 0;
  // The texts of the marks placed with keys 1 to 9 (section "Marks").
  static constexpr int MarkKeys = 9;
  QStringList MarkPresets = DefaultMarkPresets();
  static QStringList DefaultMarkPresets();
  // The preset of key 1..9; empty outside.
  QString MarkPreset(int key) const {
    return key >= 1 && key <= MarkKeys ? MarkPresets.value(key - 1) : QString();
  }

  // Reads every key with the current value as default and replaces values out
  // of range; a missing file or key changes nothing. Returns why an existing
  // file was not read (then nothing changes either); empty otherwise.
  QString LoadOptions(const QString& fileName = DefaultFileName());
  // Writes every stored field. Raises TError when the file cannot be written.
  void SaveOptions(const QString& fileName = DefaultFileName()) const;
  // The same on a store the caller holds (a file's, or text in memory).
  QString LoadOptions(TStRegIni& ini);
  void SaveOptions(TStRegIni& ini) const;

  static QString DefaultFileName();

  // The channel count a recording with a model starts with: the model's field
  // above, MaxChannels for a model without one.
  int ChannelsForModel(const QString& modelId) const;
};
