#pragma once
// A run view for benchmarks: it shows nothing, so that only the data path is
// timed. The run's request and the conversion are the benchmark's to give.

#include "app/recorder.h"

class TQuietRunView : public TRunView {
public:
  void ShowStatusText(const QString&) override {}
  void ShowCountText(const QString&) override {}
  void ShowOverrunsText(const QString&) override {}
  void ShowDeviceText(const QString&) override {}
  void SetComment1(const QString&) override {}
  void SetRunFields(const TRunFields&) override {}
  void SetRecProgress(const QString&) override {}
  void SetRunState(bool) override {}
  void SetBusyCursor(bool) override {}
  void RunStarting(double, double) override {}
  void BlockStored(int, int) override {}
  void ShowSavedLog(const QStringList&) override {}
  bool ConvertRecording(int, const QString&, const QStringList&, double) override { return true; }
};
