/*
 * Checks PixelFont. Drawable turns text into what the font can draw, DrawText and TextWidth agree
 * on where ink lands, and Fitted shortens text with dots to fit a width.
 */
#include "display/pixel_font.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

TEST(PixelFont, ShowsWhatItHasAndSaysWhereItHasNot) {
  // Each pair is the input and what Drawable gives: accents are dropped whether combined or
  // separate, ligatures and styled letters are spelled out, and anything without a plain form, tab
  // included, becomes '?'.
  const std::vector<std::pair<QString, QString>> cases = {
      {"ZQR: 05-07-2010 14:12:54", "ZQR: 05-07-2010 14:12:54"},
      {QString::fromUtf8("Ésaïe à côté"), "Esaie a cote"},
      {QString::fromUtf8("E\u0301saie ǖ ﬁﬁﬁ 𝔸"), "Esaie u fififi A"},  // accents apart, ligatures
      {QString::fromUtf8("20 µV €"), "20 ?V ?"},
      {"tab\there", "tab?here"},
  };
  for (const auto& [text, shown] : cases)
    EXPECT_EQ(PixelFont::Drawable(text), shown) << text.toStdString();
}

TEST(PixelFont, TextStaysInsideTheBoxItsWidthTells) {
  for (int scale : {1, 2, 3}) {
    SCOPED_TRACE(scale);
    const QString text = QString::fromUtf8("gjpqy_ |W@ ch8 -1.23e-05 é");
    QImage image(600, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      PixelFont::DrawText(painter, 10, 5, text, Qt::black, scale);
    }
    const int width = PixelFont::TextWidth(text, scale);
    // The box starts inverted, so the first ink pixel sets every edge.
    int left = image.width(), right = -1, top = image.height(), bottom = -1;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) != QColor(Qt::white)) {
          left = std::min(left, x);
          right = std::max(right, x);
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    EXPECT_EQ(left, 10) << "the g's left stroke";
    EXPECT_EQ(right, 10 + width - 1) << "the e's right stroke";
    EXPECT_EQ(top, 5) << "the bar's top";
    // Ink runs from the origin to exactly TextWidth wide and GlyphRows times scale high: the width
    // has no trailing gap, and the descenders reach the last row.
    EXPECT_EQ(bottom, 5 + PixelFont::GlyphRows * scale - 1) << "the descenders";
  }
}

TEST(PixelFont, FittedTextIsCutWithDotsToTheWidth) {
  // The second text is 1,048,576 copies of é, which Drawable turns into plain e.
  for (const QString& text :
       {QString("Myzus persicae on Vicia faba, plant 12"), QString(1 << 20, QChar(0xe9))}) {
    const QString shown = PixelFont::Drawable(text);
    for (int scale : {1, 2}) {
      for (int width : {0, 10, 17, 60, 100, 1000}) {
        SCOPED_TRACE(testing::Message()
                     << text.size() << " characters at scale " << scale << ", width " << width);
        const QString fitted = PixelFont::Fitted(text, width, scale);
        EXPECT_LE(PixelFont::TextWidth(fitted, scale), width);
        if (fitted == shown) continue;
        if (fitted.isEmpty()) {
          EXPECT_GT(PixelFont::TextWidth("...", scale), width);
          continue;
        }
        ASSERT_TRUE(fitted.endsWith("...")) << fitted.toStdString();
        EXPECT_TRUE(shown.startsWith(fitted.chopped(3)));
        // Keeping one more character before the dots must not fit, so Fitted keeps as much of the
        // Drawable form as fits.
        const QString longer = shown.left(fitted.size() - 2) + "...";
        EXPECT_GT(PixelFont::TextWidth(longer, scale), width) << "as long as fits";
      }
    }
  }
}
