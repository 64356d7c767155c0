#include "platform/gdi.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QRegularExpression>
#include <QString>
#include <QVarLengthArray>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <utility>

namespace gdi {

namespace {

// Bitmaps stay below 2 GiB: QImage and QPainter address rows with int offsets.
constexpr uint64_t kMaxBitmapBytes = 0x7FFFFFFF;

// Character height of a font whose LOGFONTW asks for the default size (height 0).
constexpr int32_t kDefaultCellHeight = 16;

QColor ToQColor(COLORREF c) { return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF)); }

// Fonts need the font database of a Qt application; without one, text draws nothing.
bool FontsAvailable() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }

}  // namespace

class GdiObject {
 public:
  explicit GdiObject(bool isStock) : stock(isStock) {}
  virtual ~GdiObject() = default;
  const bool stock;    // shared by every context, never counted or deleted
  int selections = 0;  // how many contexts hold it; it cannot be deleted meanwhile
};

class Pen final : public GdiObject {
 public:
  explicit Pen(const LOGPEN& l, bool isStock = false) : GdiObject(isStock), log(l) {}
  LOGPEN log;
};

class Brush final : public GdiObject {
 public:
  explicit Brush(const LOGBRUSH& l, bool isStock = false) : GdiObject(isStock), log(l) {}
  LOGBRUSH log;
};

class Font final : public GdiObject {
 public:
  explicit Font(const LOGFONTW& l, bool isStock = false) : GdiObject(isStock), log(l) {}
  LOGFONTW log;
  std::optional<QFont> resolved;  // made on first use, when an application exists
};

class Bitmap final : public GdiObject {
 public:
  Bitmap() : GdiObject(true) {}  // the empty stock bitmap of a new context
  Bitmap(int32_t w, int32_t h, uint32_t* b)
      : GdiObject(false),
        width(w),
        height(h),
        bits(b),
        image(reinterpret_cast<uchar*>(b), w, h, qsizetype(w) * 4, QImage::Format_RGB32) {}
  ~Bitmap() override {
    image = QImage();
    std::free(bits);
  }
  int32_t width = 0;
  int32_t height = 0;
  uint32_t* bits = nullptr;
  QImage image;  // over bits, never owning or copying them
  Dc* selectedInto = nullptr;
};

namespace {

Pen* StockPen(int which) {
  static Pen white({PS_SOLID, {1, 0}, 0xFFFFFF}, true);
  static Pen black({PS_SOLID, {1, 0}, 0}, true);
  static Pen none({PS_NULL, {0, 0}, 0}, true);
  switch (which) {
    case WHITE_PEN: return &white;
    case BLACK_PEN: return &black;
    case NULL_PEN: return &none;
    default: return nullptr;
  }
}

Brush* StockBrush(int which) {
  static Brush white({BS_SOLID, 0xFFFFFF, 0}, true);
  static Brush black({BS_SOLID, 0, 0}, true);
  static Brush none({BS_NULL, 0, 0}, true);
  switch (which) {
    case WHITE_BRUSH: return &white;
    case BLACK_BRUSH: return &black;
    case NULL_BRUSH: return &none;
    default: return nullptr;
  }
}

Font* StockSystemFont() {
  static Font system(
      [] {
        LOGFONTW log{};
        log.lfHeight = kDefaultCellHeight;
        log.lfWeight = FW_NORMAL;
        return log;
      }(),
      true);
  return &system;
}

Bitmap* StockEmptyBitmap() {
  static Bitmap empty;
  return &empty;
}

// Counts a context's hold on an object; stock objects are shared by all threads' contexts
// and never counted.
void Hold(GdiObject* object, int delta) {
  if (!object->stock) object->selections += delta;
}

}  // namespace

class Dc {
 public:
  ~Dc() { EndPainting(); }

  // The painter over the selected bitmap, begun on first use; null without pixels.
  QPainter* Painter() {
    if (bitmap->image.isNull()) return nullptr;
    if (!painter.isActive()) {
      if (!painter.begin(&bitmap->image)) return nullptr;
      painter.setRenderHint(QPainter::Antialiasing, false);
      painter.setRenderHint(QPainter::TextAntialiasing, false);
    }
    return &painter;
  }

