#pragma once
// A picture of a whole recording, "NAME_overview.png" beside it: every
// channel's minimum/maximum envelope in a band of its own, stacked, hour
// ticks (where the hour files begin), the marks and the known gaps of the run
// at their samples, and a title with the name, start, length, device and
// comments. The intermediate file is read once, in large blocks; the marks
// come from NAME_marks.csv, the device and the gaps from NAME_run.json when
// they are there. QtGui only, and no application object needed: it is drawn
// at the end of a run in the window and on the terminal alike.
//
//   QString error;
//   if (!WriteRunOverview(dataFile, RunOverviewPath(dataFile), &error)) Log(error);

#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

#include "display/column_envelope.h"
#include "files/marks_file.h"
#include "files/run_record.h"

// "NAME_overview.png" beside the intermediate file.
QString RunOverviewPath(const QString& intermediatePath);

struct TOverviewLayout {
  int Width = 1600;      // pixels; a narrower one is widened to hold the margins
  int BandHeight = 100;  // pixels per channel, at least MinBandHeight
  int TextScale = 2;     // screen pixels per font pixel (1 to 4)
  static constexpr int MinBandHeight = 12;
};

// What is drawn beside the channels, in colours no channel has (ChannelColors).
namespace OverviewColors {
inline const QColor Background(255, 255, 255);
inline const QColor Text(70, 70, 70);
inline const QColor Frame(150, 150, 150);
inline const QColor Grid(225, 225, 225);  // hour lines and band borders
inline const QColor Mark(200, 0, 200);
inline const QColor Gap(255, 150, 0);
inline const QColor Filled(255, 228, 190);  // held values while the device was away
}  // namespace OverviewColors

// What the picture tells beside the samples.
struct TOverviewInfo {
  QString Name;          // the file name without its extension
  QString Start;         // from the header's run description line, else the run record
  QString Device;        // from the run record; empty without one
  QStringList Comments;  // header lines 2 and 3
  int Channels = 0;
  qint64 Frames = 0;  // whole frames in the file
  double Rate = 0;    // Hz; 0 when nothing tells it (then no hour ticks)
  QList<TMark> Marks;
  QList<TRunGap> Gaps;
  // What was left out and why (an unreadable run record, bytes of no frame).
  QStringList Notes;

  // The title: the name, then start and length, device, comment lines.
  QStringList TitleLines() const;
};

// Where things lie on a picture of a layout and a channel count.
struct TOverviewGeometry {
  QSize Size;
  QRect Title;
  QRect Labels;  // the row of mark and gap labels above the bands
  int PlotLeft = 0;
  int PlotWidth = 0;  // one envelope column per pixel
  int BandsTop = 0;
  int BandHeight = 0;
  int Channels = 0;
  QRect Axis;  // below the bands: hour ticks and their labels

  // Channel k's band, its border row included.
  QRect Band(int channel) const {
    return QRect(PlotLeft, BandsTop + channel * BandHeight, PlotWidth, BandHeight);
  }
  // The rows an envelope may cover in a band.
  int TraceTop(int channel) const { return Band(channel).top() + 3; }
  int TraceBottom(int channel) const { return Band(channel).bottom() - 4; }
};

TOverviewGeometry OverviewGeometry(const TOverviewLayout& layout, int channels);

// Draws an envelope with PlotWidth columns (from a file or from anything else).
QImage DrawOverview(const TOverviewLayout& layout, const TOverviewInfo& info,
                    const TColumnEnvelope& envelope);

// The overview of one recording.
class TRunOverview {
public:
  explicit TRunOverview(const TOverviewLayout& layout = {}) : Layout(layout) {}

  // Reads the intermediate file (every whole frame, an incomplete last one
  // left out, as the other readers do), its marks and its run record. TError
  // with a sentence when the file cannot be read or holds no whole frame.
  void Read(const QString& intermediatePath);
  // The picture of what Read found; a null image before.
  QImage Draw() const;

  const TOverviewInfo& Info() const { return Facts; }
  const TOverviewGeometry& Geometry() const { return Places; }
  // The x of the pixel column that holds a sample; none before the first
  // sample or past the end (the end itself lies in the last column).
  std::optional<int> SampleX(qint64 sample) const;

private:
  TOverviewLayout Layout;
  TOverviewInfo Facts;
  TOverviewGeometry Places;
  std::optional<TColumnEnvelope> Envelope;
};

// Draws the overview of the intermediate file at dataFile into pngPath
// (written whole or not at all). False with a sentence in *error when it
// cannot be read or the picture cannot be written.
bool WriteRunOverview(const QString& dataFile, const QString& pngPath, QString* error,
                      const TOverviewLayout& layout = {});
