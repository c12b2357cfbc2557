#pragma once
// The program's identity texts, shown in the status bar and the about box. The
// version and the date are the project's (platform/version.h, made by CMake).

#include <QString>

QString ProgramName();
QString ProgramDescription();
// Major and minor, two digits each.
QString ProgramVersion();
// Day-month-year.
QString ProgramDate();
// "NAME vVERSION (DATE)": the first line of every log and of --version.
QString ProgramVersionLine();
// The maker's one-line notice at the bottom of the about box.
QString NoticeText();
