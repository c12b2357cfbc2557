/*
 * Turns an intermediate recording file into one overview picture. TRunOverview::Read takes the
 * title facts from the file's stored header, its run record and its marks file, then streams every
 * whole frame in blocks into a TColumnEnvelope that has PlotWidth columns. Draw passes those facts
 * and that envelope to DrawOverview. OverviewGeometry is the one source of every rectangle: Read,
 * DrawOverview and SampleX each call it with the same layout and channel count, so the envelope's
 * columns line up with the plot's pixels and SampleX names the column the picture drew.
 * WriteRunOverview runs reading, drawing and a PNG save that is written whole or not at all, and
 * turns each failure into one sentence.
 */
#include "display/run_overview.h"

#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "display/channel_colors.h"
#include "display/pixel_font.h"
#include "files/data_file.h"
#include "files/hour_converter.h"
#include "platform/errors.h"
#include "support/kvutil.h"

namespace {

// Margin is the blank border in pixels around the picture and between its parts. TitleLines
// matches the five lines that TOverviewInfo::TitleLines returns. LabelRows is how many rows Label
// tries before it drops a label.
constexpr int Margin = 8;
constexpr int TitleLines = 5;
constexpr int LabelRows = 2;
// Far beyond any screen; keeps every coordinate well inside an int.
constexpr int MaxWidth = 16384;
// Upper bound for a band's height. With MaxWidth it bounds each band, but the picture's height
// still grows with the channel count.
constexpr int MaxBandHeight = 4096;
// Reads of a few megabytes: a day of 8 channels at 300 Hz is 830 MB.
constexpr int ReadBlockBytes = 1 << 20;

// The layout's font scale forced into 1..4: a TextScale of 0 draws at 1, and a TextScale of 9
// draws at 4.
int Scale(const TOverviewLayout& layout) {
  return std::clamp(layout.TextScale, 1, 4);
}

// Font rows per text line times the scale: 11 rows, so 22 pixels at scale 2.
int LineHeight(int scale) {
  return PixelFont::LineHeight * scale;
}

// The x of a sample's column; none outside the recording.
std::optional<int> ColumnX(const TOverviewGeometry& g, const TColumnEnvelope& envelope,
                           qint64 sample) {
  // The end sample itself (sample == Frames) is accepted, so the end of the recording has an x as
  // well.
  if (sample < 0 || sample > envelope.Frames()) return std::nullopt;
  return g.PlotLeft + envelope.Column(sample);
}

// Three significant digits. 0.0123456 gives "0.0123", and 0.0000123 switches to exponent form as
// "1.23e-05".
QString NumberText(double v) {
  return QString::number(v, 'g', 3);
}

}  // namespace

// Keeps the directory and drops only the last extension, so "run.x.acq" gives
// "run.x_overview.png".
QString RunOverviewPath(const QString& intermediatePath) {
  const QFileInfo info(intermediatePath);
  return info.dir().filePath(info.completeBaseName() + "_overview.png");
}

// The length is given as hours, minutes and seconds only when the rate is known. For example,
// 1080000 frames at 300 Hz pass 3600 seconds to SecondsToHMS.
QStringList TOverviewInfo::TitleLines() const {
  QString length = QStringLiteral("%1 samples/channel, %2 channels").arg(Frames).arg(Channels);
  if (Rate > 0)
    length = SecondsToHMS(qint64(double(Frames) / Rate)) + ", " + length +
             QStringLiteral(" at %1 Hz").arg(Rate);
  else
    length += QStringLiteral(", sample rate not known");
  // Always five entries, as the geometry's title height expects. value() gives an empty string for
  // a comment that is missing, so a run without comments still gets two blank lines.
  return {Name,
          QStringLiteral("Start %1   %2")
              .arg(Start.isEmpty() ? QStringLiteral("not known") : Start, length),
          QStringLiteral("Device ") + (Device.isEmpty() ? QStringLiteral("not recorded") : Device),
          Comments.value(0), Comments.value(1)};
}

