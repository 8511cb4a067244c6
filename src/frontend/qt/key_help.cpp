/*
 * Draws the host-key bindings on top of the face. PaintKeyHelp darkens the whole face, labels the
 * machine keys that have a binding, then covers the LCD area with the list of bound commands.
 * Names and places are looked up on every call, so a repaint shows the bindings as they are then.
 */
#include "frontend/qt/key_help.h"

#include <QFont>
#include <QFontMetrics>
#include <QStringList>
#include <algorithm>

#include "frontend/face_layout.h"

namespace {

const QColor Veil(0, 0, 0, 96);
const QColor LabelBack(255, 244, 170);
const QColor LabelRim(60, 50, 0);
const QColor LabelText(0, 0, 0);
const QRect FaceArea(0, 0, 709, 280);
const QRect LcdArea(54, 36, 384, 64);
constexpr int LabelPixels = 9;
constexpr int MinLabelPixels = 6;
constexpr int LegendPixels = 11;

QFont FontOfPixels(int pixels) {
  QFont font;
  font.setPixelSize(pixels);
  return font;
}

// A label on the key, as wide as its name needs and no wider than the key:
// a long name gets a smaller font.
void PaintLabel(QPainter& painter, const QRect& key, const QString& name) {
  int pixels = LabelPixels;
  // Tries 9, 8, 7, then 6 pixels, counting 4 pixels of room beside the text. It stops at 6 even if
  // the name is still too wide; the label is then cut to the key's width.
  while (pixels > MinLabelPixels && QFontMetrics(FontOfPixels(pixels)).horizontalAdvance(name) + 4 > key.width())
    --pixels;
  painter.setFont(FontOfPixels(pixels));
  const int width = std::min(key.width(), QFontMetrics(painter.font()).horizontalAdvance(name) + 4);
  // Taken from the starting size, not the shrunken one, so labels are 12 pixels high unless the
  // key itself is lower.
  const int height = std::min(key.height(), LabelPixels + 3);
  QRect label(0, 0, width, height);
  label.moveCenter(key.center());
  painter.setPen(LabelRim);
  painter.setBrush(LabelBack);
  // A one-pixel pen makes drawRect cover one pixel more each way than its rectangle.
  painter.drawRect(label.adjusted(0, 0, -1, -1));
  painter.setPen(LabelText);
  painter.drawText(label, Qt::AlignCenter, name);
}

void PaintCommandLegend(QPainter& painter, const KeyBindings& bindings) {
  QStringList parts;
  for (WindowAction command : BoundCommands) {
    int row = CommandRow(command);
    std::string key = HostKeyName(bindings.Rows[row]);
    if (!key.empty()) parts << QString::fromStdString(key + " " + BindingRowCaption(row));
  }
  painter.setFont(FontOfPixels(LegendPixels));
  painter.setPen(Qt::NoPen);
  painter.setBrush(LabelBack);
  painter.drawRect(LcdArea);
  painter.setPen(LabelText);
  painter.drawText(LcdArea.adjusted(4, 2, -4, -2), Qt::AlignCenter | Qt::TextWordWrap,
                   "Host keys\n" + parts.join("   "));
}

}  // namespace

void PaintKeyHelp(QPainter& painter, const KeyBindings& bindings) {
  // The helpers change font, pen and brush, which must not leak into what the caller paints next.
  painter.save();
  painter.fillRect(FaceArea, Veil);
  for (int code = 1; code <= LastMachineKey; ++code) {
    std::string name = HostKeyName(bindings.Rows[code]);
    if (name.empty()) continue;
    const KeyPlace place = FaceKeyPlace(code);
    const KeyGroup& g = FaceLayout[place.Group];
    PaintLabel(painter, QRect(place.X, place.Y, g.Width, g.Height), QString::fromStdString(name));
  }
  PaintCommandLegend(painter, bindings);
  painter.restore();
}
