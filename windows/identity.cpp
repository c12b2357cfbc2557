/*
 * Returns the program's fixed identity strings. The version and the date come from build
 * constants: major and minor are padded to two digits each (3 and 7 give "03.07"), and the ISO
 * release date is rewritten as day-month-year. ProgramVersionLine joins the name, the version and
 * that date.
 */
#include "windows/identity.h"

#include <QDate>

#include "platform/version.h"

QString ProgramName() {
  return QStringLiteral("Tavrin+d");
}

QString ProgramDescription() {
  return QStringLiteral("Electrical Penetration Graph Data Acquisition");
}

QString ProgramVersion() {
  return QStringLiteral("%1.%2")
      .arg(TavrinVersionMajor, 2, 10, QLatin1Char('0'))
      .arg(TavrinVersionMinor, 2, 10, QLatin1Char('0'));
}

QString ProgramDate() {
  return QDate::fromString(QLatin1String(TavrinReleaseDate), Qt::ISODate)
      .toString(QStringLiteral("dd-MM-yyyy"));
}

QString ProgramVersionLine() {
  return ProgramName() + " v" + ProgramVersion() + " (" + ProgramDate() + ")";
}

QString NoticeText() {
  return QStringLiteral("Tavrin+d is provided for research use.");
}
