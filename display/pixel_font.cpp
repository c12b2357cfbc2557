/*
 * Draws text in a built-in bitmap font by filling one square per set pixel, and measures or
 * truncates text for that font. Art holds each printable ASCII glyph as a string. Glyphs parses
 * the strings once into row bitmasks, and Glyph looks them up. Every text is first reduced to
 * drawable ASCII: characters beyond it are decomposed into their parts, combining marks are
 * dropped, and anything else becomes '?'. Every glyph advances by the same Advance, so TextWidth
 * and Fitted work from the character count alone, and DrawText renders the same reduced text they
 * measure.
 */
#include "display/pixel_font.h"

#include <QPainter>
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>

namespace PixelFont {
namespace {

constexpr char32_t First = 0x20;
// The glyph of character c is at index c - First, which gives 95 entries.
constexpr char32_t Last = 0x7E;

// Printable ASCII in order, one glyph a line: up to nine rows of five pixels,
// "#" set; rows left out are empty.
constexpr const char* Art[Last - First + 1] = {
    "",                                                       // space
    "..#.. ..#.. ..#.. ..#.. ..#.. ..... ..#..",              // !
    ".#.#. .#.#. .#.#.",                                      // "
    ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#.",              // #
    "..#.. .#### #.#.. .###. ..#.# ####. ..#..",              // $
    "##... ##..# ...#. ..#.. .#... #..## ...##",              // %
    ".##.. #..#. #.#.. .#... #.#.# #..#. .##.#",              // &
    "..#.. ..#.. .#...",                                      // '
    "...#. ..#.. .#... .#... .#... ..#.. ...#.",              // (
    ".#... ..#.. ...#. ...#. ...#. ..#.. .#...",              // )
    "..... ..#.. #.#.# .###. #.#.# ..#..",                    // *
    "..... ..#.. ..#.. ##### ..#.. ..#..",                    // +
    "..... ..... ..... ..... ..... .##.. .##.. ..#.. .#...",  // ,
    "..... ..... ..... #####",                                // -
    "..... ..... ..... ..... ..... .##.. .##..",              // .
    "..... ....# ...#. ..#.. .#... #....",                    // /
    ".###. #...# #..## #.#.# ##..# #...# .###.",              // 0
    "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.",              // 1
    ".###. #...# ....# ...#. ..#.. .#... #####",              // 2
    "##### ...#. ..#.. ...#. ....# #...# .###.",              // 3
    "...#. ..##. .#.#. #..#. ##### ...#. ...#.",              // 4
    "##### #.... ####. ....# ....# #...# .###.",              // 5
    "..##. .#... #.... ####. #...# #...# .###.",              // 6
    "##### ....# ...#. ..#.. .#... .#... .#...",              // 7
    ".###. #...# #...# .###. #...# #...# .###.",              // 8
    ".###. #...# #...# .#### ....# ...#. .##..",              // 9
    "..... .##.. .##.. ..... .##.. .##..",                    // :
    "..... .##.. .##.. ..... .##.. .##.. ..#.. .#...",        // ;
    "...#. ..#.. .#... #.... .#... ..#.. ...#.",              // <
    "..... ..... ##### ..... #####",                          // =
    ".#... ..#.. ...#. ....# ...#. ..#.. .#...",              // >
    ".###. #...# ....# ...#. ..#.. ..... ..#..",              // ?
    ".###. #...# ....# .##.# #.#.# #.#.# .###.",              // @
    ".###. #...# #...# ##### #...# #...# #...#",              // A
    "####. #...# #...# ####. #...# #...# ####.",              // B
    ".###. #...# #.... #.... #.... #...# .###.",              // C
    "###.. #..#. #...# #...# #...# #..#. ###..",              // D
    "##### #.... #.... ####. #.... #.... #####",              // E
    "##### #.... #.... ####. #.... #.... #....",              // F
    ".###. #...# #.... #.### #...# #...# .####",              // G
    "#...# #...# #...# ##### #...# #...# #...#",              // H
    ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",              // I
    "..### ...#. ...#. ...#. ...#. #..#. .##..",              // J
    "#...# #..#. #.#.. ##... #.#.. #..#. #...#",              // K
    "#.... #.... #.... #.... #.... #.... #####",              // L
    "#...# ##.## #.#.# #.#.# #...# #...# #...#",              // M
    "#...# #...# ##..# #.#.# #..## #...# #...#",              // N
    ".###. #...# #...# #...# #...# #...# .###.",              // O
    "####. #...# #...# ####. #.... #.... #....",              // P
    ".###. #...# #...# #...# #.#.# #..#. .##.#",              // Q
    "####. #...# #...# ####. #.#.. #..#. #...#",              // R
    ".#### #.... #.... .###. ....# ....# ####.",              // S
    "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",              // T
    "#...# #...# #...# #...# #...# #...# .###.",              // U
    "#...# #...# #...# #...# #...# .#.#. ..#..",              // V
    "#...# #...# #...# #.#.# #.#.# #.#.# .#.#.",              // W
    "#...# #...# .#.#. ..#.. .#.#. #...# #...#",              // X
    "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..",              // Y
    "##### ....# ...#. ..#.. .#... #.... #####",              // Z
    ".###. .#... .#... .#... .#... .#... .###.",              // [
    "..... #.... .#... ..#.. ...#. ....#",                    // backslash
    ".###. ...#. ...#. ...#. ...#. ...#. .###.",              // ]
    "..#.. .#.#. #...#",                                      // ^
    "..... ..... ..... ..... ..... ..... ..... #####",        // _
    ".#... ..#.. ...#.",                                      // `
    "..... ..... .###. ....# .#### #...# .####",              // a
    "#.... #.... #.##. ##..# #...# #...# ####.",              // b
    "..... ..... .###. #.... #.... #...# .###.",              // c
    "....# ....# .##.# #..## #...# #...# .####",              // d
    "..... ..... .###. #...# ##### #.... .###.",              // e
    "..##. .#..# .#... ###.. .#... .#... .#...",              // f
    "..... ..... .#### #...# #...# #..## .##.# ....# .###.",  // g
    "#.... #.... #.##. ##..# #...# #...# #...#",              // h
    "..#.. ..... .##.. ..#.. ..#.. ..#.. .###.",              // i
    "...#. ..... ..##. ...#. ...#. ...#. ...#. #..#. .##..",  // j
    "#.... #.... #..#. #.#.. ##... #.#.. #..#.",              // k
    ".##.. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",              // l
    "..... ..... ##.#. #.#.# #.#.# #.#.# #.#.#",              // m
    "..... ..... #.##. ##..# #...# #...# #...#",              // n
    "..... ..... .###. #...# #...# #...# .###.",              // o
    "..... ..... ####. #...# #...# ##..# #.##. #.... #....",  // p
    "..... ..... .#### #...# #...# #..## .##.# ....# ....#",  // q
    "..... ..... #.##. ##..# #.... #.... #....",              // r
    "..... ..... .#### #.... .###. ....# ####.",              // s
    ".#... .#... ###.. .#... .#... .#..# ..##.",              // t
    "..... ..... #...# #...# #...# #..## .##.#",              // u
    "..... ..... #...# #...# #...# .#.#. ..#..",              // v
    "..... ..... #...# #...# #.#.# #.#.# .#.#.",              // w
    "..... ..... #...# .#.#. ..#.. .#.#. #...#",              // x
    "..... ..... #...# #...# #...# #..## .##.# ....# .###.",  // y
    "..... ..... ##### ...#. ..#.. .#... #####",              // z
    "...#. ..#.. ..#.. .#... ..#.. ..#.. ...#.",              // {
    "..#.. ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",              // |
    ".#... ..#.. ..#.. ...#. ..#.. ..#.. .#...",              // }
    "..... ..... .#... #.#.# ...#.",                          // ~
};

// Each glyph's rows as bits, the leftmost pixel the highest of five.
using TGlyph = std::array<std::uint8_t, GlyphRows>;

// A space ends a row, '#' sets its column's bit, and any other character only moves one column.
// Rows past GlyphRows and columns past GlyphWidth are ignored. With a width of five, ".#.#." sets
// bits 3 and 1.
std::array<TGlyph, Last - First + 1> Glyphs() {
  std::array<TGlyph, Last - First + 1> glyphs{};
  for (size_t g = 0; g < glyphs.size(); ++g) {
    int row = 0, column = 0;
    for (const char* p = Art[g]; *p && row < GlyphRows; ++p) {
      if (*p == ' ') {
        ++row;
        column = 0;
        continue;
      }
      if (*p == '#' && column < GlyphWidth)
        glyphs[g][size_t(row)] |= std::uint8_t(1u << (GlyphWidth - 1 - column));
      ++column;
    }
  }
  return glyphs;
}

const TGlyph& Glyph(char32_t c) {
  // The static local is parsed once, on the first call.
  static const std::array<TGlyph, Last - First + 1> glyphs = Glyphs();
  // Characters outside First..Last, control characters included, draw as '?'.
  return glyphs[c >= First && c <= Last ? c - First : '?' - First];
}

// A character beyond ASCII as its parts ("é": "e" and an accent, "ﬁ": "f" and
// "i"), accents left out.
void AppendDrawable(QString& shown, char32_t c, int depth = 0) {
  // Only characters above ASCII are decomposed. Each part re-enters, so nested decompositions
  // expand, but the depth cap of 4 ends the recursion and the character then falls through to the
  // checks below.
  if (c > Last && depth < 4)
    if (const QString parts = QChar::decomposition(c); !parts.isEmpty()) {
      for (const char32_t part : parts.toUcs4()) AppendDrawable(shown, part, depth + 1);
      return;
    }
  const QChar::Category category = QChar::category(c);
  // The check runs after decomposition, so combining marks from a part and ones that stand alone
  // in the text both vanish and add nothing to the width.
  if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing) return;
  // Control characters, lone surrogates and anything with no ASCII decomposition, such as an
  // ideograph, become '?'.
  shown += c >= First && c <= Last ? QChar(char16_t(c)) : QLatin1Char('?');
}

// At most limit characters shown of the text's start. Letter by letter, not
// QString::normalized, which takes time in the square of the length: a header
// line may hold a megabyte.
QString DrawableStart(const QString& text, qsizetype limit) {
  QString shown;
  shown.reserve(std::min(text.size(), limit));
  // Scanning stops once limit characters are produced, so only the start of a huge text is read.
  for (qsizetype i = 0; i < text.size() && shown.size() < limit; ++i) {
    char32_t c = text[i].unicode();
    // A surrogate pair is joined into one code point. A lone surrogate stays as it is and ends as
    // '?'.
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    AppendDrawable(shown, c);
  }
  // One character can expand into several, so the result may overshoot the limit; it is cut back
  // here.
  return shown.left(limit);
}
}  // namespace

