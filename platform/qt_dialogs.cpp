/*
 * Shows the program's messages, questions and file choosers as Qt dialogs over the active window,
 * titled with the application's display name. It also reads the Shift key and reports errors in a
 * critical message box. InstallGuiSeams sets these objects as the Dialogs, Keyboard and Errors of
 * Seams().
 */
#include "platform/qt_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

#include "platform/console_dialogs.h"

namespace {
QWidget* Parent() {
  return QApplication::activeWindow();
}
QString Title() {
  return QApplication::applicationDisplayName();
}
}  // namespace

void TQtDialogs::Message(const QString& text) {
  // Texts pass through DisplayText, so a lone "\r" becomes a line break as it does on the console.
  QMessageBox::information(Parent(), Title(), DisplayText(text));
}

void TQtDialogs::Information(const QString& text, const QString& caption) {
  QMessageBox::information(Parent(), caption.isEmpty() ? Title() : caption, DisplayText(text));
}

bool TQtDialogs::Confirm(const QString& text) {
  return QMessageBox::question(Parent(), Title(), DisplayText(text),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

std::optional<QString> TQtDialogs::Input(const QString& caption, const QString& prompt,
                                         const QString& initial) {
  bool ok = false;
  const QString text = QInputDialog::getText(Parent(), caption, DisplayText(prompt),
                                             QLineEdit::Normal, initial, &ok);
  // Cancel gives nullopt, so an empty entry and a cancelled dialog stay distinct.
  if (!ok) return std::nullopt;
  return text;
}

QString TQtDialogs::SelectFolder(const QString& caption, const QString& start) {
  return QFileDialog::getExistingDirectory(Parent(), caption, start);
}

QString TQtDialogs::OpenFile(const QString& title, const QString& filter, const QString& folder,
                             const QString& selectedFilter) {
  QString selected = selectedFilter;
  // The filter is passed for preselection only when one is given. The user's choice is written
  // into the local copy and is not returned.
  return QFileDialog::getOpenFileName(Parent(), title, folder, filter,
                                      selected.isEmpty() ? nullptr : &selected);
}

QString TQtDialogs::SaveFile(const QString& title, const QString& filter, const QString& folder,
                             const QString& name) {
  // Without a folder, the dialog starts from the name alone.
  const QString start = folder.isEmpty() ? name : QDir(folder).filePath(name);
  return QFileDialog::getSaveFileName(Parent(), title, start, filter);
}

int TQtDialogs::RunModal(QDialog& dialog) {
  return dialog.exec();
}

bool TQtKeyboard::ShiftHeld() {
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

void TDialogErrorReporter::Report(const QString& message) {
  QMessageBox::critical(Parent(), Title(), DisplayText(message));
}

void InstallGuiSeams() {
  // The objects are static, so they outlive every use through Seams(). A second call installs the
  // same objects again.
  static TQtDialogs dialogs;
  static TQtKeyboard keyboard;
  static TDialogErrorReporter errors;
  Seams().Dialogs = &dialogs;
  Seams().Keyboard = &keyboard;
  Seams().Errors = &errors;
}
