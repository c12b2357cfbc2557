/*
 * Implements TSampler, which sets up a recording device's scan list, starts and stops it, and
 * turns each delivered block into per-channel integer samples with time stamps. Start copies
 * ChannelNos and RangeCodes to the DATAQ control, or only notes the rate for the demo device.
 * ReadData then fetches a block from the control or from MakeDemoBlock and appends each row to the
 * channel named at that scan-list position, trimming old samples. Row 0 also stamps the block's
 * scan times from NextTime. The amplifier path bypasses ReadData and feeds AddValue and AddTime,
 * and Counts[0] serves as the run's point count for timing.
 */
#include "acq/sampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "acq/models.h"
#include "platform/errors.h"
#include "platform/seams.h"

TSampler::TSampler(const QString& portName, int baudRate, const QString& model)
    : PortName(portName), Model(model), BaudRate(baudRate) {
  // Every position starts unused (-1) with range code 0.
  ClearChannels();
  IsDemo = IsDemoModel(model);
  IsAmp = IsOrca8xModel(model);
}

void TSampler::ClearChannels() {
  ChannelNos.fill(-1);
  RangeCodes.fill(0);
  ChannelCount = 0;
}

int TSampler::CountChannels() const {
  // Counts used positions wherever they lie; ChannelCount is then used by Start and ReadData as
  // the length of the scan list from position 0.
  return int(std::count_if(ChannelNos.begin(), ChannelNos.end(), [](int c) { return c != -1; }));
}

void TSampler::SetChannel(int index, int channelNo, int rangeCode) {
  if (index < 0 || index >= MaxPositions) return;
  ChannelNos[size_t(index)] = channelNo;
  RangeCodes[size_t(index)] = rangeCode;
  ChannelCount = CountChannels();
}

int TSampler::ChannelAt(int index) const {
  return index >= 0 && index < MaxPositions ? ChannelNos[size_t(index)] : -1;
}

int TSampler::RangeAt(int index) const {
  return index >= 0 && index < MaxPositions ? RangeCodes[size_t(index)] : -1;
}

int TSampler::DefaultRangeCode() const {
  return ::DefaultRangeCode(Model, IsPGL);
}

bool TSampler::IsDataqDevice() const {
  return !IsDemoModel(Model) && !IsOrca8xModel(Model);
}

bool TSampler::IsAmplifier() const {
  return IsOrca8xModel(Model);
}

int TSampler::ComPortNumber() const {
  return ComNumberFromText(PortName, 1);
}

void TSampler::Start(bool clearFirst, int eventPoint, double sampleRate) {
  LastError.clear();
  // Both checks return with Running still 0 and the control untouched, LastError saying why.
  if (!DataqSdk) {
    LastError = QStringLiteral("DataqSdk not defined");
    return;
  }
  if (ChannelCount == 0) {
    LastError = QStringLiteral("No channels defined");
    return;
  }
  if (clearFirst) ClearData();
  ErrorCodes.clear();
  OverrunCount = 0;
  const bool dataq = IsDataqDevice();
  if (dataq) {
    DataqSdk->SetDeviceDriver(QString());
    DataqSdk->SetDeviceID(PortName + " " + Model + " " + QString::number(BaudRate));
  }
  if (IsDemo) {
    DemoRate = sampleRate;
  } else {
    DataqSdk->SetADChannelCount(qint16(ChannelCount));
    // Burst rate by model: by default BaudRate/32 in integer division, so 115200 gives 3600. The
    // DI-149 and DI-155 split 5000 over the channels, so 4 channels give 1250.
    double burst = BaudRate / 32;
    if (IsDI710(Model))
      burst = 2400.0;
    else if (IsDI149(Model) || IsDI155(Model))
      burst = 5000 / ChannelCount;
    DataqSdk->SetMaxBurstRate(burst);
    DataqSdk->SetEventPoint(eventPoint);
    DataqSdk->SetSampleRate(sampleRate);
    QList<qint32> channels, gains;
    for (int i = 0; i < ChannelCount; ++i) {
      channels << ChannelNos[size_t(i)];
      int code = RangeCodes[size_t(i)];
      // The DI-155 knows its ranges as 0..6; the program numbers them 100..106.
      if (IsDI155(Model) && code >= 100) code -= 100;
      gains << code;
    }
    DataqSdk->DataqSetChannelList(channels);
    DataqSdk->DataqSetGainList(gains);
  }
  // The first block's times start at 0; StartTick is taken after the device starts, and the demo
  // device's ElapsedSeconds measures from it.
  NextTime = 0;
  Running = 1;
  if (!IsDemo) DataqSdk->DataqStart();
  StartTick = Seams().Clock->TickCount();
}

