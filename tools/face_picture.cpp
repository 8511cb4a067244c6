#include "face_picture.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>
#include <array>
#include <cmath>
#include <map>

#include "frontend/face_layout.h"
#include "peripherals/key_map.h"
#include "peripherals/keyboard.h"

namespace {

constexpr int WakeKey = 67;
constexpr QRect LcdWindow{54, 36, 384, 64};

// Legends that differ from the key names the key mapping shows: BRK/ON on
// two lines, and the window buttons' signs.
const std::map<int, const char*> FaceOnlyLegends = {
    {WakeKey, "BRK\nON"}, {MinimiseKey, "\u2013"}, {CloseKey, "\u00D7"},
};

// Colours of one kind of key. Sprites are drawn from Rim, Top, Light and
// Side, so none of them may be pure white (the sprites' transparent colour).
struct KeyStyle {
  QColor Rim;     // outline
  QColor Top;     // key top
  QColor Light;   // lit upper and left edge
  QColor Side;    // shadowed lower and right edge, the depression when pressed
  QColor Legend;
  int CharPixels;  // largest size of a one-character legend
  int WordPixels;  // and of a longer one
  bool ByInk = false;  // legends are signs, fitted and centred by their ink alone
};

const KeyStyle CharacterKey{"#0c0f14", "#4a5466", "#687489", "#2c333f", "#f2f4f7", 12, 9};
const KeyStyle FunctionKey{"#0c0f14", "#3c6291", "#5a82b3", "#264468", "#f2f4f7", 12, 9};
const KeyStyle NumberKey{"#0c0f14", "#d3d7dd", "#eef0f3", "#9da3ad", "#1c222b", 15, 12};
const KeyStyle EnterKey{"#0c0f14", "#e07a28", "#f49c55", "#a4551a", "#fdf6ee", 12, 12};
const KeyStyle WindowButton{"#0c0f14", "#3b4452", "#586273", "#262c36", "#e6e9ee", 16, 16, true};

// Group by group, as the face layout numbers them; group 0 is drawn apart.
const std::array<const KeyStyle*, KeyGroupCount> GroupStyles = {
    &CharacterKey, &CharacterKey, &CharacterKey, &CharacterKey, &CharacterKey,
    &FunctionKey,  &NumberKey,    &EnterKey,     &WindowButton};

const QColor WakeLegend{"#c0392b"};
const QColor CaseColour{"#2d394b"};
const QColor CaseEdge{"#10141a"};
const QColor CaseBevel{"#45536a"};
const QColor PlateColour{"#253041"};
const QColor BezelColour{"#161a21"};
const QColor GlassEdge{"#aeb4b9"};
const QColor Lettering{"#c9d1dc"};
const QColor BrandColour{"#f3f5f8"};
const std::array<QColor, 3> Stripes = {QColor("#e07a28"), QColor("#d94f3d"), QColor("#e8b93a")};

QRect InnerArea(const QRect& key) { return key.adjusted(KeyRim, KeyRim, -KeyRim, -KeyRim); }

// The lettering of the face: DejaVu Sans Bold, optionally slanted and spaced.
QFont PrintFont(int pixels, bool italic = false, qreal spacing = 0) {
  QFont font("DejaVu Sans");
  font.setBold(true);
  font.setItalic(italic);
  font.setPixelSize(pixels);
  font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  font.setHintingPreference(QFont::PreferVerticalHinting);
  return font;
}

void PaintPrint(QPainter& p, const QRect& r, int align, const QString& text, const QFont& font,
                const QColor& colour) {
  p.setFont(font);
  p.setPen(colour);
  p.drawText(r, align, text);
}

// A key's body: outline, top, and edges that make it stand up (released) or
// sit one pixel deeper (pressed, its top moved right and down). The corner
// pixels are left as they were, rounding the key off.
void PaintKeyBody(QPainter& p, const QRect& r, const KeyStyle& s, bool pressed) {
  p.fillRect(r.adjusted(1, 0, -1, 0), s.Rim);
  p.fillRect(r.adjusted(0, 1, 0, -1), s.Rim);
  QRect body = r.adjusted(1, 1, -1, -1);
  p.fillRect(body, s.Top);
  if (pressed) {
    p.fillRect(body.x(), body.y(), body.width(), 2, s.Side);
    p.fillRect(body.x(), body.y(), 2, body.height(), s.Side);
    return;
  }
  p.fillRect(body.x(), body.y(), body.width() - 2, 1, s.Light);
  p.fillRect(body.x(), body.y(), 1, body.height() - 2, s.Light);
  p.fillRect(body.x(), body.bottom() - 1, body.width(), 2, s.Side);
  p.fillRect(body.right() - 1, body.y(), 2, body.height(), s.Side);
}

// The largest font, up to the given size, whose letters (or, by ink, whose
// marks) fit the room when squeezed sideways by at most a fifth; the
// smallest squeezed to fit.
struct FittedLine {
  QFont Font;
  qreal Squeeze;
};

FittedLine FitLine(const QString& line, const QSizeF& room, int largest, bool byInk) {
  constexpr int Smallest = 7;
  constexpr qreal MostSqueeze = 0.8;
  for (int pixels = largest;; --pixels) {
    QFont font = PrintFont(pixels);
    QFontMetricsF metrics(font);
    QRectF ink = metrics.tightBoundingRect(line);
    qreal squeeze = std::min(1.0, room.width() / ink.width());
    qreal height = byInk ? ink.height() : metrics.capHeight();
    if ((squeeze >= MostSqueeze && height <= room.height()) || pixels == Smallest)
      return {font, squeeze};
  }
}

// One line centred in its band: across by its ink, up and down by the
// height of capitals, so that "." and "-" sit where a typist expects them
// (or by the ink, for signs).
void PaintLine(QPainter& p, const QRectF& band, const QString& line, const FittedLine& fit, bool byInk) {
  QFontMetricsF metrics(fit.Font);
  QRectF ink = metrics.tightBoundingRect(line);
  p.save();
  p.setFont(fit.Font);
  qreal baseline = byInk ? band.center().y() - ink.center().y() : band.center().y() + metrics.capHeight() / 2;
  p.translate(band.center().x(), std::round(baseline));
  p.scale(fit.Squeeze, 1.0);
  p.drawText(QPointF(-ink.center().x(), 0), line);
  p.restore();
}

// The legend in the key's inner area, keeping a one-pixel margin of key
// top; of two lines the upper one is set small.
void PaintLegend(QPainter& p, const QRect& inner, const QString& legend, const QColor& colour,
                 const KeyStyle& style) {
  constexpr int UpperLinePixels = 7;
  QStringList lines = legend.split('\n');
  QRectF room = QRectF(inner).adjusted(1, 1, -1, -1);
  qreal bandHeight = room.height() / lines.size();
  p.save();
  p.setClipRect(room);
  p.setPen(colour);
  for (int i = 0; i < lines.size(); ++i) {
    int largest = lines[i].size() == 1 ? style.CharPixels : style.WordPixels;
    if (lines.size() > 1 && i == 0) largest = UpperLinePixels;
    QRectF band(room.x(), room.y() + i * bandHeight, room.width(), bandHeight);
    PaintLine(p, band, lines[i], FitLine(lines[i], band.size(), largest, style.ByInk), style.ByInk);
  }
  p.restore();
}

// The small latching key (group 0): a round button sunk into the case.
void PaintLatchKey(QPainter& p, const QRect& r) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor("#0c0f14"));
  p.drawEllipse(QRectF(r).adjusted(-1.5, -1.5, 1.5, 1.5));
  p.setBrush(QColor("#b8322a"));
  p.drawEllipse(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5));
  p.restore();
  PaintPrint(p, QRect(r.center().x() - 20, r.y() - 13, 40, 10), Qt::AlignCenter, KeyLegend(1),
             PrintFont(7), Lettering);
}