// Stacks the parts from top to bottom: title, label rows, one band per channel, then the axis.
// Each part starts below the one before it, so changing one height moves everything beneath it.
TOverviewGeometry OverviewGeometry(const TOverviewLayout& layout, int channels) {
  const int s = Scale(layout);
  const int line = LineHeight(s);
  TOverviewGeometry g;
  // At least one band, so a picture of zero channels still has a plot area.
  g.Channels = std::max(channels, 1);
  g.BandHeight = std::clamp(layout.BandHeight, TOverviewLayout::MinBandHeight, MaxBandHeight);
  // Room for "ch8" and range numbers such as "-1.23e-05 V" beside the bands.
  g.PlotLeft = Margin + 11 * PixelFont::Advance * s + Margin;
  // Widened to leave at least four margins for the plot. At scale 2, PlotLeft is 8 + 11*6*2 + 8 =
  // 148, so any width under 180 becomes 180, and PlotWidth becomes 180 - 148 - 16 = 16.
  const int width = std::clamp(layout.Width, g.PlotLeft + 4 * Margin, MaxWidth);
  g.PlotWidth = width - g.PlotLeft - 2 * Margin;
  // Title draws the first line one scale step larger, so that line is measured with LineHeight(s +
  // 1) and the other four with the normal line height.
  g.Title = QRect(Margin, Margin, width - 2 * Margin,
                  LineHeight(s + 1) + (TitleLines - 1) * line + Margin);
  g.Labels = QRect(g.PlotLeft, g.Title.bottom() + 1, g.PlotWidth, LabelRows * line + 2);
  g.BandsTop = g.Labels.bottom() + 2;
  const int bandsBottom = g.BandsTop + g.Channels * g.BandHeight;
  // Holds a one-pixel gap, the six-pixel tick and one text line. HourLines draws ticks from top +
  // 1 and puts their labels 8 pixels below that.
  g.Axis = QRect(g.PlotLeft, bandsBottom + 1, g.PlotWidth, 2 + 6 + line);
  g.Size = QSize(width, g.Axis.bottom() + 1 + Margin);
  return g;
}

// ---- drawing

namespace {

// Paints one picture in one pass through a QPainter that is open on the image for the job's whole
// life, so the painting ends when the job is destroyed. Gaps and Marks only collect their labels;
// Run places them at the very end.
class TPainterJob {
public:
  TPainterJob(const TOverviewLayout& layout, const TOverviewInfo& info,
              const TColumnEnvelope& envelope, QImage& image)
      : Info(info),
        Envelope(envelope),
        G(OverviewGeometry(layout, info.Channels)),
        S(Scale(layout)),
        Painter(&image) {}

  void Run() {
    Title();
    Frame();
    HourLines();
    Gaps();
    // A channel the envelope does not hold gets only its frame and grid, with no trace and no "ch"
    // label.
    for (int k = 0; k < std::min(G.Channels, Envelope.Channels()); ++k) Channel(k);
    Marks();
    // The marks' labels first: a person wrote them.
    for (const auto& [x, text] : MarkLabels) Label(x, text, OverviewColors::Mark);
    // Mark labels are placed before gap labels, so when space is short a mark takes the first free
    // row.
    for (const int x : GapLabels) Label(x, QStringLiteral("gap"), OverviewColors::Gap);
  }

private:
  // A scale of 0 means the job's own scale S.
  void Text(int x, int y, const QString& text, const QColor& color, int scale = 0) {
    PixelFont::DrawText(Painter, x, y, text, color, scale > 0 ? scale : S);
  }

  void Title() {
    const QStringList lines = Info.TitleLines();
    int y = G.Title.top();
    for (int i = 0; i < lines.size(); ++i) {
      // The name line is one scale step larger than the other lines.
      const int scale = i == 0 ? S + 1 : S;
      Text(G.Title.left(), y, PixelFont::Fitted(lines[i], G.Title.width(), scale),
           OverviewColors::Text, scale);
      y += LineHeight(scale);
    }
  }

  // The last pixel row of the last band.
  int PlotBottom() const { return G.BandsTop + G.Channels * G.BandHeight - 1; }

