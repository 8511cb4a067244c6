// make_face DIR [--png]: paints the face picture and the key sprites into
// DIR/face.bmp and DIR/keys.bmp (with --png also PNG copies for viewing).
// Runs without a display (Qt's offscreen platform).
#include <QDir>
#include <QGuiApplication>
#include <cstdio>

#include "face_picture.h"

namespace {

bool Save(const QImage& image, const QDir& dir, const QString& name, bool png) {
  bool ok = image.save(dir.filePath(name + ".bmp"), "BMP");
  if (ok && png) ok = image.save(dir.filePath(name + ".png"), "PNG");
  if (!ok) std::fprintf(stderr, "make_face: cannot write %s\n", qPrintable(dir.filePath(name)));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  bool png = args.removeAll("--png") > 0;
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: make_face DIR [--png]\n");
    return 2;
  }
  QDir dir(args[0]);
  if (!dir.mkpath(".")) {
    std::fprintf(stderr, "make_face: cannot create %s\n", qPrintable(args[0]));
    return 1;
  }
  bool ok = Save(PaintFace(), dir, "face", png);
  ok = Save(PaintKeySprites(), dir, "keys", png) && ok;
  return ok ? 0 : 1;
}