  void EndPainting() {
    if (painter.isActive()) painter.end();
  }

  // Ends painting on the selected bitmap before it leaves this context.
  void DetachBitmap() {
    EndPainting();
    if (!bitmap->stock) bitmap->selectedInto = nullptr;
  }

  Bitmap* bitmap = StockEmptyBitmap();
  Pen* pen = StockPen(BLACK_PEN);
  Brush* brush = StockBrush(WHITE_BRUSH);
  Font* font = StockSystemFont();
  int bkMode = OPAQUE;
  COLORREF bkColor = 0xFFFFFF;
  COLORREF textColor = 0;
  POINT position{0, 0};
  QPainter painter;
};

namespace {

// One pixel wide pens draw GDI's cosmetic lines: no end caps, so a line leaves out its end
// point. Wider pens are GDI's geometric pens with round ends and joins.
QPen ToQPen(const LOGPEN& log) {
  if (log.lopnStyle == PS_NULL) return QPen(Qt::NoPen);
  QPen pen(ToQColor(log.lopnColor));
  if (log.lopnWidth.x <= 1) {
    pen.setWidth(0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
  } else {
    pen.setWidth(log.lopnWidth.x);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
  }
  return pen;
}

QBrush ToQBrush(const LOGBRUSH& log) {
  if (log.lbStyle == BS_NULL) return QBrush(Qt::NoBrush);
  return QBrush(ToQColor(log.lbColor));
}

QFont MakeQFont(const LOGFONTW& log) {
  const char16_t* face = log.lfFaceName;
  qsizetype faceLength = 0;
  while (faceLength < LF_FACESIZE && face[faceLength] != 0) ++faceLength;
  QFont font = faceLength > 0 ? QFont(QString::fromUtf16(face, faceLength)) : QGuiApplication::font();
  font.setStyleStrategy(QFont::NoAntialias);
  font.setItalic(log.lfItalic != 0);
  font.setUnderline(log.lfUnderline != 0);
  font.setStrikeOut(log.lfStrikeOut != 0);
  font.setWeight(log.lfWeight <= 0 ? QFont::Normal : QFont::Weight(std::min(log.lfWeight, 1000)));

  // A positive height is the cell (ascent + descent), a negative one the em size.
  const int64_t height = log.lfHeight == 0 ? kDefaultCellHeight : log.lfHeight;
  if (height < 0) {
    font.setPixelSize(int(std::min<int64_t>(-height, 4096)));
  } else {
    const int cell = int(std::min<int64_t>(height, 4096));
    font.setPixelSize(cell);
    const int natural = QFontMetrics(font).height();
    if (natural > 0) font.setPixelSize(std::max(1, (cell * cell + natural / 2) / natural));
  }
  if (log.lfWidth > 0) {
    const int average = QFontMetrics(font).averageCharWidth();
    if (average > 0) {
      const int64_t stretch = (int64_t(log.lfWidth) * 100 + average / 2) / average;
      font.setStretch(int(std::clamp<int64_t>(stretch, 1, 4000)));
    }
  }
  return font;
}

// The painter of a context about to draw text, with the context's font set; null when
// there is nothing to draw on or no application provides fonts.
QPainter* TextPainter(Dc* dc) {
  QPainter* painter = dc != nullptr ? dc->Painter() : nullptr;
  if (painter == nullptr || !FontsAvailable()) return nullptr;
  Font* font = dc->font;
  if (font->stock) {
    // Shared by every thread's contexts: made afresh rather than cached in place.
    painter->setFont(MakeQFont(font->log));
  } else {
    if (!font->resolved) font->resolved = MakeQFont(font->log);
    painter->setFont(*font->resolved);
  }
  return painter;
}

template <class T> T* Select(T*& slot, T* object) {
  if (object == nullptr) return nullptr;
  T* previous = slot;
  if (previous == object) return previous;
  Hold(previous, -1);
  Hold(object, +1);
  slot = object;
  return previous;
}

bool Delete(GdiObject* object) {
  if (object == nullptr) return false;
  if (object->stock) return true;
  if (object->selections > 0) return false;
  delete object;
  return true;
}

QString TextOf(const char16_t* text, int length) {
  if (length < 0) {
    length = 0;
    while (text[length] != 0) ++length;
  }
  return QString::fromUtf16(text, length);
}

// Text far off the image stays off it; Qt's raster engine works in a bounded range.
int32_t ToPaintCoordinate(int64_t c) { return int32_t(std::clamp<int64_t>(c, -(1 << 24), 1 << 24)); }

// Draws one line of text with its top-left corner at (x, y), in the context's colours.
void DrawTextLine(Dc* dc, QPainter* painter, const QFontMetrics& metrics, int64_t left, int64_t top,
                  const QString& line) {
  const int32_t x = ToPaintCoordinate(left);
  const int32_t y = ToPaintCoordinate(top);
  if (dc->bkMode == OPAQUE) {
    painter->fillRect(QRect(x, y, metrics.horizontalAdvance(line), metrics.height()), ToQColor(dc->bkColor));
  }
  painter->setPen(ToQColor(dc->textColor));
  painter->drawText(QPoint(x, y + metrics.ascent()), line);
}

// Pixels of a source may be written by render workers while the interface thread copies
// them: every source pixel is read with a relaxed atomic load (a plain load on this
// machine), so the copy is race-free in the language's sense without a lock.
uint32_t LoadPixel(uint32_t* pixel) {
  return std::atomic_ref<uint32_t>(*pixel).load(std::memory_order_relaxed);
}

// Range [begin, end) of offsets i in [0, count) for which both dst + i and src + i lie
// inside their sizes.
struct Span {
  int64_t begin, end;
};
Span ClipSpan(int64_t dst, int64_t dstSize, int64_t src, int64_t srcSize, int64_t count) {
  return {std::max<int64_t>({0, -dst, -src}), std::min<int64_t>({count, dstSize - dst, srcSize - src})};
}

// The pixels left <= x < right, top <= y < bottom that lie on the image, computed without
// overflow; empty when there are none.
QRect OnImage(int64_t left, int64_t top, int64_t right, int64_t bottom, const QImage& image) {
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min<int64_t>(right, image.width());
  bottom = std::min<int64_t>(bottom, image.height());
  if (right <= left || bottom <= top) return QRect();
  return QRect(int(left), int(top), int(right - left), int(bottom - top));
}

// Moves a coordinate that lies far off the image to just beyond it, where nothing drawn
// with a pen of the given width can reach the image; the visible pixels stay the same and
// later arithmetic cannot overflow.
int32_t NearImage(int32_t c, int32_t size, int32_t penWidth) {
  const int64_t margin = 2 + std::clamp(penWidth, 0, 1 << 20);
  return int32_t(std::clamp<int64_t>(c, -margin, int64_t(size) + margin));
}

Bitmap* PixelsOf(HDC dc) { return dc != nullptr && dc->bitmap->bits != nullptr ? dc->bitmap : nullptr; }

}  // namespace

// ---- Objects ----

HPEN CreatePen(uint32_t style, int32_t width, COLORREF color) {
  const LOGPEN log{style, {width, 0}, color};
  return CreatePenIndirect(&log);
}

HPEN CreatePenIndirect(const LOGPEN* log) { return log != nullptr ? new (std::nothrow) Pen(*log) : nullptr; }

HBRUSH CreateSolidBrush(COLORREF color) {
  const LOGBRUSH log{BS_SOLID, color, 0};
  return CreateBrushIndirect(&log);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* log) {
  return log != nullptr ? new (std::nothrow) Brush(*log) : nullptr;
}

HFONT CreateFontW(int32_t height, int32_t width, int32_t escapement, int32_t orientation, int32_t weight,
                  uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet,
                  uint32_t outPrecision, uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily,
                  const char16_t* faceName) {
  LOGFONTW log{height,
               width,
               escapement,
               orientation,
               weight,
               uint8_t(italic),
               uint8_t(underline),
               uint8_t(strikeOut),
               uint8_t(charSet),
               uint8_t(outPrecision),
               uint8_t(clipPrecision),
               uint8_t(quality),
               uint8_t(pitchAndFamily),
               {}};
  for (int i = 0; faceName != nullptr && i < LF_FACESIZE - 1 && faceName[i] != 0; ++i) {
    log.lfFaceName[i] = faceName[i];
  }
  return CreateFontIndirectW(&log);
}

HFONT CreateFontIndirectW(const LOGFONTW* log) {
  return log != nullptr ? new (std::nothrow) Font(*log) : nullptr;
}

HPEN GetStockPen(int which) { return StockPen(which); }
HBRUSH GetStockBrush(int which) { return StockBrush(which); }
HFONT GetStockFont(int which) { return which == SYSTEM_FONT ? StockSystemFont() : nullptr; }
HBITMAP GetStockBitmap(int which) { return which == DEFAULT_BITMAP ? StockEmptyBitmap() : nullptr; }

HBITMAP CreateDIBSection(int32_t width, int32_t height, uint32_t** bits) {
  if (bits != nullptr) *bits = nullptr;
  if (width <= 0 || height <= 0) return nullptr;
  const uint64_t pixels = uint64_t(width) * uint64_t(height);
  if (pixels > kMaxBitmapBytes / 4) return nullptr;
  auto* memory = static_cast<uint32_t*>(std::calloc(pixels, 4));
  if (memory == nullptr) return nullptr;
  auto* bitmap = new (std::nothrow) Bitmap(width, height, memory);
  if (bitmap == nullptr) {
    std::free(memory);
    return nullptr;
  }
  if (bitmap->image.isNull()) {
    delete bitmap;
    return nullptr;
  }
  if (bits != nullptr) *bits = memory;
  return bitmap;
}

bool DeleteObject(HPEN pen) { return Delete(pen); }
bool DeleteObject(HBRUSH brush) { return Delete(brush); }
bool DeleteObject(HFONT font) { return Delete(font); }
bool DeleteObject(HBITMAP bitmap) { return Delete(bitmap); }

// ---- Device contexts ----

HDC CreateCompatibleDC(HDC) {
  return new (std::nothrow) Dc;  // holds only stock objects
}

bool DeleteDC(HDC dc) {
  if (dc == nullptr) return false;
  dc->DetachBitmap();
  for (GdiObject* o : std::initializer_list<GdiObject*>{dc->bitmap, dc->pen, dc->brush, dc->font})
    Hold(o, -1);
  delete dc;
  return true;
}

HPEN SelectObject(HDC dc, HPEN pen) { return dc != nullptr ? Select(dc->pen, pen) : nullptr; }
HBRUSH SelectObject(HDC dc, HBRUSH brush) { return dc != nullptr ? Select(dc->brush, brush) : nullptr; }
HFONT SelectObject(HDC dc, HFONT font) { return dc != nullptr ? Select(dc->font, font) : nullptr; }

HBITMAP SelectObject(HDC dc, HBITMAP bitmap) {
  if (dc == nullptr || bitmap == nullptr) return nullptr;
  if (bitmap == dc->bitmap) return bitmap;
  if (bitmap->selectedInto != nullptr) return nullptr;
  dc->DetachBitmap();
  if (!bitmap->stock) bitmap->selectedInto = dc;
  return Select(dc->bitmap, bitmap);
}

HFONT GetCurrentFont(HDC dc) { return dc != nullptr ? dc->font : nullptr; }

bool GetLogFont(HFONT font, LOGFONTW* log) {
  if (font == nullptr || log == nullptr) return false;
  *log = font->log;
  return true;
}

int SetBkMode(HDC dc, int mode) {
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->bkMode, mode);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  return dc != nullptr ? std::exchange(dc->bkColor, color) : CLR_INVALID;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  return dc != nullptr ? std::exchange(dc->textColor, color) : CLR_INVALID;
}

