#pragma once
// Text for pictures drawn without a window: a built-in 5 x 7 pixel font (with
// two rows for descenders) drawn as filled squares. Qt's own text needs a GUI
// application object and the fonts of the machine; the terminal face has the
// one and a server may lack the others, and a picture of a run must come out
// the same wherever the run ended.

#include <QColor>
#include <QString>

class QPainter;

namespace PixelFont {

inline constexpr int GlyphWidth = 5;
inline constexpr int GlyphRows = 9;  // 7 above the baseline, 2 below
inline constexpr int Advance = GlyphWidth + 1;
inline constexpr int LineHeight = GlyphRows + 2;

// The text as the font can show it: accents left off their letters, other
// characters beyond printable ASCII become "?".
QString Drawable(const QString& text);
// Width in pixels of the text drawn at a scale (each font pixel a square of scale).
int TextWidth(const QString& text, int scale);
// The longest start of text that fits into width pixels, "..." marking a cut.
QString Fitted(const QString& text, int width, int scale);
// Draws the text with its top left corner at (x, y).
void DrawText(QPainter& painter, int x, int y, const QString& text, const QColor& color, int scale);

}  // namespace PixelFont