QString Drawable(const QString& text) {
  // No limit: the whole text is converted.
  return DrawableStart(text, std::numeric_limits<qsizetype>::max());
}

int TextWidth(const QString& text, int scale) {
  const qsizetype n = Drawable(text).size();
  // The gap after the last glyph is not counted. Three characters at scale 2 are (3 * Advance - 1)
  // * 2 pixels wide.
  return n == 0 ? 0 : int(n * Advance - 1) * scale;
}

QString Fitted(const QString& text, int width, int scale) {
  // Every character advances alike: the count that fits follows from the width.
  const int fits = (width / std::max(scale, 1) + 1) / Advance;
  // One character beyond what fits is taken only to detect overflow.
  const QString shown = DrawableStart(text, qsizetype(fits) + 1);
  if (shown.size() <= fits) return shown;
  // An overflowing text keeps fits - 3 characters plus "...", which uses the last three slots.
  // Below three slots, nothing is shown.
  return fits >= 3 ? shown.left(fits - 3) + QStringLiteral("...") : QString();
}

void DrawText(QPainter& painter, int x, int y, const QString& text, const QColor& color,
              int scale) {
  // A scale below 1 is drawn at 1.
  scale = qMax(scale, 1);
  for (const QChar c : Drawable(text)) {
    const TGlyph& glyph = Glyph(c.unicode());
    for (int row = 0; row < GlyphRows; ++row)
      for (int column = 0; column < GlyphWidth; ++column)
        if (glyph[size_t(row)] & (1u << (GlyphWidth - 1 - column)))
          painter.fillRect(x + column * scale, y + row * scale, scale, scale, color);
    // The advance is the same for every glyph, matching TextWidth's arithmetic.
    x += Advance * scale;
  }
}

}  // namespace PixelFont