void TSampler::Stop() {
  if (!DataqSdk) return;
  StopTick = Seams().Clock->TickCount();
  if (!IsDemo) DataqSdk->DataqStop();
  Running = 0;
}

double TSampler::BlockTimeStep(int scans) const {
  // Rate is (points counted so far plus this block's scans) divided by elapsed seconds. For
  // example, 900 counted plus 100 new over 10 s gives 100 Hz and a step of 0.01 s. With no elapsed
  // time the requested rate is used, and 0 is returned when no rate is known.
  const qint64 n = qint64(PointCount()) + scans;
  const double e = ElapsedSeconds(n);
  double rate = e > 0 ? double(n) / e : 0;
  if (rate == 0) {
    if (IsDemo) {
      rate = DemoRate;
    } else {
      rate = DataqSdk->SampleRate();
      // (the DI-155 reports its rate summed over the scan list)
      if (IsDI155(Model) && ChannelCount > 1) rate /= ChannelCount;
    }
  }
  return rate > 0 ? 1.0 / rate : 0;
}

int TSampler::ReadData(int count) {
  if (!DataqSdk) {
    LastError = QStringLiteral("DataqSdk object not defined");
    return -1;
  }
  // A block without dimensions is reported as an error without touching stored data.
  const TDataqBlock block = IsDemo ? MakeDemoBlock(count) : DataqSdk->DataqGetData();
  if (block.DimensionCount() == 0) {
    LastError = QStringLiteral("No data (dimension count=0)");
    return -1;
  }
  try {
    TimeList.clear();
    const int scans = block.Scans();
    const double dt = BlockTimeStep(scans);
    // Row r belongs to scan-list position r. A position without a valid channel number aborts the
    // block, but rows already appended stay counted.
    for (int row = 0; row < block.Rows(); ++row) {
      const int channel = row < MaxPositions ? ChannelNos[size_t(row)] : -1;
      if (channel < 0 || channel >= MaxPositions)
        throw TError(QStringLiteral("scan list position %1 holds no channel").arg(row));
      NewestBlock = scans;
      for (int scan = 0; scan < scans; ++scan) {
        Append(channel, block.At(row, scan));
        // Only row 0 advances NextTime, so each scan gets one time stamp however many rows the
        // block has.
        if (row == 0) {
          TimeList.push_back(NextTime);
          NextTime += dt;
        }
      }
      Trim(channel);
    }
    return scans;
  } catch (const std::exception& e) {
    LastError = QStringLiteral("Error: ") + ErrorMessage(e);
    return -1;
  }
}

TDataqBlock TSampler::MakeDemoBlock(int count) {
  const int rows = ChannelCount;
  // count is total samples, so each channel gets count/rows scans; for example 400 samples over 4
  // channels give 100 scans.
  const int scans = rows > 0 ? count / rows : 0;
  const double dt = BlockTimeStep(scans);
  TDataqBlock block(rows, qMax(scans, 0));
  std::uniform_int_distribution<int> noise(0, 16383);
  for (int row = 0; row < rows; ++row) {
    double t = NextTime;
    for (int scan = 0; scan < scans; ++scan) {
      // Even rows carry sin(12πt), a 6 Hz sine of amplitude 16384 counts; odd rows carry uniform
      // noise in -8192..8191.
      const qint32 value =
          row % 2 ? noise(Noise) - 8192
                  : qint32(std::nearbyint(std::sin(12 * std::numbers::pi * t) * 16384));
      block.Set(row, scan, value);
      t += dt;
    }
  }
  return block;
}

int TSampler::GetLastValues(int channelNo, int count, float* values) const {
  if (channelNo < 0 || channelNo >= MaxPositions || count <= 0) return 0;
  const std::vector<qint32>& list = Recent[size_t(channelNo)];
  const double high = RangeHigh(RangeCodes[size_t(channelNo)], IsPGL);
  const double low = RangeLow(RangeCodes[size_t(channelNo)], IsPGL);
  // Fills from the end backwards. With count 5 and three samples held, values[4], [3] and [2] get
  // the newest, middle and oldest sample, and 3 is returned.
  int k = count - 1;
  int m = int(list.size()) - 1;
  int written = 0;
  // Amplifier samples are millivolts, so dividing by 1000 gives volts; other samples go through
  // CountsToVolts with that entry's range.
  for (; k >= 0 && m >= 0; --k, --m, ++written)
    values[k] = IsAmp ? float(double(list[size_t(m)]) / 1000)
                      : float(CountsToVolts(list[size_t(m)], high, low));
  return written;
}

