// Cutting a day's recording (24 h x 8 channels x 100 Hz, 276 MB) into hour
// files, against `cp` of the same file: both read and write the same bytes,
// so the ratio shows what the cut itself costs. Runs alternate (cp, cut, cp,
// cut, ...) so that both see the same state of the page cache, and both write
// new files; medians printed. cp copies inside the kernel (copy_file_range);
// the cut must pass every value through the program to regroup it.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench/median.h"
#include "files/data_file.h"
#include "files/hour_converter.h"
#include "platform/console_dialogs.h"
#include "platform/seams.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int pairs = argc > 1 ? QString(argv[1]).toInt() : 7;
  TConsoleDialogs dialogs;
  TSeamOverride<TDialogs> dialogsOverride(&TSeamSet::Dialogs, dialogs);
  const QStringList lines = {"ZQR: 05-07-2010 14:12:54/rec.time= 24.00/smpl.frq= 100.000Hz",
                             "bench", ""};
  QTemporaryDir dir;
  const QString path = dir.filePath("day.aq8");
  {
    TDataFileWriter writer;
    writer.Create(path, lines);
    std::vector<float> block(8 * 1600);
    for (qint64 frame = 0; frame < 24LL * 360000; frame += 1600) {
      for (size_t i = 0; i < block.size(); ++i) block[i] = float(frame + qint64(i / 8)) * 1e-3f;
      writer.AppendBlock(block.data(), int(block.size()));
    }
  }
  const qint64 bytes = QFileInfo(path).size();
  std::vector<double> copy, userCopy, cut;
  for (int i = 0; i < pairs; ++i) {
    QElapsedTimer t;
    t.start();
    if (QProcess::execute("cp", {path, dir.filePath("copy.aq8")}) != 0) return 1;
    copy.push_back(double(t.nsecsElapsed()) / 1e9);
    QFile::remove(dir.filePath("copy.aq8"));
    // A copy that passes the bytes through the program, in 1 MB reads and writes.
    t.restart();
    if (QProcess::execute(
            "dd", {"if=" + path, "of=" + dir.filePath("copy.aq8"), "bs=1M", "status=none"}) != 0)
      return 1;
    userCopy.push_back(double(t.nsecsElapsed()) / 1e9);
    // Both write new files, as after a recording.
    for (const QString& name : QDir(dir.path()).entryList({"day-ch*"}, QDir::Files))
      QFile::remove(dir.filePath(name));
    t.restart();
    THourFileConverter converter;
    converter.OnFailure = [](const QString& text) { Seams().Dialogs->Message(text); };
    if (!converter.Convert(path, 8, lines, 100)) return 1;
    cut.push_back(double(t.nsecsElapsed()) / 1e9);
    QFile::remove(dir.filePath("copy.aq8"));
  }
  std::printf("Hour files of a %.0f MB day (8 channels, 100 Hz) against cp, %d alternating pairs\n",
              double(bytes) / 1e6, pairs);
  std::printf("  cp      median %.3f s\n", Median(copy));
  std::printf("  dd      median %.3f s  (read and write through the program)\n", Median(userCopy));
  std::printf("  convert median %.3f s\n", Median(cut));
  std::printf("  ratio to cp %.2f, to dd %.2f\n", Median(cut) / Median(copy),
              Median(cut) / Median(userCopy));
  return 0;
}
