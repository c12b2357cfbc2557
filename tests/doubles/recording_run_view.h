#pragma once
// Run view double: holds the inputs a test types and records what the run
// logic shows, in order.

#include <QList>
#include <QStringList>
#include <functional>

#include "app/recorder.h"

class TRecordingRunView : public TRunView {
public:
  QString File = "test1";
  QString RecTime = "0.01";
  QString Comment2Text = "Comment 2";
  QString Comment3Text = "Comment 3";

  QStringList Statuses;
  QStringList Counts;
  QStringList Overruns;
  QStringList Devices;
  QStringList Comment1s;
  QList<TRunFields> RunFields;
  QStringList Progress;
  QList<bool> RunStates;
  int RunStarts = 0;
  struct TBlock {
    int First, Last;
  };
  QList<TBlock> Blocks;
  QList<QStringList> SavedLogs;
  struct TConversion {
    int Channels;
    QString Path;
    QStringList Lines;
    double Rate;
  };
  QList<TConversion> Conversions;

  TRunRequest Request() const override { return {File, RecTime, Comment2Text, Comment3Text}; }
  void ShowStatusText(const QString& text) override { Statuses << text; }
  void ShowCountText(const QString& text) override { Counts << text; }
  void ShowOverrunsText(const QString& text) override { Overruns << text; }
  void ShowDeviceText(const QString& text) override { Devices << text; }
  void SetComment1(const QString& line) override { Comment1s << line; }
  void SetRunFields(const TRunFields& fields) override { RunFields << fields; }
  void SetRecProgress(const QString& hms) override { Progress << hms; }
  void SetRunState(bool running) override {
    RunStates << running;
    if (OnRunState) OnRunState(running);
  }
  // What happens around the program when the run state changes (the end of a
  // run: its header is written, its conversion not yet begun).
  std::function<void(bool)> OnRunState;
  void SetBusyCursor(bool) override {}
  void RunStarting(double, double) override { ++RunStarts; }
  void BlockStored(int first, int last) override {
    Blocks << TBlock{first, last};
    if (OnBlockStored) OnBlockStored(first, last);
  }
  std::function<void(int, int)> OnBlockStored;
  void ShowSavedLog(const QStringList& lines) override { SavedLogs << lines; }
  bool ConvertRecording(int channels, const QString& path, const QStringList& lines,
                        double rate) override {
    Conversions << TConversion{channels, path, lines, rate};
    if (DuringConversion) DuringConversion();
    return ConversionSucceeds;
  }
  // What the user does while the converter runs (it lets events through).
  std::function<void()> DuringConversion;
  bool ConversionSucceeds = true;
};
