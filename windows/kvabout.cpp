/*
 * Builds a fixed-size about dialog. The constructor places labels at absolute positions along with
 * a painted logo and a link label. FillAboutTexts then fills in the version, the paths, the system
 * lines and the notice. ShowAbout runs that pair modally through the dialog seam. An event filter
 * on the dialog and on each child turns any key press into acceptance, as the OK button does.
 */
#include "windows/kvabout.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QUrl>
#include <cmath>

#include "files/data_file.h"
#include "platform/seams.h"
#include "support/kvutil.h"
#include "windows/identity.h"
#include "windows/os_description.h"
#include "windows/ui_font.h"

#ifdef Q_OS_WIN
#include <QOperatingSystemVersion>
#endif

namespace {

// Every geometry below is absolute within this 545 x 328 client area. The credit label is centred
// on its width.
constexpr int ClientWidth = 545;
constexpr int ClientHeight = 328;
const QString CreditText = QStringLiteral("Built with Qt");
const QString CreditUrl = QStringLiteral("https://www.qt.io");

QFont AboutFont(int pointSize) {
  QFont font = FontOrDefault(QStringLiteral("Arial"));
  font.setPointSize(pointSize);
  return font;
}

// A named serif face is used when one is installed; otherwise the generic serif family is used.
// The Serif style hint steers font matching toward a serif either way.
QFont MakerFont() {
  QFont font = QFontDatabase::hasFamily(QStringLiteral("Times New Roman"))
                   ? QFont(QStringLiteral("Times New Roman"))
                   : QFont(QStringLiteral("serif"));
  font.setStyleHint(QFont::Serif);
  font.setPointSize(20);
  font.setBold(true);
  return font;
}

// The label is parented to the dialog, which therefore deletes it. Its object name lets findChild
// locate it.
QLabel* NewLabel(QWidget* parent, const char* name, const QRect& geometry) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  return label;
}

// On Windows, a TWindowsVersionInfo is filled from the major, minor and micro versions Qt reports.
// Other platforms ask SystemDescriptionLines. FillAboutTexts shows only the first two lines.
QStringList SystemLines() {
#ifdef Q_OS_WIN
  // Qt reports the true version; the service pack and edition need the
  // extended query, which it does not offer.
  const QOperatingSystemVersion os = QOperatingSystemVersion::current();
  TWindowsVersionInfo info;
  info.Major = os.majorVersion();
  info.Minor = os.minorVersion();
  info.Build = os.microVersion();
  return WindowsDescriptionLines(info);
#else
  return SystemDescriptionLines();
#endif
}

}  // namespace

QPixmap AboutLogo() {
  // The pixmap is 197 x 114, the same size as imgLogo, so it fills that label without scaling.
  QPixmap pixmap(197, 114);
  pixmap.fill(Qt::white);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);

  const QColor green(30, 110, 60);
  p.setPen(QPen(green, 2));
  p.setBrush(QColor(236, 246, 238));
  // The 1 px inset keeps the 2 px rounded border inside the pixmap.
  p.drawRoundedRect(QRectF(1, 1, 195, 112), 10, 10);

  // A recording trace: a quiet stretch, a burst of fast waves, a drop to a
  // low plateau with slow waves, and back.
  QPainterPath trace;
  const double base = 86;
  trace.moveTo(12, base);
  // Larger y is lower on the pixmap. For example, x = 50 gives 86 - 10 sin 8, which is about 76.1.
  // Over x = 80..89 the trace falls to about 100.4, over x = 90..149 it waves around 102, and from
  // x = 160 it is back at 86.
  for (int x = 12; x <= 185; ++x) {
    double y = base;
    if (x >= 40 && x < 80)
      y = base - 10 * std::sin((x - 40) * 0.8);
    else if (x >= 80 && x < 90)
      y = base + (x - 80) * 1.6;
    else if (x >= 90 && x < 150)
      y = base + 16 + 4 * std::sin((x - 90) * 0.25);
    else if (x >= 150 && x < 160)
      y = base + 16 - (x - 150) * 1.6;
    trace.lineTo(x, y);
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(200, 40, 40), 2));
  p.drawPath(trace);

  QFont font = AboutFont(22);
  font.setBold(true);
  p.setFont(font);
  p.setPen(green);
  // The title is centred in the top 50 px of the logo, above the trace.
  p.drawText(QRect(0, 10, 197, 50), Qt::AlignCenter, ProgramName());
  return pixmap;
}

