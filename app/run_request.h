#pragma once
// What a run is asked to record, as the window's fields or the terminal's
// arguments give it. The run takes it at its start and reads nothing else
// of its face; folder, rate and device are the recorder's own settings.

#include <QString>

#include "support/locale_format.h"

struct TRunRequest {
  QString BaseName;   // as typed: the file names use it trimmed
  QString HoursText;  // the recording time as typed, in the locale's number format
  QString Comment2;
  QString Comment3;

  // The recording time in hours; 0 for a text that is no number.
  double Hours() const { return ParseLocaleDouble(HoursText).value_or(0); }
};
