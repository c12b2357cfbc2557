/*
 * Implements the program-wide info window and the free routines around it. frmInfo is a guarded
 * pointer: EnsureInfoWindow builds the window on first use, or after it has been destroyed, and
 * ties its deletion to application quit; the destructor saves its placement and clears frmInfo.
 * The memo is the only store of the text, so saving, printing and InfoLines read it back block by
 * block, and HasLines tells an empty memo from one empty line. Printing passes the lines through
 * PrintedLines and then PrintTextLines, with a font scaled to the screen size.
 */
#include "windows/kvinfo.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/errors.h"
#include "platform/seams.h"
#include "support/window_placement.h"
#include "windows/text_file.h"

// QPointer turns null when the window is destroyed, which lets EnsureInfoWindow build a new one.
QPointer<TfrmInfo> frmInfo;

namespace {

// Both the object name and the placement settings section.
const QString kSection = QStringLiteral("frmInfo");

QFont MemoFont() {
  // 15 pixels high, in Courier New or the first fixed-pitch fallback FixedPitchFont accepts.
  return FixedPitchFont(QStringLiteral("Courier New"), 15);
}

}  // namespace

// Qt::Window makes it a top-level window even when given a parent.
TfrmInfo::TfrmInfo(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(kSection);
  setWindowTitle(QStringLiteral("Info"));

  tbTools = new QToolBar(this);
  tbTools->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  bnCopy = AddButton(QStringLiteral("&Copy"), QStringLiteral("Copy text to clipboard"),
                     QStringLiteral("edit-copy"), &TfrmInfo::bnCopyClick);
  bnSave = AddButton(QStringLiteral("&Save"), QStringLiteral("Save text to file"),
                     QStringLiteral("document-save"), &TfrmInfo::bnSaveClick);
  bnPrint = AddButton(QStringLiteral("&Print"), QStringLiteral("Print text to default printer"),
                      QStringLiteral("document-print"), &TfrmInfo::bnPrintClick);
  tbTools->addSeparator();
  bnClear = AddButton(QStringLiteral("C&lear"), QStringLiteral("Clear the info window"),
                      QStringLiteral("edit-clear"), &TfrmInfo::bnClearClick);
  tbTools->addSeparator();
  bnClose = AddButton(QStringLiteral("Cl&ose"), QStringLiteral("Close this window"),
                      QStringLiteral("window-close"), &TfrmInfo::bnCloseClick);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  // A log grows for hours: no undo history to keep.
  Memo1->setUndoRedoEnabled(false);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setFont(MemoFont());
  QPalette palette = Memo1->palette();
  palette.setColor(QPalette::Text, Qt::black);
  Memo1->setPalette(palette);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tbTools);
  layout->addWidget(Memo1);

  resize(578, 315);
  // Runs after the default size is set, so a restored placement replaces 578 by 315; its clear
  // also sets HasLines to false.
  FormCreate();
}

TfrmInfo::~TfrmInfo() {
  // Saves the placement and clears frmInfo when it points here.
  FormDestroy();
}

QToolButton* TfrmInfo::AddButton(const QString& caption, const QString& hint,
                                 const QString& iconName, void (TfrmInfo::*handler)()) {
  auto* button = new QToolButton(tbTools);
  button->setText(caption);
  button->setToolTip(hint);
  button->setIcon(QIcon::fromTheme(iconName));
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button->setAutoRaise(true);
  tbTools->addWidget(button);
  // The handler is a member function pointer, so each button calls its bn...Click directly.
  connect(button, &QToolButton::clicked, this, handler);
  return button;
}

void TfrmInfo::FormCreate() {
  RestoreWindowPlacement(*this, kSection, 0, 0);
  bnClearClick();
}

void TfrmInfo::FormClose() {
  // Only hides: the object and its text live on for the next InfoShow.
  hide();
}

void TfrmInfo::closeEvent(QCloseEvent* event) {
  FormClose();
  // Accepting lets the window hide; no deletion is asked for.
  event->accept();
}

void TfrmInfo::FormDestroy() {
  // A destructor must not raise: a settings file that refuses the write is
  // reported instead.
  try {
    SaveWindowPlacement(*this, kSection);
  } catch (const std::exception& e) {
    Seams().Errors->Report(ErrorMessage(e));
  }
  // Clears the global only when it still points at this window.
  if (frmInfo == this) frmInfo = nullptr;
}

bool TfrmInfo::AddLine(const QString& text) {
  try {
    const int before = LineCount();
    QString line = text;
    // Line breaks become LF, which inserts as block breaks: "a\r\nb" adds two lines, and "a\rb"
    // does too.
    line.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    line.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Follow the end of the text when the view is there already.
    QScrollBar* bar = Memo1->verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::End);
    // The first line goes into the document's one empty block; each later line opens a new block.
    if (HasLines) cursor.insertBlock();
    cursor.insertText(line);
    HasLines = true;
    if (atEnd) bar->setValue(bar->maximum());
    // The first line of an empty memo gives before 0, after 1: true.
    return LineCount() > before;
  } catch (...) {
    // Any failure reports false instead of raising.
    return false;
  }
}

int TfrmInfo::LineCount() const {
  // Without HasLines an empty memo would count its one empty block as a line.
  return HasLines ? Memo1->document()->blockCount() : 0;
}

QStringList TfrmInfo::Lines() const {
  QStringList lines;
  if (!HasLines) return lines;
  lines.reserve(Memo1->document()->blockCount());
  for (QTextBlock b = Memo1->document()->firstBlock(); b.isValid(); b = b.next())
    lines.append(b.text());
  return lines;
}

