#include "frontend/qt/fonts.h"

#include <QFontDatabase>

namespace {

QFont AtPixelSize(QFont font, int pixelSize) {
  font.setPixelSize(pixelSize);
  return font;
}

}  // namespace

QFont SansFont(int pixelSize) {
  return AtPixelSize(QFontDatabase::systemFont(QFontDatabase::GeneralFont), pixelSize);
}

QFont FixedFont(int pixelSize) {
  return AtPixelSize(QFontDatabase::systemFont(QFontDatabase::FixedFont), pixelSize);
}
