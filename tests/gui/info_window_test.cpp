/*
 * Tests the info window through the global guarded pointer frmInfo, the free functions
 * InfoAddLine, InfoLines, InfoClear, InfoShow and InfoSaveToFile, and the print helpers
 * PrintedLines and PrintTextLines. The fixture destroys any window and removes the settings file
 * around each test, so every test sees a freshly built window with default placement. Save tests
 * swap in TSaveDialogs through TSeamOverride: they script each dialog's answer before clicking,
 * then call VerifyDone. The folders and filters that TSaveDialogs records let a test check where
 * each save dialog started and what it offered.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QToolButton>
#include <functional>

#include "common/temp_dir.h"
#include "doubles/scripted_dialogs.h"
#include "platform/errors.h"
#include "support/MyStRegIni.h"
#include "windows/kvinfo.h"

namespace {

// Also remembers where each save dialog started and what it offered.
class TSaveDialogs : public TScriptedDialogs {
public:
  // One entry per SaveFile call, in call order, so at(1) is the folder the second save dialog
  // opened in.
  QStringList Folders;
  QStringList Filters;
  // Records what was asked, then lets the base class return the scripted answer, so the dialog
  // script still decides the result.
  QString SaveFile(const QString& title, const QString& filter, const QString& folder,
                   const QString& name) override {
    Folders.append(folder);
    Filters.append(filter);
    return TScriptedDialogs::SaveFile(title, filter, folder, name);
  }
};

// Every test starts without an info window and without a settings file.
class InfoWindow : public TTempDirTest {
protected:
  void SetUp() override {
    // Deleting a null guarded pointer does nothing. The delete must come before the remove,
    // because destroying the window writes its placement to the settings file and would otherwise
    // leave that file behind.
    delete frmInfo.data();
    QFile::remove(GetIniFileName());
  }
  void TearDown() override {
    // Same order as in SetUp, so a window still alive at the end cannot leave a settings file for
    // the next test.
    delete frmInfo.data();
    QFile::remove(GetIniFileName());
  }
  static void AddLines(const QStringList& lines) {
    // ASSERT_TRUE inside this void helper returns only from the helper. The failure is still
    // recorded, but the calling test goes on.
    for (const QString& line : lines) ASSERT_TRUE(InfoAddLine(line));
  }
};

TEST_F(InfoWindow, StartsEmptyWithItsControls) {
  TfrmInfo& form = EnsureInfoWindow();
  EXPECT_EQ(frmInfo.data(), &form);
  EXPECT_EQ(form.windowTitle(), "Info");
  // The size used when no settings file holds a saved placement.
  EXPECT_EQ(form.size(), QSize(578, 315));
  EXPECT_TRUE(InfoLines().isEmpty());
  EXPECT_FALSE(form.isVisible()) << "shown only on request";
  EXPECT_TRUE(form.Memo1->isReadOnly());
  EXPECT_EQ(form.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
  // Whatever the fonts installed: fixed-pitch whenever this machine has such a font.
  if (QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).fixedPitch()) {
    EXPECT_TRUE(QFontInfo(form.Memo1->font()).fixedPitch());
  }
  EXPECT_EQ(form.Memo1->font().pixelSize(), 15);
  EXPECT_EQ(form.bnSave->text(), "&Save");
  EXPECT_EQ(form.bnPrint->toolTip(), "Print text to default printer");
  EXPECT_EQ(form.bnClose->text(), "Cl&ose");
}

// Which fonts are fixed-pitch is told by the test, not by the fonts installed.
TEST_F(InfoWindow, TheMemoFontIsTheFirstFixedPitchCandidate) {
  // The family expected when no candidate passes the test's fixed-pitch predicate.
  const QString system = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
  struct TCase {
    const char* Name;
    std::function<bool(const QFont&)> FixedPitch;
    QString Family;
  };
  // The predicate decides which families count as fixed-pitch. For example, in the second case
  // "Courier New" is rejected, so the system fixed family is expected. In the last case every
  // family is rejected, and the system family is still returned.
  const std::vector<TCase> cases = {
      {"the family asked for is fixed-pitch", [](const QFont&) { return true; }, "Courier New"},
      {"it resolves to a proportional font",
       [](const QFont& f) { return f.family() != "Courier New"; }, system},
      {"only the generic family is fixed-pitch",
       [](const QFont& f) { return f.family() == "monospace"; }, "monospace"},
      {"nothing is fixed-pitch", [](const QFont&) { return false; }, system},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The requested pixel size of 15 is kept whichever family is chosen.
    const QFont font = FixedPitchFont("Courier New", 15, c.FixedPitch);
    EXPECT_EQ(font.family(), c.Family);
    EXPECT_EQ(font.pixelSize(), 15);
  }
}

TEST_F(InfoWindow, KeepsEveryLineAsAdded) {
  struct TCase {
    const char* Name;
    QStringList Added;
    QStringList Lines;
  };
  // Empty and whitespace-only lines are kept as given: nothing is trimmed, merged or dropped.
  const std::vector<TCase> cases = {
      {"one empty line", {""}, {""}},
      {"two empty lines stay two", {"", ""}, {"", ""}},
      {"blank between groups", {"a", " ", "b"}, {"a", " ", "b"}},
      {"empty first line", {"", "x"}, {"", "x"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clearing between cases means each case sees only its own lines.
    InfoClear();
    AddLines(c.Added);
    EXPECT_EQ(InfoLines(), c.Lines);
  }
  InfoClear();
  EXPECT_TRUE(InfoLines().isEmpty());
  EXPECT_TRUE(InfoAddLine("after clear"));
  EXPECT_EQ(InfoLines(), QStringList{"after clear"});
}

TEST_F(InfoWindow, ALineWithBreaksBecomesSeveralLines) {
  // "\r\n" counts as one break, and a lone "\r" or "\n" as one each, so four lines result rather
  // than five.
  EXPECT_TRUE(InfoAddLine("one\r\ntwo\rthree\nfour"));
  EXPECT_EQ(InfoLines(), (QStringList{"one", "two", "three", "four"}));
}

TEST_F(InfoWindow, AddLineOnADestroyedWindowBuildsAnEmptyOne) {
  AddLines({"old text"});
  // Deleting the window leaves frmInfo null. The next InfoAddLine builds a new window, and the old
  // text does not come back.
  delete frmInfo.data();
  EXPECT_TRUE(frmInfo.isNull());
  EXPECT_TRUE(InfoAddLine("new"));
  ASSERT_FALSE(frmInfo.isNull());
  EXPECT_EQ(InfoLines(), QStringList{"new"});
}

TEST_F(InfoWindow, OnlyTheGlobalWindowEmptiesTheGlobalWhenDestroyed) {
  TfrmInfo& global = EnsureInfoWindow();
  // A second TfrmInfo that is not the global one must not clear frmInfo when it dies.
  delete new TfrmInfo();
  EXPECT_EQ(frmInfo.data(), &global);
}

TEST_F(InfoWindow, PlacementIsSavedOnDestroyAndRestoredOnCreate) {
  EnsureInfoWindow().move(40, 50);
  frmInfo->resize(500, 300);
  // Destruction writes the placement into section "frmInfo". The default of -1 would show up if a
  // key were missing.
  delete frmInfo.data();
  TStRegIni ini(GetIniFileName());
  ini.SetCurrentSection("frmInfo");
  EXPECT_EQ(ini.ReadInteger("WinLeft", -1), 40);
  EXPECT_EQ(ini.ReadInteger("WinWidth", -1), 500);
  // A newly built window reads the saved position and size back.
  TfrmInfo& again = EnsureInfoWindow();
  EXPECT_EQ(again.pos(), QPoint(40, 50));
  EXPECT_EQ(again.size(), QSize(500, 300));
}

TEST_F(InfoWindow, CloseHidesAndKeepsTheText) {
  AddLines({"kept"});
  InfoShow();
  ASSERT_TRUE(frmInfo->isVisible());
  // Closing only hides the window: the object and its text survive, and lines can still be added.
  frmInfo->close();
  EXPECT_FALSE(frmInfo.isNull());
  EXPECT_FALSE(frmInfo->isVisible());
  EXPECT_TRUE(InfoAddLine("while hidden"));

  InfoShow();
  // The Close button behaves like close(): it hides the window and does not destroy it.
  frmInfo->bnClose->click();
  ASSERT_FALSE(frmInfo.isNull());
  EXPECT_FALSE(frmInfo->isVisible());
  EXPECT_EQ(InfoLines(), (QStringList{"kept", "while hidden"}));
}

TEST_F(InfoWindow, CopyPutsTheWholeTextOnTheClipboard) {
  AddLines({"first", "second"});
  // Clearing first means a stale clipboard text cannot make the check pass.
  QGuiApplication::clipboard()->clear();
  frmInfo->bnCopy->click();
  // The lines are joined with "\n", with no trailing newline.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "first\nsecond");
}

TEST_F(InfoWindow, ClearButtonRemovesAllLines) {
  AddLines({"a", "b"});
  frmInfo->bnClear->click();
  EXPECT_TRUE(InfoLines().isEmpty());
}

TEST_F(InfoWindow, SaveWritesTheFileAndStartsTheNextSaveInItsFolder) {
  AddLines({"line 1", QString::fromUtf8("µ")});
  const QString path = PathOf("saved.txt");
  TSaveDialogs dialogs;
  TSeamOverride<TDialogs> o(&TSeamSet::Dialogs, dialogs);
  // The script runs in order: the first save dialog returns path, then an information box appears,
  // then the second save dialog returns empty, which counts as cancelled.
  dialogs.ExpectSaveFile("", path).ExpectInformation("Text saved to:").ExpectSaveFile("", "");
  frmInfo->bnSaveClick();
  // Every line ends in CRLF, the last one included. The µ is written as the single byte 0xB5, not
  // as two-byte UTF-8.
  EXPECT_EQ(ReadFile(path), QByteArray("line 1\r\n\xB5\r\n"));
  frmInfo->bnSaveClick();  // cancelled: nothing else happens
  dialogs.VerifyDone();
  // The message is "Text saved to:", then "\r", then the full path.
  EXPECT_EQ(dialogs.ShownTexts().at(1), "Text saved to:\r" + path);
  EXPECT_EQ(dialogs.Filters.at(0), "Text file (*.TXT);;Any file (*)");
  // After a successful save, the next dialog starts in the saved file's folder, the temp dir.
  EXPECT_EQ(dialogs.Folders.at(1), Dir.path());
}

TEST_F(InfoWindow, SaveFailureShowsTheReasonAndKeepsTheText) {
  AddLines({"stays"});
  // The parent "plain" is a regular file, so the file cannot be created.
  const QString path = WriteFile("plain", "x") + "/saved.txt";
  TSaveDialogs dialogs;
  TSeamOverride<TDialogs> o(&TSeamSet::Dialogs, dialogs);
  dialogs.ExpectSaveFile("", path).ExpectMessage("Save failed:\r");
  frmInfo->bnSaveClick();
  dialogs.VerifyDone();
  const QString shown = dialogs.ShownTexts().at(1);
  EXPECT_TRUE(shown.startsWith("Save failed:\r"));
  // mid(13) skips the 13 characters of "Save failed:\r". What follows is the error text, which
  // must name the path.
  EXPECT_TRUE(shown.mid(13).contains(path)) << "the error's own message follows";
  EXPECT_EQ(InfoLines(), QStringList{"stays"});
  EXPECT_TRUE(frmInfo->SaveFolder().isEmpty()) << "a failed save moves no folder";
}

TEST_F(InfoWindow, SaveToFileWritesTheLinesAndRaisesFailures) {
  AddLines({"a", "b"});
  const QString path = PathOf("log.txt");
  InfoSaveToFile(path);
  EXPECT_EQ(ReadFile(path), QByteArray("a\r\nb\r\n"));
  // Failures surface as a thrown TError, not as a dialog.
  EXPECT_THROW(InfoSaveToFile(WriteFile("plain", "x") + "/log.txt"), TError);
}

TEST(InfoPrint, ThreeLinesPrintAsSix) {
  // Two single-space lines come first and one comes last. Every source line is indented by seven
  // spaces, and an empty line becomes seven spaces.
  EXPECT_EQ(PrintedLines({"a", "", "line three"}),
            (QStringList{" ", " ", "       a", "       ", "       line three", " "}));
}

TEST_F(InfoWindow, PrintWithoutDefaultPrinterSaysSo) {
  // With a default printer present, the click would print for real instead of showing the message.
  if (!QPrinterInfo::defaultPrinter().isNull()) GTEST_SKIP() << "this machine has a printer";
  TScriptedDialogs dialogs;
  TSeamOverride<TDialogs> o(&TSeamSet::Dialogs, dialogs);
  dialogs.ExpectMessage("No default printer");
  EnsureInfoWindow().bnPrintClick();  // even an empty text tells first
  dialogs.VerifyDone();
  EXPECT_EQ(dialogs.ShownTexts(),
            QStringList{"No default printer has been assigned.\r"
                        "Use the Control Panel to select a default printer."});
}

int PdfPageCount(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  // Counts page objects: "[^s]" excludes "/Pages" tree nodes. Latin-1 maps each byte to one
  // character, so binary streams cannot break the match.
  return int(QString::fromLatin1(f.readAll()).count(QRegularExpression("/Type\\s*/Page[^s]")));
}

TEST_F(InfoWindow, PrintingBreaksPagesWhenAPageIsFull) {
  QFont font("Courier New");
  font.setPointSize(11);
  QStringList many;
  for (int i = 0; i < 300; ++i) many.append(QString::number(i));
  struct TCase {
    const char* Name;
    QStringList Lines;
    bool OnePage;
  };
  // Three lines fit on one page, while 300 numbered lines must overflow it.
  const std::vector<TCase> cases = {{"three lines", PrintedLines({"a", "b", "c"}), true},
                                    {"300 lines", PrintedLines(many), false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const QString path = PathOf("print.pdf");
    int pages = 0;
    {
      QPdfWriter pdf(path);
      pages = PrintTextLines(pdf, font, c.Lines);
    }
    // The page count PrintTextLines returns must match the pages actually in the file.
    EXPECT_EQ(PdfPageCount(path), pages);
    if (c.OnePage) {
      EXPECT_EQ(pages, 1);
    } else {
      EXPECT_GT(pages, 1);
    }
  }
}

}  // namespace
