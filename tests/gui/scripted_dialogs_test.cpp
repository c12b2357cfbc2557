/*
 * Checks that scripted modal handlers run in the order they were given, and that a result set on
 * the window overrides the value the handler returns.
 */
#include "doubles/scripted_dialogs.h"

#include <gtest/gtest.h>

#include <QDialog>

TEST(ScriptedDialogsTest, ModalHandlerPlaysTheUser) {
  TScriptedDialogs d;
  QDialog dialog;
  dialog.setWindowTitle("Settings");
  d.ExpectModal("Settings", [](QDialog& w) {
     w.accept();
     return int(QDialog::Rejected);  // what the window says wins
   }).ExpectModal("Settings", [](QDialog&) { return int(QDialog::Rejected); });
  // The first handler accepted the window, so Accepted wins over the Rejected it returned.
  EXPECT_EQ(d.RunModal(dialog), QDialog::Accepted);
  EXPECT_EQ(d.RunModal(dialog), QDialog::Rejected);
}