void PaintKey(QPainter& p, int code) {
  QRect r = FaceKeyRect(code);
  int group = FaceKeyPlace(code).Group;
  if (!HasSprite(FaceLayout[group])) {
    PaintLatchKey(p, r);
    return;
  }
  const KeyStyle& style = *GroupStyles[group];
  PaintKeyBody(p, r, style, false);
  PaintLegend(p, InnerArea(r), KeyLegend(code), code == WakeKey ? WakeLegend : style.Legend, style);
}

void PaintCase(QPainter& p) {
  p.fillRect(0, 0, FaceWidth, FaceHeight, CaseEdge);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(CaseBevel, 1));
  p.setBrush(CaseColour);
  p.drawRoundedRect(QRectF(1.5, 1.5, FaceWidth - 3, FaceHeight - 3), 9, 9);
  p.setPen(Qt::NoPen);
  p.setBrush(PlateColour);
  p.drawRoundedRect(QRectF(11, 136, 463, 137), 6, 6);   // the letter keyboard
  p.drawRoundedRect(QRectF(475, 9, 228, 264), 6, 6);    // function keys and number pad
  p.restore();
}

void PaintBezel(QPainter& p) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(BezelColour);
  p.drawRoundedRect(QRectF(40, 25, 412, 103), 7, 7);
  p.restore();
  p.fillRect(LcdWindow.adjusted(-3, -3, 3, 3), GlassEdge);
  p.fillRect(LcdWindow, QColor(0xC0, 0xC0, 0xC0));  // the LCD's own picture covers it
  for (int i = 0; i < int(Stripes.size()); ++i) p.fillRect(330, 109 + i * 4, 108, 2, Stripes[i]);
}