// ---- Drawing ----

namespace {

// The shape drawn by Rectangle, RoundRect and Ellipse: Qt outlines the rectangle (l, t, w - 1, h - 1)
// on the pixels l..r-1, t..b-1, so the right and bottom edges stay excluded as in GDI.
template <class DrawShape>
bool DrawBoxShape(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, DrawShape draw) {
  QPainter* painter = dc != nullptr ? dc->Painter() : nullptr;
  if (painter == nullptr) return false;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const int32_t penWidth = dc->pen->log.lopnWidth.x;
  left = NearImage(left, dc->bitmap->width, penWidth);
  right = NearImage(right, dc->bitmap->width, penWidth);
  top = NearImage(top, dc->bitmap->height, penWidth);
  bottom = NearImage(bottom, dc->bitmap->height, penWidth);
  if (right - left < 2 || bottom - top < 2) return true;
  painter->setPen(ToQPen(dc->pen->log));
  painter->setBrush(ToQBrush(dc->brush->log));
  draw(painter, QRect(left, top, right - left - 1, bottom - top - 1));
  return true;
}

}  // namespace

bool Rectangle(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  // With no pen the fill is one pixel smaller each way, as GDI's is.
  return DrawBoxShape(dc, left, top, right, bottom,
                      [](QPainter* painter, const QRect& box) { painter->drawRect(box); });
}

