// An exported EDF+/BDF+ file read by a reader that shares no code with the
// export: MNE-Python of Debian's python3-mne (installed by scripts/bootstrap).
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "files/export.h"
#include "tests/files/export_fixture.h"

namespace {
// Debian's interpreter, not one a user put first on the path.
constexpr const char* Python = "/usr/bin/python3";

// Picks MNE's BDF or EDF reader by the file's extension and prints one JSON object: channel names,
// rate, sample count, start as text, all data in volts, and each annotation as onset and
// description.
constexpr const char* ReaderScript = R"(
import json, sys
import mne
path = sys.argv[1]
read = mne.io.read_raw_bdf if path.endswith('.bdf') else mne.io.read_raw_edf
raw = read(path, preload=True, verbose='error')
print(json.dumps({
    'ch_names': raw.ch_names,
    'sfreq': float(raw.info['sfreq']),
    'n_times': int(raw.n_times),
    'meas_date': raw.info['meas_date'].strftime('%Y-%m-%d %H:%M:%S'),
    'data': raw.get_data().tolist(),
    'annotations': [[float(a['onset']), a['description']] for a in raw.annotations],
}))
)";

// The reader's view of a file; an empty object after a failure, which has been reported.
QJsonObject ReadWithMne(const QString& path) {
  QProcess python;
  // The script runs through -c, and the file path becomes sys.argv[1].
  python.start(Python, {"-c", ReaderScript, path});
  if (!python.waitForStarted(10000)) {
    ADD_FAILURE() << Python << " does not start: the independent EDF reader needs Debian's "
                  << "python3 and python3-mne (scripts/bootstrap installs them)";
    return {};
  }
  // Waits up to two minutes for MNE to read the file and print it.
  python.waitForFinished(120000);
  const QByteArray err = python.readAllStandardError();
  if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
    // A missing module gets its own message; any other failure shows MNE's standard error.
    ADD_FAILURE() << (err.contains("No module named 'mne'")
                          ? "python3-mne is missing: scripts/bootstrap installs it"
                          : "MNE could not read " + path.toStdString() + ":\n" + err.toStdString());
    return {};
  }
  // Output that is not valid JSON gives an empty object, which the test's emptiness check catches.
  return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

struct TReaderCase {
  const char* Name;
  TExportFormat Format;
  const char* Model;
  double Range;
  bool Millivolts;
  bool Recorded = true;  // without a run record the export finds a range of its own
};

class ExportReaderTest : public ExportFixture, public ::testing::WithParamInterface<TReaderCase> {};