TfrmNewAbout::TfrmNewAbout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmNewAbout"));
  setWindowTitle(QStringLiteral("About ...."));
  setFixedSize(ClientWidth, ClientHeight);
  setFont(AboutFont(10));
  QPalette palette = this->palette();
  // The white window colour is only painted because autoFillBackground is set.
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(true);

  imgLogo = NewLabel(this, "imgLogo", QRect(6, 8, 197, 114));
  imgLogo->setAlignment(Qt::AlignCenter);
  imgLogo->setPixmap(AboutLogo());

  labMaker = NewLabel(this, "labMaker", QRect(210, 8, 331, 34));
  labMaker->setFont(MakerFont());
  labMaker->setText(ProgramName() + QStringLiteral(" developers"));

  labProdName = NewLabel(this, "labProdName", QRect(210, 46, 331, 22));
  labProdName->setFont(AboutFont(12));
  labProdName->setTextFormat(Qt::RichText);
  labProdName->setText(QStringLiteral("<b>Tavrin<sup>+</sup>d</b>"));

  labProdDesc = NewLabel(this, "labProdDesc", QRect(210, 70, 331, 36));
  labProdDesc->setWordWrap(true);
  // Version, description, paths, system lines and notice stay empty until FillAboutTexts runs.
  labVersion = NewLabel(this, "labVersion", QRect(210, 106, 331, 18));

  labAppDataPath = NewLabel(this, "labAppDataPath", QRect(8, 134, 529, 16));
  labMeasDataPath = NewLabel(this, "labMeasDataPath", QRect(8, 152, 529, 16));
  labAppDataPath->setFont(AboutFont(8));
  labMeasDataPath->setFont(AboutFont(8));

  // This is a 3 px black bar: its window colour is filled, because the frame draws no border of
  // its own.
  Shape1 = new QFrame(this);
  Shape1->setObjectName(QStringLiteral("Shape1"));
  Shape1->setGeometry(8, 178, 529, 3);
  QPalette black = Shape1->palette();
  black.setColor(QPalette::Window, Qt::black);
  Shape1->setPalette(black);
  Shape1->setAutoFillBackground(true);

  labWinInfo1 = NewLabel(this, "labWinInfo1", QRect(8, 190, 529, 18));
  labWinInfo2 = NewLabel(this, "labWinInfo2", QRect(8, 210, 529, 18));

  labCopyrite = NewLabel(this, "labCopyrite", QRect(8, 270, 420, 18));

  bnOK = new QPushButton(QStringLiteral("OK"), this);
  bnOK->setObjectName(QStringLiteral("bnOK"));
  bnOK->setGeometry(452, 264, 85, 28);
  bnOK->setDefault(true);
  connect(bnOK, &QPushButton::clicked, this, &TfrmNewAbout::bnOKClick);

  labCredit = new QLabel(this);
  labCredit->setObjectName(QStringLiteral("labCredit"));
  QFont creditFont = font();
  creditFont.setBold(true);
  labCredit->setFont(creditFont);
  labCredit->setTextFormat(Qt::RichText);
  // The link colour and underline are set inline. Because external links are not opened
  // automatically, the linkActivated handler below opens the URL itself.
  labCredit->setText(QStringLiteral("<a href=\"%1\" style=\"color:#0000ff; "
                                    "text-decoration:underline;\">%2</a>")
                         .arg(CreditUrl, CreditText));
  labCredit->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  labCredit->setAlignment(Qt::AlignCenter);
  QPalette grey = labCredit->palette();
  grey.setColor(QPalette::Window, QColor(220, 220, 220));
  labCredit->setPalette(grey);
  labCredit->setAutoFillBackground(true);
  // The width is the text's advance plus 24 px of padding. For example, a 100 px label sits at x =
  // 222 and y = 304.
  const int creditWidth = QFontMetrics(creditFont).horizontalAdvance(CreditText) + 24;
  labCredit->setGeometry((ClientWidth - creditWidth) / 2, ClientHeight - 24, creditWidth, 20);
  connect(labCredit, &QLabel::linkActivated, this,
          [](const QString& link) { QDesktopServices::openUrl(QUrl(link)); });

  // Only the dialog and the children that exist at this point get the filter. A widget added later
  // would receive keys normally.
  installEventFilter(this);
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

void TfrmNewAbout::FillAboutTexts() {
  labProdDesc->setText(ProgramDescription());
  // The version line shows the padded version, the date in parentheses, then "/B" and the file
  // build number.
  labVersion->setText(QStringLiteral("Version: v") + ProgramVersion() + QStringLiteral(" (") +
                      ProgramDate() + QStringLiteral(") /B") +
                      QString::number(GetFileBuildNumber()));
  labMeasDataPath->setText(QStringLiteral("Default measurement data path: ") + GetDataDirectory());
  // A separator is appended so the application path reads as a folder.
  labAppDataPath->setText(QStringLiteral("Application data path: ") +
                          QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) +
                          QDir::separator());
  const QStringList lines = SystemLines();
  // QStringList::value returns an empty string when SystemLines has fewer lines, so a missing line
  // leaves its label blank.
  labWinInfo1->setText(lines.value(0));
  labWinInfo2->setText(lines.value(1));
  labCopyrite->setText(NoticeText());
}

void TfrmNewAbout::FormKeyDown(QKeyEvent* /*event*/) {
  // The event is not inspected, so every key, including Tab and the arrow keys, closes the dialog
  // as accepted.
  done(QDialog::Accepted);
}

void TfrmNewAbout::bnOKClick() {
  done(QDialog::Accepted);
}

bool TfrmNewAbout::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    // Returning true consumes the key, so no child ever sees a key press.
    FormKeyDown(static_cast<QKeyEvent*>(event));
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void ShowAbout() {
  // The form lives on the stack and is filled before it is run. It is run through the dialog seam
  // rather than by calling exec.
  TfrmNewAbout form;
  form.FillAboutTexts();
  Seams().Dialogs->RunModal(form);
}
