/*
 * Handles dialog requests on the standard error stream when there is no window. Messages and
 * information are printed, and confirmations print the answer that the Answer callback gives.
 * Every request for text, a folder, a file or a modal dialog comes back empty or rejected.
 */
#include "platform/console_dialogs.h"

#include <cstdio>

namespace {
void Print(const QString& text) {
  std::fprintf(stderr, "%s\n", DisplayText(text).toLocal8Bit().constData());
  std::fflush(stderr);
}
}  // namespace

// The pair "\r\n" is replaced before a lone "\r", so it becomes one line break and not two.
QString DisplayText(const QString& text) {
  QString s = text;
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

void TConsoleDialogs::Message(const QString& text) {
  Print(text);
}

void TConsoleDialogs::Information(const QString& text, const QString& caption) {
  Print(caption.isEmpty() ? text : caption + ": " + text);
}

bool TConsoleDialogs::Confirm(const QString& text) {
  // With no Answer callback set, every question is answered No.
  const bool yes = Answer ? Answer(text) : false;
  Print(text + (yes ? " -> Yes" : " -> No"));
  return yes;
}

std::optional<QString> TConsoleDialogs::Input(const QString&, const QString&, const QString&) {
  return std::nullopt;
}

QString TConsoleDialogs::SelectFolder(const QString&, const QString&) {
  return {};
}

QString TConsoleDialogs::OpenFile(const QString&, const QString&, const QString&, const QString&) {
  return {};
}

QString TConsoleDialogs::SaveFile(const QString&, const QString&, const QString&, const QString&) {
  return {};
}

int TConsoleDialogs::RunModal(QDialog&) {
  return 0; /* QDialog::Rejected */
}