TEST_P(ExportReaderTest, MneReadsTheSamplesAndAnnotations) {
  const TReaderCase& c = GetParam();
  // Values across the whole range on ch1, mirrored on ch2, ch3 quiet, half of ch1 on ch4.
  const int low = c.Millivolts ? -6144 : -32768, high = c.Millivolts ? 6144 : 32767;
  std::vector<int> units;
  std::vector<float> values;
  // Steps of 7 or 37 keep the file small while crossing the range: -32768 to 32767 in steps of 37
  // gives 1772 frames.
  for (int u = low; u <= high; u += c.Millivolts ? 7 : 37) {
    units.push_back(u);
    // Per frame ch1 to ch4: the value, its mirror low + high - u, zero and half the value,
    // truncated toward zero.
    for (int v : {u, low + high - u, 0, u / 2})
      values.push_back(c.Millivolts ? float(v / 1000.0) : CountVolts(v, c.Range));
  }
  const QString path = WriteRecording("mne.aq4", values);
  TRunRecord record = Record(4, 100, c.Model, c.Range);
  // One gap at 2.5 s; it becomes an annotation only when the record is saved.
  record.Gaps = {TRunGap{250, 40, "device overrun", 2.5}};
  if (c.Recorded) SaveRecord(path, record);
  // The second mark has no key and a quoted text holding a semicolon, which must stay one field.
  WriteFile("mne_marks.csv",
            "sample;seconds;time;key;text\n"
            "123;1.23;2026-03-14T09:26:54.23+01:00;2;Mark 2\n"
            "777;7.77;2026-03-14T09:27:00.77+01:00;;\"plant; watered\"\n");
  const qint64 frames = qint64(values.size()) / 4;

  const TExportResult result = ExportRecording({path, c.Format, {}, 0, 0});
  ASSERT_TRUE(result.Done) << result.Message.toStdString();
  // ReadEdf supplies each channel's physical and digital limits, from which the file's step is
  // derived.
  const TEdfContents own = ReadEdf(result.Files.value(0));  // for the file's grid
  const QJsonObject mne = ReadWithMne(result.Files.value(0));
  ASSERT_FALSE(mne.isEmpty());

  EXPECT_EQ(mne["ch_names"].toArray().toVariantList(), (QVariantList{"ch1", "ch2", "ch3", "ch4"}));
  EXPECT_EQ(mne["sfreq"].toDouble(), 100);
  // Padded up to whole one-second records at 100 Hz, so 1772 frames read as 1800.
  EXPECT_EQ(mne["n_times"].toInteger(), (frames + 99) / 100 * 100);
  EXPECT_EQ(mne["meas_date"].toString(),
            c.Recorded ? "2026-03-14 09:26:53" : "2010-07-05 14:12:54");

  const QJsonArray data = mne["data"].toArray();
  ASSERT_EQ(data.size(), 4);
  // The device's step: 1 mV, or range/32768 V per count, such as 5/32768 V for the 5 V demo.
  const double step = c.Millivolts ? 0.001 : c.Range / 32768;
  for (int ch = 0; ch < 4; ++ch) {
    const QJsonArray samples = data[ch].toArray();
    ASSERT_EQ(samples.size(), mne["n_times"].toInteger());
    // Half the file's step, widened by a tiny relative margin for rounding, bounds the error of a
    // value stored on its grid.
    const double halfStep = (own.PhysicalMax[ch] - own.PhysicalMin[ch]) /
                            (double(own.DigitalMax[ch]) - own.DigitalMin[ch]) / 2 * (1 + 1e-9);
    for (qint64 i = 0; i < frames; ++i) {
      const double volts = samples[i].toDouble();
      const float written = values[size_t(i * 4 + ch)];
      ASSERT_NEAR(volts, double(written), halfStep) << "ch" << ch + 1 << " sample " << i;
      // Exact on the device's grid.
      ASSERT_EQ(std::lround(volts / step), std::lround(double(written) / step))
          << "ch" << ch + 1 << " sample " << i;
    }
  }
  // Channel 1 must also give back the exact unit sequence that was written.
  for (qint64 i = 0; i < frames; ++i)
    ASSERT_EQ(std::lround(data[0].toArray()[i].toDouble() / step), units[size_t(i)]);

  const QJsonArray notes = mne["annotations"].toArray();
  QList<std::pair<double, QString>> expected{
      {1.23, "Mark 2"},
      {2.5, "gap: 40 samples lost (device overrun)"},
      {7.77, "plant; watered"},
      {frames / 100.0,
       QString("end of data, %1 samples of padding").arg((frames + 99) / 100 * 100 - frames)}};
  // Without a saved record there is no gap annotation, so three notes remain.
  if (!c.Recorded) expected.removeAt(1);  // the gap is the record's
  ASSERT_EQ(notes.size(), expected.size());
  for (int i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(notes[i].toArray()[0].toDouble(), expected[i].first, 1e-4) << i;
    EXPECT_EQ(notes[i].toArray()[1].toString(), expected[i].second) << i;
  }
}

// Test names come from each case's Name; EDF and BDF are each checked with volt and millivolt
// ranges, plus one EDF case without a run record.
INSTANTIATE_TEST_SUITE_P(
    Formats, ExportReaderTest,
    ::testing::Values(TReaderCase{"edf_demo_5V", TExportFormat::Edf, "Demo", 5, false},
                      TReaderCase{"bdf_dataq_10V", TExportFormat::Bdf, "158", 10, false},
                      TReaderCase{"edf_amplifier_mV", TExportFormat::Edf, "ORCA8X", 6.144, true},
                      TReaderCase{"bdf_amplifier_mV", TExportFormat::Bdf, "ORCA8X", 6.144, true},
                      TReaderCase{"edf_demo_5V_without_record", TExportFormat::Edf, "Demo", 5,
                                  false, false}),
    [](const auto& info) { return std::string(info.param.Name); });
}  // namespace
