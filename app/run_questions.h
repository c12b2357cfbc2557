#pragma once
// The questions a run asks, by kind: the window asks them with their texts,
// held here and nowhere else; the terminal answers them by its policy
// (--yes, --no-convert) without reading a word of them.

#include <QString>

enum class TQuestion {
  Overwrite,         // detail: the data file's path
  DiskAlmostFull,    // detail: the required and free sizes
  ConvertAfterStop,  // STOP was pressed
  ConvertAfterControlError,
  ConvertAfterFileError,
  ConvertAfterDeviceLost,
};

// The question as the user reads it; detail fills its variable part.
QString QuestionText(TQuestion question, const QString& detail = {});
// The conversion questions, which --no-convert answers; --yes answers the others.
bool IsConversionQuestion(TQuestion question);
