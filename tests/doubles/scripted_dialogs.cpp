/*
 * Plays scripted dialog answers for tests. A test queues expectations with the chained Expect
 * methods, and each dialog call uses up the front one through Take. Take records every prompt,
 * then checks that the front expectation has the same kind and a text part contained in the shown
 * text. On a mismatch it adds a test failure and the dialog answers as if cancelled. VerifyDone,
 * also run by the destructor, fails once for each expectation that was never shown.
 */
#include "doubles/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QWidget>

namespace {
// Gives failure messages a readable name for each kind; the fallback covers a value outside the
// enumeration.
const char* KindName(TScriptedDialogs::TKind kind) {
  using K = TScriptedDialogs::TKind;
  switch (kind) {
    case K::Message:
      return "message";
    case K::Information:
      return "information";
    case K::Confirm:
      return "confirmation";
    case K::Input:
      return "input box";
    case K::Folder:
      return "folder dialog";
    case K::OpenFile:
      return "open dialog";
    case K::SaveFile:
      return "save dialog";
    case K::Modal:
      return "modal window";
  }
  return "?";
}
}  // namespace

// Leaves Yes, Answer and Handler at their defaults; each Expect method then sets the one its kind
// uses.
TScriptedDialogs::TExpectation TScriptedDialogs::Expectation(TKind kind, const QString& textPart) {
  TExpectation e;
  e.Kind = kind;
  e.TextPart = textPart;
  return e;
}

TScriptedDialogs& TScriptedDialogs::ExpectMessage(const QString& textPart) {
  Expected.push_back(Expectation(TKind::Message, textPart));
  return *this;
}
TScriptedDialogs& TScriptedDialogs::ExpectInformation(const QString& textPart) {
  Expected.push_back(Expectation(TKind::Information, textPart));
  return *this;
}
TScriptedDialogs& TScriptedDialogs::ExpectConfirm(const QString& textPart, bool yes) {
  Expected.push_back(Expectation(TKind::Confirm, textPart));
  Expected.back().Yes = yes;
  return *this;
}
// An empty answer makes Input return nullopt, as a cancelled box does.
TScriptedDialogs& TScriptedDialogs::ExpectInput(const QString& textPart,
                                                std::optional<QString> answer) {
  Expected.push_back(Expectation(TKind::Input, textPart));
  Expected.back().Answer = std::move(answer);
  return *this;
}
TScriptedDialogs& TScriptedDialogs::ExpectFolder(const QString& textPart, const QString& answer) {
  Expected.push_back(Expectation(TKind::Folder, textPart));
  Expected.back().Answer = answer;
  return *this;
}
TScriptedDialogs& TScriptedDialogs::ExpectOpenFile(const QString& textPart, const QString& answer) {
  Expected.push_back(Expectation(TKind::OpenFile, textPart));
  Expected.back().Answer = answer;
  return *this;
}
TScriptedDialogs& TScriptedDialogs::ExpectSaveFile(const QString& textPart, const QString& answer) {
  Expected.push_back(Expectation(TKind::SaveFile, textPart));
  Expected.back().Answer = answer;
  return *this;
}
TScriptedDialogs& TScriptedDialogs::ExpectModal(const QString& textPart,
                                                std::function<int(QDialog&)> handler) {
  Expected.push_back(Expectation(TKind::Modal, textPart));
  Expected.back().Handler = std::move(handler);
  return *this;
}

QStringList TScriptedDialogs::ShownTexts() const {
  QStringList texts;
  for (const auto& p : ShownPrompts) texts << p.Text;
  return texts;
}

void TScriptedDialogs::VerifyDone() {
  for (const auto& e : Expected)
    ADD_FAILURE() << "expected " << KindName(e.Kind) << " \"" << e.TextPart.toStdString()
                  << "\" was never shown";
  // Clearing keeps a later call, such as the destructor's, from reporting the same expectations
  // again.
  Expected.clear();
}

TScriptedDialogs::~TScriptedDialogs() {
  VerifyDone();
}

std::optional<TScriptedDialogs::TExpectation> TScriptedDialogs::Take(TKind kind,
                                                                     const QString& text) {
  // The prompt is recorded before matching, so ShownTexts also lists dialogs that caused a
  // failure.
  ShownPrompts.push_back({kind, text});
  // Matching is by substring, so an empty TextPart matches any text of that kind, and only the
  // front expectation is tried, so a dialog shown out of turn fails.
  if (Expected.empty() || Expected.front().Kind != kind ||
      !text.contains(Expected.front().TextPart)) {
    ADD_FAILURE() << "unexpected " << KindName(kind) << ": \"" << text.toStdString() << "\""
                  << (Expected.empty()
                          ? std::string(" (nothing expected)")
                          : " (expected " + std::string(KindName(Expected.front().Kind)) + " \"" +
                                Expected.front().TextPart.toStdString() + "\")");
    // A mismatch leaves the expectation queued, so VerifyDone still reports it if it is never
    // shown.
    return std::nullopt;
  }
  TExpectation e = std::move(Expected.front());
  Expected.pop_front();
  return e;
}

void TScriptedDialogs::Message(const QString& text) {
  Take(TKind::Message, text);
}

void TScriptedDialogs::Information(const QString& text, const QString&) {
  Take(TKind::Information, text);
}

bool TScriptedDialogs::Confirm(const QString& text) {
  auto e = Take(TKind::Confirm, text);
  // Without a matching expectation the answer is no.
  return e && e->Yes;
}

std::optional<QString> TScriptedDialogs::Input(const QString& caption, const QString& prompt,
                                               const QString&) {
  // Caption and prompt are joined by a newline, so a text part can match either of them.
  auto e = Take(TKind::Input, caption + "\n" + prompt);
  return e ? e->Answer : std::nullopt;
}

QString TScriptedDialogs::SelectFolder(const QString& caption, const QString&) {
  auto e = Take(TKind::Folder, caption);
  return e ? e->Answer.value_or(QString()) : QString();
}

QString TScriptedDialogs::OpenFile(const QString& title, const QString& filter,
                                   const QString& folder, const QString& selectedFilter) {
  // The filter, folder and selected filter are kept even when the expectation fails to match.
  LastOpenFile = {filter, folder, selectedFilter};
  auto e = Take(TKind::OpenFile, title);
  return e ? e->Answer.value_or(QString()) : QString();
}

QString TScriptedDialogs::SaveFile(const QString& title, const QString&, const QString&,
                                   const QString&) {
  auto e = Take(TKind::SaveFile, title);
  return e ? e->Answer.value_or(QString()) : QString();
}

int TScriptedDialogs::RunModal(QDialog& dialog) {
  auto e = Take(TKind::Modal, dialog.windowTitle());
  // Without a matching expectation or a handler, the window counts as cancelled.
  if (!e || !e->Handler) return QDialog::Rejected;
  // The handler works on the window as the user would; a button that closes
  // the window sets its result, which wins over the handler's.
  dialog.setResult(-1);
  const int handled = e->Handler(dialog);
  return dialog.result() == -1 ? handled : dialog.result();
}
