#include "frontend/qt/plain_face.h"

#include <QPainter>

#include "frontend/face_layout.h"
#include "peripherals/keyboard.h"

namespace {

constexpr QRect LcdFrame{52, 34, 388, 68};  // two pixels round the LCD picture
constexpr int SignMargin = 5;               // of the window buttons' signs

QRect KeyRect(int code) {
  KeyPlace place = FaceKeyPlace(code);
  const KeyGroup& g = FaceLayout[place.Group];
  return {place.X, place.Y, g.Width, g.Height};
}

// A dash for minimise, a cross for close, inside the button's outline.
void DrawButtonSign(QPainter& painter, int code) {
  QRect sign = KeyRect(code).adjusted(SignMargin, SignMargin, -SignMargin, -SignMargin);
  if (code == MinimiseKey) {
    int y = sign.center().y();
    painter.drawLine(sign.left(), y, sign.right(), y);
    return;
  }
  painter.drawLine(sign.topLeft(), sign.bottomRight());
  painter.drawLine(sign.bottomLeft(), sign.topRight());
}

}  // namespace

QImage PlainFace(int width, int height) {
  QImage face(width, height, QImage::Format_RGB32);
  face.fill(PlainCase);
  QPainter painter(&face);
  painter.setPen(PlainOutline);
  painter.setBrush(QColor(PlainKey));
  // A pen of width 0 draws a rectangle one pixel wider and higher than given.
  painter.drawRect(LcdFrame.adjusted(0, 0, -1, -1));
  for (int code = 1; code <= FaceKeyCount; ++code) painter.drawRect(KeyRect(code).adjusted(0, 0, -1, -1));
  for (int code : {MinimiseKey, CloseKey}) DrawButtonSign(painter, code);
  return face;
}