// Leaves all the memo's text selected.
void TfrmInfo::bnCopyClick() {
  Memo1->selectAll();
  Memo1->copy();
}

void TfrmInfo::bnSaveClick() {
  const QString name = Seams().Dialogs->SaveFile(
      QStringLiteral("Save As"), QStringLiteral("Text file (*.TXT);;Any file (*)"),
      FSaveFolder.isEmpty() ? QDir::currentPath() : FSaveFolder, QString());
  if (name.isEmpty()) return;
  try {
    WriteTextLines(name, Lines());
    // The folder is kept only once the write has succeeded.
    FSaveFolder = QFileInfo(name).absolutePath();
    Seams().Dialogs->Information(QStringLiteral("Text saved to:\r") + name);
  } catch (const std::exception& e) {
    Seams().Dialogs->Message(QStringLiteral("Save failed:\r") + ErrorMessage(e));
  }
}

void TfrmInfo::bnPrintClick() {
  const QPrinterInfo printerInfo = QPrinterInfo::defaultPrinter();
  // A missing default printer gets a message; an empty memo below prints nothing, silently.
  if (printerInfo.isNull()) {
    Seams().Dialogs->Message(
        QStringLiteral("No default printer has been assigned.\r"
                       "Use the Control Panel to select a default printer."));
    return;
  }
  if (LineCount() == 0) return;
  QPrinter printer(printerInfo);
  printer.setDocName(windowTitle());
  // The memo's font at the same size on paper as on the screen.
  QFont font = Memo1->font();
  // Pixel size turned to points at the memo's DPI: 15 px at 96 dpi gives 15*72/96 = 11.25 pt.
  if (font.pixelSize() > 0) font.setPointSizeF(font.pixelSize() * 72.0 / Memo1->logicalDpiY());
  // Zero pages means the painter could not begin on the printer, raised as an error.
  if (PrintTextLines(printer, font, PrintedLines(Lines())) == 0)
    throw TError(
        QStringLiteral("Printing on \"%1\" could not start.").arg(printerInfo.printerName()));
}

void TfrmInfo::bnClearClick() {
  Memo1->clear();
  HasLines = false;
}

void TfrmInfo::bnCloseClick() {
  close();
}

QStringList PrintedLines(const QStringList& lines) {
  // Two lines of "x" give five entries: " ", " ", "       x" twice, then " ".
  QStringList printed{QStringLiteral(" "), QStringLiteral(" ")};
  printed.reserve(lines.size() + 3);
  for (const QString& line : lines) printed.append(QStringLiteral("       ") + line);
  printed.append(QStringLiteral(" "));
  return printed;
}

// Returns 0 when the painter cannot begin on the device.
int PrintTextLines(QPagedPaintDevice& device, const QFont& font, const QStringList& lines) {
  QPainter painter;
  if (!painter.begin(&device)) return 0;
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QFontMetrics metrics = painter.fontMetrics();
  const int step = std::max(1, metrics.lineSpacing());
  // Height 1000 with line spacing 20 gives 50 rows, so 120 lines take 3 pages; both values are at
  // least 1.
  const int perPage = std::max(1, device.height() / step);
  int pages = 1;
  int row = 0;
  for (const QString& line : lines) {
    // A page starts only before a line that does not fit, so no blank page follows; an empty list
    // still counts 1 page.
    if (row == perPage) {
      device.newPage();
      ++pages;
      row = 0;
    }
    // Each line's baseline sits one ascent below the top of its row.
    painter.drawText(0, row * step + metrics.ascent(), line);
    ++row;
  }
  painter.end();
  return pages;
}

TfrmInfo& EnsureInfoWindow() {
  if (!frmInfo) {
    // Made without a parent, as a top-level window.
    frmInfo = new TfrmInfo();
    // Owned by the application: destroyed (and its placement saved) when the program ends.
    if (auto* app = QCoreApplication::instance())
      QObject::connect(app, &QCoreApplication::aboutToQuit, frmInfo.data(), &QObject::deleteLater);
  }
  return *frmInfo;
}

bool InfoAddLine(const QString& text) {
  try {
    // Any failure, including building the window, returns false.
    return EnsureInfoWindow().AddLine(text);
  } catch (...) {
    return false;
  }
}

void InfoClear() {
  try {
    EnsureInfoWindow().bnClearClick();
  } catch (...) {
  }
}

void InfoShow() {
  try {
    TfrmInfo& form = EnsureInfoWindow();
    // A minimized window is restored first, as show alone would leave it minimized.
    if (form.isMinimized()) form.showNormal();
    form.show();
    form.raise();
    form.activateWindow();
  } catch (...) {
  }
}

void InfoSaveToFile(const QString& fileName) {
  // Failures from the write reach the caller.
  WriteTextLines(fileName, EnsureInfoWindow().Lines());
}

QStringList InfoLines() {
  return EnsureInfoWindow().Lines();
}

QFont FixedPitchFont(const QString& family, int pixelSize,
                     const std::function<bool(const QFont&)>& fixedPitch) {
  const auto sized = [pixelSize](QFont font) {
    font.setPixelSize(pixelSize);
    return font;
  };
  const QFont system = sized(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  QFont generic = sized(QFont(QStringLiteral("monospace")));
  generic.setStyleHint(QFont::Monospace);
  // Tried in order: the family, the system's fixed font, then the generic monospace. If Courier
  // New resolves to a proportional substitute, the system font is tried next.
  for (const QFont& font : {sized(QFont(family)), system, generic}) {
    if (fixedPitch ? fixedPitch(font) : QFontInfo(font).fixedPitch()) return font;
  }
  // Returned even when none was accepted.
  return system;
}
