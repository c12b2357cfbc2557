/*
 * Builds the window title and the time-left pane text from a run's state, its data file and the
 * free space on the disk.
 */
#include "app/run_glance.h"

#include <QFileInfo>

#include "support/kvutil.h"
#include "support/locale_format.h"
#include "windows/identity.h"

QString RunWindowTitle(const QString& dataFile, TRunState state) {
  if (state == TRunState::Idle || dataFile.isEmpty()) return ProgramName();
  QString doing;
  switch (state) {
    case TRunState::Recording:
      doing = QStringLiteral("recording");
      break;
    case TRunState::WaitingForDevice:
      doing = QStringLiteral("waiting for the device");
      break;
    case TRunState::Converting:
      doing = QStringLiteral("converting");
      break;
    case TRunState::Done:
    // Idle has already returned above; it is listed so that the switch names every state.
    case TRunState::Idle:
      doing = QStringLiteral("done");
      break;
  }
  return QFileInfo(dataFile).fileName() + " - " + doing + " - " + ProgramName();
}

QString RunLeftText(qint64 secondsLeft, qint64 diskBytesFree) {
  // A negative time left shows as 0:00:00.
  QString text = "Left " + SecondsToHMS(qMax<qint64>(secondsLeft, 0));
  // A negative byte count means the free space is not known. Gigabytes are decimal: 12,345,678,901
  // bytes show as 12.3.
  if (diskBytesFree >= 0)
    text += ", disk " + FormatFixed(double(diskBytesFree) / 1e9, 1) + " GB free";
  return text;
}
