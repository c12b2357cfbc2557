#pragma once
// What a run of this program can be. Below acq/ so that the file formats can
// refuse what no run of ours can have written.

// Sample rates per channel, in Hz.
inline constexpr int MinSampleRateHz = 10;
inline constexpr int MaxSampleRateHz = 300;
// Channels of the largest device.
inline constexpr int MaxRunChannels = 8;
// Hours of the longest run.
inline constexpr int MaxRunHours = 24;

// The amplifier's fixed scale: ±6.144 V.
inline constexpr double AmplifierRangeVolts = 6.144;
// The measuring ranges (upper end H of ±H volts) a channel of our runs is
// recorded with, smallest first: the devices' default range codes and the
// amplifier's scale. A file without a recorded range was made with one of these.
inline constexpr double RunRangesVolts[] = {5, AmplifierRangeVolts, 6.25, 10};