void PaintLettering(QPainter& p) {
  constexpr int Align = Qt::AlignLeft | Qt::AlignVCenter;
  PaintPrint(p, QRect(56, 104, 120, 22), Align, "Plenix", PrintFont(17, true, 0.5), BrandColour);
  PaintPrint(p, QRect(140, 104, 150, 22), Align, "POCKET COMPUTER", PrintFont(8, false, 1.2), Lettering);
}

}  // namespace

QRect FaceKeyRect(int code) {
  KeyPlace place = FaceKeyPlace(code);
  const KeyGroup& g = FaceLayout[place.Group];
  return {place.X, place.Y, g.Width, g.Height};
}

QString KeyLegend(int code) {
  if (auto own = FaceOnlyLegends.find(code); own != FaceOnlyLegends.end()) return QString::fromUtf8(own->second);
  return code >= 1 && code <= LastMachineKey ? QString::fromStdString(BindingRowCaption(code)) : QString();
}

QImage PaintFace() {
  QImage face(FaceWidth, FaceHeight, QImage::Format_RGB32);
  QPainter p(&face);
  PaintCase(p);
  PaintBezel(p);
  PaintLettering(p);
  for (int code = 1; code <= FaceKeyCount; ++code) PaintKey(p, code);
  return face;
}

QImage PaintKeySprites() {
  QImage sprites(KeySpritesWidth, KeySpritesHeight, QImage::Format_RGB32);
  sprites.fill(Qt::white);
  QPainter p(&sprites);
  for (int group = 0; group < KeyGroupCount; ++group) {
    const KeyGroup& g = FaceLayout[group];
    if (!HasSprite(g)) continue;
    for (bool pressed : {true, false}) {
      QRect r(g.SpriteX + (pressed ? 0 : g.Width), g.SpriteY, g.Width, g.Height);
      PaintKeyBody(p, r, *GroupStyles[group], pressed);
      p.fillRect(InnerArea(r), Qt::white);
    }
  }
  return sprites;
}
