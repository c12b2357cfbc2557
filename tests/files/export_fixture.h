/*
 * Supports the export tests: ExportFixture writes intermediate recordings and run records into the
 * fixture's temporary folder, and ReadEdf reopens an exported file with edflib to collect its
 * header, every signal's samples and its annotations. A test writes a recording, may save a record
 * beside it, exports, then compares what ReadEdf returns with what it wrote.
 */
#pragma once
// Recordings built for the export tests, and the EDF library's own reading of
// an exported file.

#include <edflib.h>

#include <QDateTime>
#include <QStringList>
#include <cmath>
#include <vector>

#include "common/temp_dir.h"
#include "files/data_file.h"
#include "files/export.h"
#include "files/run_record.h"

// Each per-signal list shares the signal's index; Digital and Physical hold every sample of each
// signal.
struct TEdfContents {
  int FileType = -1;
  QStringList Labels;
  QList<int> Rates;
  QList<double> PhysicalMin, PhysicalMax;
  QList<int> DigitalMin, DigitalMax;
  QStringList Dimensions;
  QDateTime Start;
  QString RecordingAdditional;
  qint64 Records = 0;
  std::vector<std::vector<int>> Digital;
  std::vector<std::vector<double>> Physical;
  QList<std::pair<double, QString>> Annotations;  // seconds, text
  QList<double> Durations;                        // seconds of each annotation; -1: none
};

inline TEdfContents ReadEdf(const QString& path) {
  TEdfContents c;
  edf_hdr_struct h;
  if (edfopen_file_readonly(QFile::encodeName(path).constData(), &h, EDFLIB_READ_ALL_ANNOTATIONS) !=
      0) {
    // The message prints filetype, where the library leaves its error code when opening fails.
    ADD_FAILURE() << "the EDF library cannot read " << path.toStdString() << ": " << h.filetype;
    return c;
  }
  c.FileType = h.filetype;
  c.Start = QDateTime(QDate(h.startdate_year, h.startdate_month, h.startdate_day),
                      QTime(h.starttime_hour, h.starttime_minute, h.starttime_second));
  c.RecordingAdditional = QString::fromLatin1(h.recording_additional).trimmed();
  c.Records = h.datarecords_in_file;
  for (int s = 0; s < h.edfsignals; ++s) {
    const edf_param_struct& p = h.signalparam[s];
    c.Labels << QString::fromLatin1(p.label).trimmed();
    c.Rates << p.smp_in_datarecord;
    c.PhysicalMin << p.phys_min;
    c.PhysicalMax << p.phys_max;
    c.DigitalMin << p.dig_min;
    c.DigitalMax << p.dig_max;
    c.Dimensions << QString::fromLatin1(p.physdimension).trimmed();
    // Sized to the samples in the whole file, so one read takes the entire signal.
    std::vector<int> digital(size_t(p.smp_in_file));
    std::vector<double> physical(size_t(p.smp_in_file));
    EXPECT_EQ(edfread_digital_samples(h.handle, s, int(digital.size()), digital.data()),
              int(digital.size()));
    // The digital read advanced the signal's position, so it is rewound before the physical read
    // of the same samples.
    edfrewind(h.handle, s);
    EXPECT_EQ(edfread_physical_samples(h.handle, s, int(physical.size()), physical.data()),
              int(physical.size()));
    c.Digital.push_back(std::move(digital));
    c.Physical.push_back(std::move(physical));
  }
  for (int n = 0; n < h.annotations_in_file; ++n) {
    edf_annotation_struct a;
    if (edf_get_annotation(h.handle, n, &a) == 0) {
      // Onsets come in the library's time units and are turned into seconds.
      c.Annotations << std::pair{double(a.onset) / EDFLIB_TIME_DIMENSION,
                                 QString::fromUtf8(a.annotation)};
      // A negative duration means none and is kept as -1.
      c.Durations << (a.duration_l < 0 ? -1.0 : double(a.duration_l) / EDFLIB_TIME_DIMENSION);
    }
  }
  edfclose_file(h.handle);
  return c;
}

class ExportFixture : public TTempDirTest {
public:
  // The device's counts over its range: value = count * H / 32768 as the sampler stores it.
  static float CountVolts(int count, double range) { return float(2 * range * count / 65536.0); }

protected:
  // The reader test expects this start date and time when no run record is saved.
  static constexpr const char* Line1 =
      "ZQR: 05-07-2010 14:12:54/rec.time= 24.00/smpl.frq= 100.000Hz";

  // An intermediate file of frames given channel after channel per frame.
  QString WriteRecording(const QString& name, const std::vector<float>& values,
                         const QStringList& lines = {Line1, "line two", "line three"}) {
    const QString path = PathOf(name);
    TDataFileWriter writer;
    writer.Create(path, lines);
    // An empty value list leaves a file with the header and no block.
    if (!values.empty()) writer.AppendBlock(values.data(), int(values.size()));
    writer.Close();
    return path;
  }

  static TRunRecord Record(int channels, double rate, const QString& model, double range) {
    TRunRecord r;
    r.Program = "Tavrin+d";
    r.Channels = channels;
    r.NominalRateHz = rate;
    // The start carries an offset of one hour, the same as the times in the reader test's marks
    // file.
    r.Start = QDateTime(QDate(2026, 3, 14), QTime(9, 26, 53), Qt::OffsetFromUTC, 3600);
    r.State = "completed";
    r.DeviceModel = model;
    // One range per channel, all of them the same.
    for (int c = 0; c < channels; ++c) r.RangeVolts << range;
    r.Comments = {"aphid on bean", "plant 12"};
    return r;
  }

  void SaveRecord(const QString& dataPath, const TRunRecord& record) {
    // The record goes to the path RunRecordPath derives from the data file's path.
    SaveRunRecord(RunRecordPath(dataPath), record);
  }

  QStringList Files(const QString& folder) const {
    // File names only, sorted by name, so a folder's contents compare in a fixed order.
    return QDir(folder).entryList(QDir::Files, QDir::Name);
  }
};
