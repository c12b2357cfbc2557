#pragma once
// The samples of a run as the program keeps them for the charts and the
// inspect window: volts per channel number (after inversion) and the time of
// every stored instant. The run logic owns and fills the run's; a file loaded
// for viewing has its own. The display only reads them.

#include <QString>
#include <array>
#include <vector>

struct TRunBuffers {
  static constexpr int MaxChannels = 8;

  int ChannelCount = 0;
  double SampleRate = 100.0;
  int PointsRequested = 0;
  // Per channel number: PointsRequested + 100 values for the channels in use, empty otherwise.
  std::array<std::vector<float>, MaxChannels> ChannelData;
  // Seconds since the start of each stored instant; double, since a float's
  // step is 1/128 s by hour 18.
  std::vector<double> TimeData;
  // Instants stored so far, never above PointsRequested.
  int PointsStored = 0;
  // Run times of the gaps in the recording (samples the program knows it lost).
  std::vector<double> GapTimes;
  // Marks placed during the run: run time and the label shown (the key, or
  // the first letters of a free text).
  struct TMarkTime {
    // On the clock of TimeData: the time of its sample once stored, reckoned before.
    double Seconds = 0;
    QString Label;
    qint64 Sample = -1;  // the run's sample it marks; -1: none
  };
  std::vector<TMarkTime> MarkTimes;
  // A run is active (the sampler's Running).
  bool RunActive = false;

  // Buffers of PointsRequested + 100 instants for channels 0..ChannelCount-1,
  // none stored yet. Throws when memory runs out, leaving no buffer.
  void Allocate() {
    Release();
    try {
      const size_t length = size_t(PointsRequested) + 100;
      for (int ch = 0; ch < ChannelCount && ch < MaxChannels; ++ch)
        ChannelData[size_t(ch)].assign(length, 0.0f);
      TimeData.assign(length, 0.0);
    } catch (...) {
      Release();
      throw;
    }
    PointsStored = 0;
  }
  void Release() {
    for (auto& channel : ChannelData) std::vector<float>().swap(channel);
    std::vector<double>().swap(TimeData);
  }
};
