/*
 * Renders the newest stretch of every channel in a run buffer into one image: a band per channel
 * with a grey rule along its bottom, and, for each pixel column, a vertical line from the largest
 * to the smallest sample that column covers. Each band is scaled to the minimum and maximum of its
 * own shown stretch, never below a range of 1e-6, so a flat trace does not divide by zero.
 */
#include "display/strips_picture.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "acq/run_buffers.h"
#include "display/channel_colors.h"

QImage DrawRecentStrips(const TRunBuffers& data, double seconds, int width, int bandHeight) {
  const int channels = std::clamp(data.ChannelCount, 0, TRunBuffers::MaxChannels);
  QImage image(width, std::max(channels, 1) * bandHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  const qint64 stored = data.PointsStored;
  if (channels == 0 || stored <= 0 || data.SampleRate <= 0) return image;
  const qint64 span = std::max<qint64>(qint64(seconds * data.SampleRate), 1);
  const qint64 first = std::max<qint64>(stored - span, 0);
  QPainter painter(&image);
  for (int c = 0; c < channels; ++c) {
    const std::vector<float>& values = data.ChannelData[size_t(c)];
    if (values.size() < size_t(stored)) continue;
    const int top = c * bandHeight;
    painter.setPen(QColor(220, 220, 220));
    painter.drawLine(0, top + bandHeight - 1, width - 1, top + bandHeight - 1);
    const auto [low, high] = std::minmax_element(values.begin() + first, values.begin() + stored);
    const double highest = *high, range = std::max(highest - *low, 1e-6);
    // A pixel of margin above and below the trace within its band.
    auto y = [&](float v) {
      return top + 1 + int(std::lround((highest - v) / range * (bandHeight - 4)));
    };
    painter.setPen(ChannelColors[size_t(c)]);
    // The newest sample sits at the right edge; the window fills from the right.
    for (int x = 0; x < width; ++x) {
      // Column x covers samples from stored - span + span*x/width onward. With 300 seconds at 10
      // Hz, span is 3000 and 900 columns take 3 or 4 samples each. Columns before the first stored
      // sample are skipped, so a short run is drawn from the right edge and leaves the left of the
      // band blank.
      const qint64 from = stored - span + span * x / width;
      const qint64 to = stored - span + span * (x + 1) / width;
      const qint64 a = std::max(from, first), b = std::max(to, a + 1);
      if (from < first || a >= stored) continue;
      const auto [mn, mx] =
          std::minmax_element(values.begin() + a, values.begin() + std::min(b, stored));
      painter.drawLine(x, y(*mx), x, y(*mn));
    }
  }
  return image;
}