bool RoundRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width,
               int32_t height) {
  // Corners larger than the rectangle are as round as it allows.
  const double rx = std::clamp(width, 0, 1 << 24) / 2.0;
  const double ry = std::clamp(height, 0, 1 << 24) / 2.0;
  return DrawBoxShape(dc, left, top, right, bottom, [&](QPainter* painter, const QRect& box) {
    painter->drawRoundedRect(box, std::min(rx, box.width() / 2.0), std::min(ry, box.height() / 2.0));
  });
}

bool Ellipse(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return DrawBoxShape(dc, left, top, right, bottom,
                      [](QPainter* painter, const QRect& box) { painter->drawEllipse(box); });
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  QPainter* painter = dc != nullptr ? dc->Painter() : nullptr;
  if (painter == nullptr || rect == nullptr || brush == nullptr) return 0;
  const QRect area = OnImage(rect->left, rect->top, rect->right, rect->bottom, dc->bitmap->image);
  if (!area.isEmpty() && brush->log.lbStyle != BS_NULL) painter->fillRect(area, ToQColor(brush->log.lbColor));
  return 1;
}

bool MoveToEx(HDC dc, int32_t x, int32_t y, POINT* previous) {
  if (dc == nullptr) return false;
  if (previous != nullptr) *previous = dc->position;
  dc->position = {x, y};
  return true;
}

