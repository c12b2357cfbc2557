/*
 * Maps each question kind to the text the window shows, and sorts the kinds into those that
 * --no-convert answers and those that --yes answers.
 */
#include "app/run_questions.h"

// Only the Overwrite and DiskAlmostFull texts use the caller's detail; the conversion texts ignore
// it. A bare carriage return splits a text into lines. A value outside the enum falls past the
// switch and gets an empty text.
QString QuestionText(TQuestion question, const QString& detail) {
  switch (question) {
    case TQuestion::Overwrite:
      return "Datafile: " + detail + "\rIntermediate datafile already exists. Overwrite it?";
    case TQuestion::DiskAlmostFull:
      return detail + "This measurement will almost fill the specified disk.\rContinue anyway?";
    case TQuestion::ConvertAfterStop:
      return QStringLiteral("Measurement aborted by user. Convert data to hour-based files?");
    case TQuestion::ConvertAfterControlError:
      return QStringLiteral(
          "Measurement aborted by hardware (control) error. Convert data to hour-based files?");
    case TQuestion::ConvertAfterFileError:
      return QStringLiteral(
          "Measurement aborted by a file error. Convert data to hour-based files?");
    case TQuestion::ConvertAfterDeviceLost:
      return QStringLiteral(
          "Measurement aborted: the recording device stopped. Convert data to hour-based files?");
  }
  return {};
}

// Every kind except Overwrite and DiskAlmostFull counts as a conversion question, so a kind added
// to the enum joins them unless it is excluded here.
bool IsConversionQuestion(TQuestion question) {
  return question != TQuestion::Overwrite && question != TQuestion::DiskAlmostFull;
}
