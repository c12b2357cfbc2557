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