namespace {

// A one pixel wide line as GDI draws it: from the start point up to, not including, the end
// point, one pixel per step along the longer axis, the nearest to the exact line across it.
// Qt cannot be asked for this (its lines leave out the pixel with the larger coordinate,
// whichever end that is). Only the steps that land on the bitmap are walked.
void DrawThinLine(Bitmap* bitmap, POINT from, POINT to, uint32_t word) {
  const int64_t dx = int64_t(to.x) - from.x;
  const int64_t dy = int64_t(to.y) - from.y;
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  const int64_t steps = std::max(std::abs(dx), std::abs(dy));
  if (steps == 0) return;
  const int64_t major0 = xMajor ? from.x : from.y;
  const int64_t minor0 = xMajor ? from.y : from.x;
  const int64_t majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const int64_t minorDelta = xMajor ? dy : dx;
  const int64_t majorSize = xMajor ? bitmap->width : bitmap->height;
  const int64_t minorSize = xMajor ? bitmap->height : bitmap->width;
  // Steps i in [first, last) whose major coordinate major0 + i * majorStep is on the bitmap.
  const int64_t first = std::max<int64_t>(0, majorStep > 0 ? -major0 : major0 - majorSize + 1);
  const int64_t last = std::min<int64_t>(steps, majorStep > 0 ? majorSize - major0 : major0 + 1);
  for (int64_t i = first; i < last; ++i) {
    // round(i * minorDelta / steps), halves away from the start; 128 bits cannot overflow.
    const __int128 twice = __int128(2) * i * std::abs(minorDelta) + steps;
    const int64_t offset = int64_t(twice / (2 * steps)) * (minorDelta < 0 ? -1 : 1);
    const int64_t major = major0 + i * majorStep;
    const int64_t minor = minor0 + offset;
    if (minor < 0 || minor >= minorSize) continue;
    const int64_t x = xMajor ? major : minor;
    const int64_t y = xMajor ? minor : major;
    bitmap->bits[y * bitmap->width + x] = word;
  }
}

// One segment with the context's pen, its end point left out for thin pens.
void DrawSegment(Dc* dc, QPainter* painter, POINT from, POINT to) {
  const LOGPEN& pen = dc->pen->log;
  if (pen.lopnStyle == PS_NULL) return;
  if (pen.lopnWidth.x <= 1) {
    DrawThinLine(dc->bitmap, from, to, DibWordFromColorRef(pen.lopnColor & 0xFFFFFF));
  } else {
    painter->setPen(ToQPen(pen));
    painter->drawLine(from.x, from.y, to.x, to.y);
  }
}

}  // namespace