void TSampler::SkipScans(qint64 scans) {
  if (scans <= 0) return;
  // Uses the current rate estimate (no new scans), so the next block's times continue after the
  // skipped stretch.
  NextTime += double(scans) * BlockTimeStep(0);
  for (int i = 0; i < ChannelCount && i < MaxPositions; ++i) {
    const int channel = ChannelNos[size_t(i)];
    if (channel >= 0 && channel < MaxPositions) Counts[size_t(channel)] += int(scans);
  }
}

int TSampler::PointCount() const {
  return Counts[0];
}

void TSampler::Append(int channelNo, qint32 value) {
  Recent[size_t(channelNo)].push_back(value);
  ++Counts[size_t(channelNo)];
}

void TSampler::Trim(int channelNo) {
  std::vector<qint32>& list = Recent[size_t(channelNo)];
  // Example: while blocks stay under 16384 scans, a list is cut back to its newest 16384 once it
  // grows past 32768.
  const size_t keep = size_t(qMax(RetainedSamples, NewestBlock));
  // Erasing only at twice the need keeps the cost per sample constant.
  if (list.size() > 2 * keep) list.erase(list.begin(), list.end() - qsizetype(keep));
}

double TSampler::ElapsedSeconds(qint64 points) const {
  // The demo device measures wall time since StartTick, and the unsigned 32-bit difference stays
  // right across a wrap of the tick count. The amplifier is counted at 100 samples per second.
  if (IsDemo) return double(quint32(Seams().Clock->TickCount() - StartTick)) / 1000;
  if (IsAmp) return double(points) / 100;
  const double rate = DataqSdk ? DataqSdk->SampleRate() : 0;
  return rate > 0 ? double(points) / rate : 0;
}

double TSampler::RunTicks() const {
  return double(quint32(StopTick - StartTick));
}

void TSampler::ClearData() {
  // Swapping with empty vectors frees the memory, which clear() would keep reserved.
  for (auto& list : Recent) std::vector<qint32>().swap(list);
  Counts.fill(0);
  NewestBlock = 0;
  TimeList.clear();
}

void TSampler::ClearTimes() {
  TimeList.clear();
}

void TSampler::AddValue(int channelNo, double volts) {
  if (channelNo < 0 || channelNo >= MaxPositions) return;
  // A value no amplifier sends (NaN, beyond ±2^31 mV) must not be undefined behaviour.
  const double mv = std::isfinite(volts)
                        ? std::clamp(std::nearbyint(volts * 1000), -2147483648.0, 2147483647.0)
                        : 0.0;
  Append(channelNo, qint32(mv));
  Trim(channelNo);
}

void TSampler::AddTime(double seconds) {
  TimeList.push_back(seconds);
}

double TSampler::TimeAt(int index) const {
  // Negative indices give the first time, and indices past the end give the last.
  if (TimeList.empty()) return 0;
  if (index < 0) index = 0;
  return TimeList[size_t(qMin(index, int(TimeList.size()) - 1))];
}

double TSampler::LastTime() const {
  return TimeList.empty() ? 0 : TimeList.back();
}

void TSampler::GetVoltageSpan(double& low, double& high) const {
  // The amplifier's span is fixed. For other devices it widens from 0 to cover the range of every
  // used position, so 0 always lies inside.
  if (IsAmp) {
    low = -6.644;
    high = 6.644;
    return;
  }
  low = high = 0;
  for (int i = 0; i < MaxPositions; ++i) {
    if (ChannelNos[size_t(i)] == -1) continue;
    low = qMin(low, RangeLow(RangeCodes[size_t(i)], IsPGL));
    high = qMax(high, RangeHigh(RangeCodes[size_t(i)], IsPGL));
  }
  // With no used position both values stay 0, and range code 0's span is used instead.
  if (low == high) {
    low = RangeLow(0, IsPGL);
    high = RangeHigh(0, IsPGL);
  }
}

int TSampler::ControlErrorCode(int index) const {
  bool ok = false;
  // Entries are kept as text; one that does not parse, or an index outside the list (value() then
  // gives an empty string), yields 99.
  const int code = ErrorCodes.value(index).trimmed().toInt(&ok);
  return ok ? code : 99;
}

QString TSampler::ControlErrorText(int index) const {
  const int code = ControlErrorCode(index);
  return DataqErrorText(code) + QStringLiteral(" (%1)").arg(code);
}
