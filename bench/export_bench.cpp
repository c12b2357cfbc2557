// Exporting a day's recording (24 h x 8 channels x 100 Hz, 276 MB) to EDF+,
// against `cp` of the same file. Runs alternate (cp, export, cp, export, ...)
// so that both see the same state of the page cache, and both write new
// files; medians printed. The export reads every value, maps it onto the
// 16-bit grid and writes half the bytes through the EDF library.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/median.h"
#include "files/data_file.h"
#include "files/export.h"
#include "files/run_record.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int pairs = argc > 1 ? QString(argv[1]).toInt() : 5;
  QTemporaryDir dir;
  const QString path = dir.filePath("day.aq8");
  {
    TDataFileWriter writer;
    writer.Create(path,
                  {"ZQR: 05-07-2010 14:12:54/rec.time= 24.00/smpl.frq= 100.000Hz", "bench", ""});
    // Device counts of a ±10 V range, as a DATAQ or demo recording holds them.
    std::vector<float> block(8 * 1600);
    for (qint64 frame = 0; frame < 24LL * 360000; frame += 1600) {
      for (size_t i = 0; i < block.size(); ++i)
        block[i] = float(int((frame + qint64(i)) % 65536) - 32768) * 10 / 32768;
      writer.AppendBlock(block.data(), int(block.size()));
    }
  }
  TRunRecord record;
  record.Channels = 8;
  record.NominalRateHz = 100;
  record.Start = QDateTime(QDate(2010, 7, 5), QTime(14, 12, 54));
  record.DeviceModel = "148";
  for (int c = 0; c < 8; ++c) record.RangeVolts << 10;
  record.Comments = {"bench", ""};
  SaveRunRecord(RunRecordPath(path), record);

  const qint64 bytes = QFileInfo(path).size();
  const QString out = dir.filePath("out");
  std::vector<double> copy, exported;
  for (int i = 0; i < pairs; ++i) {
    QElapsedTimer t;
    t.start();
    if (QProcess::execute("cp", {path, dir.filePath("copy.aq8")}) != 0) return 1;
    copy.push_back(double(t.nsecsElapsed()) / 1e9);
    QFile::remove(dir.filePath("copy.aq8"));
    QFile::remove(out + "/day.edf");
    t.restart();
    TExportRequest request;
    request.Path = path;
    request.OutDir = out;
    const TExportResult result = ExportRecording(request);
    if (!result.Done) {
      std::fprintf(stderr, "%s\n", result.Message.toLocal8Bit().constData());
      return 1;
    }
    exported.push_back(double(t.nsecsElapsed()) / 1e9);
  }
  std::printf(
      "EDF+ export of a %.0f MB day (8 channels, 100 Hz) against cp, %d alternating pairs\n",
      double(bytes) / 1e6, pairs);
  std::printf("  cp     median %.3f s\n", Median(copy));
  std::printf("  export median %.3f s  (%.0f MB written)\n", Median(exported),
              double(QFileInfo(out + "/day.edf").size()) / 1e6);
  std::printf("  ratio to cp %.2f (target at most 3)\n", Median(exported) / Median(copy));
  return 0;
}