bool LineTo(HDC dc, int32_t x, int32_t y) {
  QPainter* painter = dc != nullptr ? dc->Painter() : nullptr;
  if (painter == nullptr) return false;
  DrawSegment(dc, painter, dc->position, {x, y});
  dc->position = {x, y};
  return true;
}

namespace {

QVarLengthArray<QPoint, 64> ToQPoints(const POINT* points, int count) {
  QVarLengthArray<QPoint, 64> out(count);
  for (int i = 0; i < count; ++i) out[i] = QPoint(points[i].x, points[i].y);
  return out;
}

}  // namespace

bool Polygon(HDC dc, const POINT* points, int count) {
  QPainter* painter = dc != nullptr ? dc->Painter() : nullptr;
  if (painter == nullptr || points == nullptr || count < 2) return false;
  const auto q = ToQPoints(points, count);
  painter->setPen(ToQPen(dc->pen->log));
  painter->setBrush(ToQBrush(dc->brush->log));
  painter->drawPolygon(q.data(), count, Qt::OddEvenFill);
  return true;
}

bool Polyline(HDC dc, const POINT* points, int count) {
  QPainter* painter = dc != nullptr ? dc->Painter() : nullptr;
  if (painter == nullptr || points == nullptr || count < 2) return false;
  // Segment by segment, each leaving out its end point, which the next one draws.
  for (int i = 1; i < count; ++i) DrawSegment(dc, painter, points[i - 1], points[i]);
  return true;
}

bool TextOutW(HDC dc, int32_t x, int32_t y, const char16_t* text, int length) {
  if (text == nullptr || length < 0) return false;
  QPainter* painter = TextPainter(dc);
  if (painter == nullptr) return false;
  DrawTextLine(dc, painter, QFontMetrics(painter->font()), x, y, TextOf(text, length));
  return true;
}

bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int length, SIZE* size) {
  if (size != nullptr) *size = {0, 0};
  if (text == nullptr || length < 0 || size == nullptr) return false;
  QPainter* painter = TextPainter(dc);
  if (painter == nullptr) return false;
  const QFontMetrics metrics(painter->font());
  *size = {metrics.horizontalAdvance(TextOf(text, length)), metrics.height()};
  return true;
}

int DrawTextExW(HDC dc, const char16_t* text, int length, RECT* rect, uint32_t format,
                DRAWTEXTPARAMS* params) {
  if (text == nullptr || rect == nullptr) return 0;
  QPainter* painter = TextPainter(dc);
  if (painter == nullptr) return 0;
  const QString all = TextOf(text, length);
  const bool singleLine = (format & DT_SINGLELINE) != 0;
  const QStringList lines = singleLine ? QStringList{all} : all.split(QRegularExpression("\r\n|\r|\n"));

  const QFontMetrics metrics(painter->font());
  const int64_t lineHeight = metrics.height();
  const int64_t textHeight = lineHeight * lines.size();
  const int64_t left = int64_t(rect->left) + (params != nullptr ? params->iLeftMargin : 0);
  const int64_t right = int64_t(rect->right) - (params != nullptr ? params->iRightMargin : 0);
  int64_t top = rect->top;
  if (singleLine && (format & DT_VCENTER) != 0) top += (int64_t(rect->bottom) - rect->top - lineHeight) / 2;
  else if (singleLine && (format & DT_BOTTOM) != 0) top = rect->bottom - lineHeight;

  if ((format & DT_NOCLIP) == 0) {
    painter->setClipRect(OnImage(rect->left, rect->top, rect->right, rect->bottom, dc->bitmap->image));
  }
  int64_t y = top;
  for (const QString& line : lines) {
    const int64_t width = metrics.horizontalAdvance(line);
    int64_t x = left;
    if ((format & DT_CENTER) != 0) x = left + (right - left - width) / 2;
    else if ((format & DT_RIGHT) != 0) x = right - width;
    DrawTextLine(dc, painter, metrics, x, y, line);
    y += lineHeight;
  }
  painter->setClipping(false);
  if (params != nullptr) params->uiLengthDrawn = uint32_t(all.size());
  const bool fromTop = singleLine && (format & (DT_VCENTER | DT_BOTTOM)) != 0;
  return int(fromTop ? top + textHeight - rect->top : textHeight);
}

