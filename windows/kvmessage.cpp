/*
 * Shows one short message in a frameless tool window centred on the screen: a coloured label on
 * the left and a hidden strip on the right whose font measures the text. ShowMessageWindow builds
 * the window when needed, sizes it to the text, centres it and waits briefly until it has been
 * painted. After application quit begins, or after SetMessageWindowShuttingDown(true), showing and
 * hiding do nothing.
 */
#include "windows/kvmessage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <algorithm>

#include "windows/ui_font.h"

QPointer<TfrmMessage> frmMessage;

namespace {

constexpr int DesignWidth = 384;
constexpr int DesignHeight = 54;
constexpr int MeasureBoxWidth = 19;
constexpr int MinimumWidth = 400;
constexpr int TextMargin = 40;
constexpr int ExposeWaitMs = 500;
const QColor DesignColour(253, 175, 23);

bool ShuttingDownFlag = false;

bool ShuttingDown() {
  // Either the flag, set on quit or by hand, or Qt's own closing-down state.
  return ShuttingDownFlag || QCoreApplication::closingDown();
}

void SetBackground(QLabel& label, const QColor& colour) {
  QPalette palette = label.palette();
  palette.setColor(QPalette::Window, colour);
  label.setPalette(palette);
}

}  // namespace

TfrmMessage::TfrmMessage(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("frmMessage"));
  setWindowTitle(QStringLiteral("Message"));
  QFont formFont = FontOrDefault(QStringLiteral("Segoe UI"));
  formFont.setPointSize(8);
  setFont(formFont);

  lbMsg = new QLabel(this);
  lbMsg->setObjectName(QStringLiteral("lbMsg"));
  lbMsg->setAlignment(Qt::AlignCenter);
  lbMsg->setWordWrap(true);
  lbMsg->setAutoFillBackground(true);
  QFont msgFont = FontOrDefault(QStringLiteral("Segoe UI"));
  msgFont.setPixelSize(17);
  lbMsg->setFont(msgFont);
  QPalette palette = lbMsg->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  lbMsg->setPalette(palette);
  SetBackground(*lbMsg, DesignColour);

  pbMsg = new QWidget(this);
  pbMsg->setObjectName(QStringLiteral("pbMsg"));
  pbMsg->hide();

  // Starts at the design width of 384 before any text is set.
  SetClientWidth(DesignWidth);
  FormCreate();
}

void TfrmMessage::FormCreate() {
  // The measuring widget uses the label's font, so measured widths match what the label shows.
  pbMsg->setFont(lbMsg->font());
}

void TfrmMessage::SetMessageText(const QString& text) {
  const int textWidth = pbMsg->fontMetrics().horizontalAdvance(text);
  // Text 500 px wide gives 540; any text under 360 px gives the minimum 400.
  SetClientWidth(std::max(MinimumWidth, textWidth + TextMargin));
  lbMsg->setText(text);
}

void TfrmMessage::SetClientWidth(int width) {
  resize(width, DesignHeight);
  // The label keeps all but the 19-pixel strip on the right.
  lbMsg->setGeometry(0, 0, width - MeasureBoxWidth, DesignHeight);
  pbMsg->setGeometry(width - MeasureBoxWidth, 0, MeasureBoxWidth, DesignHeight);
}

TfrmMessage& EnsureMessageWindow() {
  if (!frmMessage) {
    frmMessage = new TfrmMessage();
    if (auto* app = QCoreApplication::instance()) {
      // Static, so the flag's quit hook is connected once, however often the window is rebuilt.
      static bool watching = false;
      if (!watching) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { ShuttingDownFlag = true; });
        watching = true;
      }
      QObject::connect(app, &QCoreApplication::aboutToQuit, frmMessage.data(),
                       &QObject::deleteLater);
    }
  }
  return *frmMessage;
}

void ShowMessageWindow(const QString& text) {
  if (ShuttingDown()) return;
  TfrmMessage& form = EnsureMessageWindow();
  // Every shown message gets yellow, replacing the design colour set at construction.
  SetBackground(*form.lbMsg, Qt::yellow);
  form.SetMessageText(text);
  // The width follows the text: centre again for every text.
  if (const QScreen* screen = form.screen()) {
    QRect frame = form.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    form.move(frame.topLeft());
  }
  form.show();
  form.raise();
  PaintBeforeBusyWork(form);
}

void PaintBeforeBusyWork(QWidget& window) {
  // Waits up to 500 ms for the window to be exposed, handling only non-input events and sleeping 2
  // ms between tries, then repaints at once.
  window.show();
  QElapsedTimer waited;
  waited.start();
  const auto exposed = [&window] {
    const QWindow* handle = window.windowHandle();
    return handle && handle->isExposed() && window.testAttribute(Qt::WA_Mapped);
  };
  while (!exposed() && waited.elapsed() < ExposeWaitMs) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!exposed()) QThread::msleep(2);
  }
  window.repaint();
}

void HideMessageWindow() {
  if (ShuttingDown()) return;
  // Hiding does not destroy the window; the next message reuses it.
  if (frmMessage) frmMessage->hide();
}

void SetMessageWindowShuttingDown(bool shuttingDown) {
  ShuttingDownFlag = shuttingDown;
}