  void Frame() {
    Painter.setPen(OverviewColors::Frame);
    // A one-pixel pen's drawRect covers width + 1 pixels, so the frame lies one pixel outside the
    // plot on every side.
    Painter.drawRect(G.PlotLeft - 1, G.BandsTop - 1, G.PlotWidth + 1,
                     G.Channels * G.BandHeight + 1);
    // Draws a grid row on the bottom row of every band except the last one.
    for (int k = 0; k + 1 < G.Channels; ++k)
      Painter.fillRect(G.PlotLeft, G.Band(k).bottom(), G.PlotWidth, 1, OverviewColors::Grid);
  }

  void HourLines() {
    if (!(Info.Rate > 0) || Info.Frames <= 0) return;
    const qint64 perHour = SamplesPerHour(Info.Rate);
    // A header that claims an absurd rate would have more hours than pixels.
    if (Info.Frames / perHour > G.PlotWidth / 2) return;
    const int tickTop = G.Axis.top() + 1;
    int labelEnd = G.PlotLeft - 2 * Margin;
    // Hour h lies at sample h * perHour. The loop includes an hour that falls exactly on Frames,
    // so a run of exactly two hours gets 0h, 1h and 2h.
    for (qint64 hour = 0; hour * perHour <= Info.Frames; ++hour) {
      const int x = G.PlotLeft + Envelope.Column(hour * perHour);
      Painter.fillRect(x, G.BandsTop, 1, PlotBottom() - G.BandsTop + 1, OverviewColors::Grid);
      Painter.fillRect(x, tickTop, 1, 6, OverviewColors::Frame);
      const QString label = QString::number(hour) + 'h';
      const int width = PixelFont::TextWidth(label, S);
      // Centred on its tick, but moved left where needed so the label ends inside the plot's right
      // edge.
      const int left = std::min(x - width / 2, G.PlotLeft + G.PlotWidth - width);
      // A label that would come within 2*S pixels of the previous label is skipped. Its grid line
      // and tick are still drawn.
      if (left > labelEnd + 2 * S) {
        Text(left, tickTop + 8, label, OverviewColors::Text);
        labelEnd = left + width;
      }
    }
  }

  // A label in the first of the rows above the bands where it covers no other.
  void Label(int x, const QString& text, const QColor& color) {
    const QString shown = PixelFont::Drawable(text);
    const int width = PixelFont::TextWidth(shown, S);
    // Starts 2 pixels right of the line and is moved left to stay in the plot. The outer max keeps
    // a label wider than the plot at the plot's left edge.
    const int left = std::max(G.PlotLeft, std::min(x + 2, G.PlotLeft + G.PlotWidth - width));
    // The span that is checked includes a gap of 2*S after the text.
    const int right = left + width + 2 * S;
    // A label that overlaps a taken span in every row is not drawn at all.
    for (int row = 0; row < LabelRows; ++row) {
      std::vector<std::pair<int, int>>& taken = Taken[size_t(row)];
      // Two half-open spans overlap when each one starts before the other ends.
      if (std::any_of(taken.begin(), taken.end(),
                      [&](const auto& span) { return left < span.second && span.first < right; }))
        continue;
      Text(left, G.Labels.top() + S + row * LineHeight(S), shown, color);
      // The stored span also reaches 2*S to the left, so a later label keeps a gap on both sides.
      taken.push_back({left - 2 * S, right});
      return;
    }
  }

  void Gaps() {
    for (const TRunGap& gap : Info.Gaps) {
      // A gap outside the recording draws nothing and gets no label.
      const std::optional<int> x = ColumnX(G, Envelope, gap.Sample);
      if (!x) continue;
      // A filled stretch holds no measured sample: shaded behind the traces over its length.
      if (gap.Filled && gap.Count > 1)
        if (const std::optional<int> end =
                ColumnX(G, Envelope, std::min(gap.Sample + gap.Count - 1, Envelope.Frames())))
          Painter.fillRect(*x, G.BandsTop, *end - *x + 1, PlotBottom() - G.BandsTop + 1,
                           OverviewColors::Filled);
      // Three pixels wide and centred on the gap's column, cut off at the plot's edges.
      const int left = std::max(*x - 1, G.PlotLeft);
      const int right = std::min(*x + 1, G.PlotLeft + G.PlotWidth - 1);
      Painter.fillRect(left, G.BandsTop, right - left + 1, PlotBottom() - G.BandsTop + 1,
                       OverviewColors::Gap);
      GapLabels.push_back(*x);
    }
  }

