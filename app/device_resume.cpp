/*
 * Lost starts a wait, and the run then calls Poll again and again: it answers Retry at most once
 * per RetryEveryMs until Minutes have passed since the loss, then GiveUp. NewWaitText hands over
 * the countdown line only when it has changed. On the device's return, ScansToFill counts the
 * missing scans and FillHeld writes them as held values to the data file and the buffers.
 */
#include "app/device_resume.h"

#include <algorithm>
#include <cmath>

#include "app/run_files.h"
#include "support/locale_format.h"

void TDeviceResume::Lost(qint64 nowMs, const QDateTime& at) {
  IsWaiting = true;
  LostMs = LastTryMs = nowMs;
  LostTime = at;
  Tries = 0;
  Shown.clear();
}

TDeviceResume::TStep TDeviceResume::Poll(qint64 nowMs) {
  if (!IsWaiting) return TStep::Wait;
  // Checked before the retry interval, so once the wait is over no attempt is offered; with
  // Minutes 0 the first Poll gives up.
  if (nowMs - LostMs >= qint64(Minutes) * 60000) return TStep::GiveUp;
  if (nowMs - LastTryMs < RetryEveryMs) return TStep::Wait;
  LastTryMs = nowMs;
  ++Tries;
  return TStep::Retry;
}

QString TDeviceResume::WaitText(qint64 nowMs) const {
  // Whole minutes, rounded up: "0 min left" would read as over.
  const qint64 leftMs = std::max<qint64>(qint64(Minutes) * 60000 - (nowMs - LostMs), 0);
  // Example: 61000 ms left gives (61000 + 59999) / 60000 = 2 min.
  const qint64 left = (leftMs + 59999) / 60000;
  return Format("Device lost at %s - waiting for it (%d min left)",
                {LostTime.time().toString(QStringLiteral("HH:mm:ss")), left});
}

QString TDeviceResume::NewWaitText(qint64 nowMs) {
  const QString text = WaitText(nowMs);
  if (text == Shown) return {};
  Shown = text;
  return text;
}

qint64 TDeviceResume::ScansToFill(qint64 runMs, double rate, qint64 scansHad, bool nearest) {
  const double scans = double(runMs) * rate / 1000;
  // The small epsilon keeps a product such as 2.9999999 from losing a scan to floor; 1500 ms at
  // 100 Hz with 140 had gives 10.
  const qint64 due = nearest ? std::llround(scans) : qint64(std::floor(scans + 1e-7));
  return std::max<qint64>(due - scansHad, 0);
}

qint64 TDeviceResume::FillHeld(TRunBuffers& buffers, TRunFiles& files, qint64 scans,
                               double stepSeconds, std::vector<float>& work) {
  const int channels = std::max(buffers.ChannelCount, 1);
  const qint64 first = buffers.PointsStored;
  // Negative scans fill nothing, and the fill never passes PointsRequested.
  const qint64 count = std::clamp<qint64>(scans, 0, buffers.PointsRequested - first);
  std::array<float, TRunBuffers::MaxChannels> held{};
  for (int ch = 0; ch < buffers.ChannelCount; ++ch)
    held[size_t(ch)] = first > 0 ? buffers.ChannelData[size_t(ch)][size_t(first - 1)] : 0.0f;
  // Before any sample t0 is one step below zero, so the first filled instant gets time 0.
  const double t0 = first > 0 ? buffers.TimeData[size_t(first - 1)] : -stepSeconds;
  // In pieces: a wait of minutes at 300 Hz must not need one block of its size.
  constexpr qint64 Piece = 1600;
  work.resize(size_t(Piece * channels));
  for (qint64 done = 0; done < count;) {
    const qint64 length = std::min(Piece, count - done);
    for (qint64 i = 0; i < length; ++i)
      for (int m = 0; m < channels; ++m) work[size_t(i * channels + m)] = held[size_t(m)];
    // The file takes each piece before the buffers, so when Append throws, PointsStored still
    // counts only what the file holds.
    files.Append(work.data(), int(length * channels));
    for (qint64 i = 0; i < length; ++i) {
      const size_t at = size_t(first + done + i);
      for (int ch = 0; ch < buffers.ChannelCount; ++ch)
        buffers.ChannelData[size_t(ch)][at] = held[size_t(ch)];
      // The k-th filled instant sits at t0 + k steps: t0 = 2.0, step 0.01 gives 2.01, 2.02 and so
      // on.
      buffers.TimeData[at] = t0 + double(first + done + i - first + 1) * stepSeconds;
    }
    done += length;
    buffers.PointsStored = int(first + done);
  }
  return count;
}