bool BitBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t xSrc, int32_t ySrc,
            uint32_t rop) {
  Bitmap* to = PixelsOf(dst);
  Bitmap* from = PixelsOf(src);
  if (to == nullptr || from == nullptr || rop != SRCCOPY) return false;
  const Span cols = ClipSpan(x, to->width, xSrc, from->width, width);
  const Span rows = ClipSpan(y, to->height, ySrc, from->height, height);
  if (cols.begin >= cols.end || rows.begin >= rows.end) return true;
  // Walk against the direction of the shift so an overlapping copy reads each pixel
  // before it is overwritten.
  const bool rowsUp = y > ySrc;
  const bool colsLeft = x > xSrc;
  for (int64_t r = 0; r < rows.end - rows.begin; ++r) {
    const int64_t j = rowsUp ? rows.end - 1 - r : rows.begin + r;
    const int64_t out = (y + j) * int64_t(to->width) + x;
    const int64_t in = (ySrc + j) * int64_t(from->width) + xSrc;
    for (int64_t c = 0; c < cols.end - cols.begin; ++c) {
      const int64_t i = colsLeft ? cols.end - 1 - c : cols.begin + c;
      to->bits[out + i] = LoadPixel(&from->bits[in + i]);
    }
  }
  return true;
}

bool StretchBlt(HDC dst, int32_t x, int32_t y, int32_t width, int32_t height, HDC src, int32_t xSrc,
                int32_t ySrc, int32_t wSrc, int32_t hSrc, uint32_t rop) {
  Bitmap* to = PixelsOf(dst);
  Bitmap* from = PixelsOf(src);
  if (to == nullptr || from == nullptr || to == from || rop != SRCCOPY) return false;
  if (width <= 0 || height <= 0 || wSrc <= 0 || hSrc <= 0) return false;
  // Destination offset i takes source offset floor((i + 0.5) * wSrc / width).
  const auto sourceOffset = [](int64_t i, int64_t srcSize, int64_t dstSize) {
    return ((2 * i + 1) * srcSize) / (2 * dstSize);
  };
  const int64_t i0 = std::max<int64_t>(0, -int64_t(x));
  const int64_t i1 = std::min<int64_t>(width, int64_t(to->width) - x);
  const int64_t j0 = std::max<int64_t>(0, -int64_t(y));
  const int64_t j1 = std::min<int64_t>(height, int64_t(to->height) - y);
  for (int64_t j = j0; j < j1; ++j) {
    const int64_t sy = ySrc + sourceOffset(j, hSrc, height);
    if (sy < 0 || sy >= from->height) continue;
    const int64_t out = (y + j) * int64_t(to->width) + x;
    const int64_t in = sy * int64_t(from->width);
    for (int64_t i = i0; i < i1; ++i) {
      const int64_t sx = xSrc + sourceOffset(i, wSrc, width);
      if (sx >= 0 && sx < from->width) to->bits[out + i] = LoadPixel(&from->bits[in + sx]);
    }
  }
  return true;
}

// ---- Windows ----

HDC GetDC(HWND window) { return window != nullptr ? window->AcquireDC() : nullptr; }

int ReleaseDC(HWND window, HDC dc) {
  if (window == nullptr || dc == nullptr) return 0;
  window->ReleaseDC(dc);
  return 1;
}

}  // namespace gdi