  // First finds the channel's range over every column, then draws one vertical stroke per column
  // from that column's maximum to its minimum.
  void Channel(int k) {
    // Scaled to what the channel holds: EPG signals often use a small part of the range.
    double lo = INFINITY, hi = -INFINITY;
    // Never more columns than the plot has pixels.
    const int columns = std::min(Envelope.Columns(), G.PlotWidth);
    for (int c = 0; c < columns; ++c) {
      if (!Envelope.Has(c, k)) continue;
      for (const double v : {double(Envelope.Min(c, k)), double(Envelope.Max(c, k))})
        if (std::isfinite(v)) {
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
    }
    const QRect band = G.Band(k);
    Text(Margin, band.top() + 2, QStringLiteral("ch%1").arg(k + 1), OverviewColors::Text);
    if (!(lo <= hi)) return;  // nothing but NaN and infinities
    const int top = G.TraceTop(k), bottom = G.TraceBottom(k);
    // Range numbers are drawn only in a band that holds three text lines. At scale 2 a line is 22
    // pixels, so at least 66 trace rows are needed; a 100-pixel band has 93 (its top + 3 to its
    // bottom - 4).
    if (bottom - top + 1 >= 3 * LineHeight(S)) {
      Text(Margin, top + LineHeight(S), NumberText(hi) + " V", OverviewColors::Text);
      Text(Margin, bottom - LineHeight(S) + 2 * S, NumberText(lo) + " V", OverviewColors::Text);
    }
    const auto y = [&](double v) {
      // A flat channel is drawn on the middle row of its trace area.
      if (hi == lo) return (top + bottom) / 2;
      double share = (v - lo) / (hi - lo);
      if (!(share >= 0)) share = 0;  // NaN too
      share = std::min(share, 1.0);
      // Worked example: top 3, bottom 95, lo 0, hi 2. The value 0.5 gives a share of 0.25, which
      // becomes row 95 - lround(23) = 72.
      return bottom - int(std::lround(share * (bottom - top)));
    };
    // The colours repeat when there are more channels than colours.
    const QColor& color = ChannelColors[size_t(k) % ChannelColors.size()];
    int lastTop = -1, lastBottom = -1;
    for (int c = 0; c < columns; ++c) {
      // A column with no data breaks the joining, so the next stroke starts on its own.
      if (!Envelope.Has(c, k)) {
        lastTop = -1;
        continue;
      }
      int t = y(Envelope.Max(c, k)), b = y(Envelope.Min(c, k));
      // Joined to the column before, so that a steep edge stays one trace.
      if (lastTop >= 0) {
        // Stretches the stroke to reach the previous column's rows. Previous rows 40..45 and this
        // column's 60..62 give a stroke over 45..62.
        t = std::min(t, lastBottom);
        b = std::max(b, lastTop);
      }
      Painter.fillRect(G.PlotLeft + c, t, 1, b - t + 1, color);
      // Keeps the column's own rows, not the stretched ones, so stretching does not build up from
      // column to column.
      lastTop = y(Envelope.Max(c, k));
      lastBottom = y(Envelope.Min(c, k));
    }
  }

  void Marks() {
    for (const TMark& mark : Info.Marks) {
      const std::optional<int> x = ColumnX(G, Envelope, mark.Sample);
      if (!x) continue;
      Painter.fillRect(*x, G.BandsTop, 1, PlotBottom() - G.BandsTop + 1, OverviewColors::Mark);
      // The label is the mark's key, or else the first 16 characters of its text.
      MarkLabels.push_back({*x, mark.Key.isEmpty() ? mark.Text.left(16) : mark.Key});
    }
  }

  // References: the info and the envelope must outlive the job. G and S are copies.
  const TOverviewInfo& Info;
  const TColumnEnvelope& Envelope;
  const TOverviewGeometry G;
  const int S;
  QPainter Painter;
  std::vector<std::pair<int, QString>> MarkLabels;
  std::vector<int> GapLabels;
  // Per row of labels, the columns they take, from and to.
  std::array<std::vector<std::pair<int, int>>, LabelRows> Taken;
};

}  // namespace

// Sizes the image with the same geometry the job computes.
QImage DrawOverview(const TOverviewLayout& layout, const TOverviewInfo& info,
                    const TColumnEnvelope& envelope) {
  const TOverviewGeometry g = OverviewGeometry(layout, info.Channels);
  QImage image(g.Size, QImage::Format_RGB32);
  // A null image (the size could not be allocated) is returned without drawing. WriteRunOverview
  // reports it as too large.
  if (image.isNull()) return image;
  image.fill(OverviewColors::Background);
  TPainterJob(layout, info, envelope, image).Run();
  return image;
}

// ---- reading

namespace {

// "DI-158 PGL, serial 123456700, COM3": the model as people know it.
QString DeviceText(const TRunRecord& r) {
  // A model made only of digits gets "DI-" in front. Empty parts are left out, so a record with no
  // device data gives an empty text, which the title shows as "not recorded".
  QString model = r.DeviceModel;
  if (!model.isEmpty() &&
      std::all_of(model.begin(), model.end(), [](QChar c) { return c.isDigit(); }))
    model = "DI-" + model;
  if (!r.DeviceVariant.isEmpty()) model += ' ' + r.DeviceVariant;
  QStringList parts;
  if (!model.isEmpty()) parts << model;
  if (!r.DeviceSerial.isEmpty()) parts << "serial " + r.DeviceSerial;
  if (!r.DevicePort.isEmpty()) parts << r.DevicePort;
  return parts.join(QStringLiteral(", "));
}

// "05-07-2010 14:12:54" out of "ZQR: 05-07-2010 14:12:54/rec.time=...".
QString HeaderStartText(const QString& line1) {
  if (!IsRunDescriptionLine(line1)) return QString();
  const QString text = line1.trimmed();
  const qsizetype at = text.indexOf(QLatin1String("/rec.time="));
  // Skips a fixed five-character prefix and keeps the text up to the rec.time field.
  return text.mid(5, at - 5).trimmed();
}

}  // namespace

// Clears the previous result first, so if this Read throws, Draw returns a null image and SampleX
// returns none. The new facts are stored only at the end.
void TRunOverview::Read(const QString& intermediatePath) {
  Envelope.reset();
  Facts = TOverviewInfo();
  TOverviewInfo info;
  const QString path = QFileInfo(intermediatePath).absoluteFilePath();
  info.Name = QFileInfo(path).completeBaseName();

  std::optional<TRunRecord> record;
  const QString recordPath = RunRecordPath(path);
  if (QFileInfo::exists(recordPath)) {
    try {
      record = LoadRunRecord(recordPath);
      // A record that names another data file is set aside with a note. A record that names no
      // file is used.
      if (!record->DataFile.isEmpty() && record->DataFile != QFileInfo(path).fileName()) {
        info.Notes << QStringLiteral("The run record is of %1, not of this file: not used.")
                          .arg(record->DataFile);
        record.reset();
      }
    } catch (const std::exception& e) {
      // When the record cannot be loaded, record stays empty and reading goes on without it.
      info.Notes << "The run record is not used: " + ErrorMessage(e);
    }
  }

  // The channel count comes from the extension. Only an old-style file needs the run record for
  // it.
  if (!IsOldStyleDataFile(path))
    info.Channels = ChannelsFromFileExt(path);
  else if (record)
    info.Channels = record->Channels;
  else
    throw TError(QStringLiteral("An old-style .acq file does not tell its channel count."));

  TSampleAreaReader reader(ReadBlockBytes);
  reader.Open(path);
  const QStringList stored = reader.StoredHeaderLines();
  info.Start = HeaderStartText(stored.value(0));
  // The record's start is used only when the header has no readable run description line.
  if (info.Start.isEmpty() && record && record->Start.isValid())
    info.Start = record->Start.toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
  info.Comments = stored.mid(1, 2);
  if (record) {
    info.Device = DeviceText(*record);
    info.Gaps = record->Gaps;
    // Each of the two comment lines is taken from the record only where the header left it empty.
    // The list is padded so that index i exists.
    for (int i = 0; i < 2; ++i)
      if (info.Comments.value(i).isEmpty() && !record->Comments.value(i).isEmpty()) {
        while (info.Comments.size() <= i) info.Comments << QString();
        info.Comments[i] = record->Comments[i];
      }
  }
  // As the converter takes it: the run's nominal rate, else the header's in whole hertz.
  if (record)
    info.Rate = record->NominalRateHz;
  else if (const std::optional<double> rate = HeaderLineRate(stored.value(0)))
    info.Rate = std::max(1.0, std::round(*rate));

  // The reader is opened, started for the channel count, then counted, and only then read block by
  // block.
  reader.Start(info.Channels);
  info.Frames = reader.SampleCount(info.Channels);
  if (const QString ignored = reader.IgnoredBytesText(info.Channels); !ignored.isEmpty())
    info.Notes << ignored;
  if (info.Frames == 0)
    throw TError(
        QStringLiteral("The file holds no whole frame of %1 channels.").arg(info.Channels));
  info.Marks = TMarksFile::Read(MarksPath(path));

  // The same geometry that DrawOverview and SampleX use, so the envelope has one column per plot
  // pixel.
  const TOverviewGeometry geometry = OverviewGeometry(Layout, info.Channels);
  TColumnEnvelope envelope(geometry.PlotWidth, info.Channels, info.Frames);
  const float* values = nullptr;
  qint64 frames = 0;
  while (reader.NextBlock(values, frames)) envelope.Add(values, frames);
  envelope.Finish();
  // A file cut short while it was read: the picture shows what was there.
  if (envelope.Added() < info.Frames)
    info.Notes << QStringLiteral("The file ended after %1 of %2 frames.")
                      .arg(envelope.Added())
                      .arg(info.Frames);
  // The results are stored only after everything above has succeeded.
  Facts = info;
  Places = geometry;
  Envelope.emplace(std::move(envelope));
}

QImage TRunOverview::Draw() const {
  return Envelope ? DrawOverview(Layout, Facts, *Envelope) : QImage();
}

std::optional<int> TRunOverview::SampleX(qint64 sample) const {
  if (!Envelope) return std::nullopt;
  // The same geometry and envelope that Draw uses, so the x is the column the picture drew.
  return ColumnX(Places, *Envelope, sample);
}

bool WriteRunOverview(const QString& dataFile, const QString& pngPath, QString* error,
                      const TOverviewLayout& layout) {
  // Every failure returns false through here, with the data file's name put in front of the
  // reason.
  const auto fail = [&](const QString& why) {
    if (error)
      *error = QStringLiteral("No overview picture of %1: %2")
                   .arg(QDir::toNativeSeparators(dataFile), why);
    return false;
  };
  QImage image;
  try {
    TRunOverview overview(layout);
    overview.Read(dataFile);
    image = overview.Draw();
  } catch (const std::exception& e) {
    return fail(ErrorMessage(e));
  }
  if (image.isNull()) return fail(QStringLiteral("the picture is too large to be drawn."));
  // QSaveFile writes to a temporary file and replaces pngPath only on commit, so a failed write
  // leaves any earlier picture in place.
  QSaveFile file(pngPath);
  if (!file.open(QIODevice::WriteOnly))
    return fail(QDir::toNativeSeparators(pngPath) + ": " + file.errorString());
  QImageWriter writer(&file, "png");
  if (!writer.write(image)) {
    // Throws away the partly written temporary file.
    file.cancelWriting();
    return fail(QDir::toNativeSeparators(pngPath) + ": " + writer.errorString());
  }
  if (!file.commit()) return fail(QDir::toNativeSeparators(pngPath) + ": " + file.errorString());
  // On success the caller's error text is cleared.
  if (error) error->clear();
  return true;
}
