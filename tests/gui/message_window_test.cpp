// The busy notice: its width follows the text, it shows yellow, and it stays
// as it is once the program is shutting down.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <algorithm>
#include <vector>

#include "windows/kvmessage.h"

namespace {

class MessageWindow : public ::testing::Test {
protected:
  void SetUp() override { delete frmMessage.data(); }
  void TearDown() override {
    SetMessageWindowShuttingDown(false);
    delete frmMessage.data();
  }

  static int TextWidth(const QString& text) {
    return QFontMetrics(EnsureMessageWindow().lbMsg->font()).horizontalAdvance(text);
  }

  // Texts of growing width in whatever font this machine has: n letters x,
  // for the first n at which each returns true for the text's width.
  template <typename TWhen>
  static QString Letters(TWhen when) {
    for (int n = 1; n < 1000; ++n)
      if (when(TextWidth(QString(n, 'x')))) return QString(n, 'x');
    return {};
  }
};

TEST_F(MessageWindow, Design) {
  TfrmMessage form;
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(form.size(), QSize(384, 54));
  EXPECT_EQ(form.lbMsg->geometry(), QRect(0, 0, 384 - 19, 54));
  EXPECT_EQ(form.lbMsg->alignment(), Qt::AlignCenter);
  EXPECT_TRUE(form.lbMsg->wordWrap());
  EXPECT_TRUE(form.lbMsg->autoFillBackground());
  EXPECT_EQ(form.lbMsg->font().pixelSize(), 17);
  EXPECT_EQ(form.lbMsg->palette().color(QPalette::WindowText), QColor(Qt::black));
  EXPECT_EQ(form.lbMsg->palette().color(QPalette::Window), QColor(253, 175, 23));
  EXPECT_EQ(form.pbMsg->font(), form.lbMsg->font());
  EXPECT_TRUE(form.pbMsg->isHidden());
}

// The window is the text's width and a margin of 40 pixels wide, at least 400;
// the expectations come from the widths of the font in use.
TEST_F(MessageWindow, WidthFollowsTheText) {
  // The first run of x too wide for the least width, and one letter less.
  const QString over = Letters([](int width) { return width + 40 > 400; });
  const QString fits = over.chopped(1);
  const QString wide = Letters([](int width) { return width >= 500; });
  ASSERT_FALSE(fits.isEmpty());
  ASSERT_FALSE(wide.isEmpty());
  struct TCase {
    QString Text;
    int Width;
  };
  const std::vector<TCase> cases = {
      {"", 400},
      {"Check for supported devices", std::max(400, TextWidth("Check for supported devices") + 40)},
      {fits, 400},
      {over, TextWidth(over) + 40},
      {wide, TextWidth(wide) + 40},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text.toStdString());
    ShowMessageWindow(c.Text);
    ASSERT_TRUE(frmMessage);
    EXPECT_EQ(frmMessage->size(), QSize(c.Width, 54));
    EXPECT_EQ(frmMessage->lbMsg->text(), c.Text);
    EXPECT_EQ(frmMessage->lbMsg->width(), c.Width - 19);
  }
}

TEST_F(MessageWindow, ShownYellowAndHidden) {
  ShowMessageWindow("Check for supported devices");
  ASSERT_TRUE(frmMessage);
  EXPECT_TRUE(frmMessage->isVisible());
  EXPECT_EQ(frmMessage->lbMsg->palette().color(QPalette::Window), QColor(Qt::yellow));
  const QImage shot = frmMessage->grab().toImage();
  EXPECT_EQ(shot.pixelColor(2, 2), QColor(Qt::yellow));
  HideMessageWindow();
  EXPECT_FALSE(frmMessage->isVisible());
}

TEST_F(MessageWindow, NothingChangesWhileShuttingDown) {
  ShowMessageWindow("Check for supported devices");
  ASSERT_TRUE(frmMessage);
  const QSize before = frmMessage->size();
  SetMessageWindowShuttingDown(true);
  ShowMessageWindow(Letters([](int width) { return width >= 500; }));
  EXPECT_EQ(frmMessage->lbMsg->text(), "Check for supported devices");
  EXPECT_EQ(frmMessage->size(), before);
  HideMessageWindow();
  EXPECT_TRUE(frmMessage->isVisible());
}

TEST_F(MessageWindow, NoWindowIsMadeWhileShuttingDown) {
  SetMessageWindowShuttingDown(true);
  ShowMessageWindow("Check for supported devices");
  HideMessageWindow();
  EXPECT_FALSE(frmMessage);
}

}  // namespace
