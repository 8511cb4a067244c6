#include "frontend/qt/fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace {

QFont AtPixelSize(QFont font, int pixelSize) {
  font.setPixelSize(pixelSize);
  return font;
}

// The family of the fixed-pitch font file, loaded on first use; empty when
// the file could not be loaded.
QString FixedFamily() {
  static const QString family = [] {
    QStringList families = QFontDatabase::applicationFontFamilies(
        QFontDatabase::addApplicationFont(QStringLiteral(DRAVIK_FIXED_FONT_FILE)));
    return families.value(0);
  }();
  return family;
}

}  // namespace

QFont SansFont(int pixelSize) {
  return AtPixelSize(QFontDatabase::systemFont(QFontDatabase::GeneralFont), pixelSize);
}

QFont FixedFont(int pixelSize) {
  QString family = FixedFamily();
  // Without its file the platform's fixed font is the nearest there is.
  if (family.isEmpty()) return AtPixelSize(QFontDatabase::systemFont(QFontDatabase::FixedFont), pixelSize);
  QFont font(family);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  return AtPixelSize(font, pixelSize);
}
