/*
 * Checks the painted face and its key sprites against the key layout. Both pictures are painted
 * once and shared, and the tests read their pixels directly. The press and release test replays
 * the drawing steps on a copy of the face. That drawing depends on two conditions tested
 * separately: sprites are white just where the face must show through, and a key's inner area has
 * an edge of one colour.
 */
#include "face_picture.h"

#include <gtest/gtest.h>

#include <QPainter>

#include "frontend/face_layout.h"
#include "peripherals/keyboard.h"

namespace {

const QRgb White = qRgb(0xFF, 0xFF, 0xFF);

// The two states sit side by side, pressed on the left and released one width to the right.
QRect SpriteRect(const KeyGroup& g, bool pressed) {
  return {g.SpriteX + (pressed ? 0 : g.Width), g.SpriteY, g.Width, g.Height};
}

// Masks off alpha, so pixels compare by colour alone.
bool IsWhite(QRgb pixel) { return (pixel & RGB_MASK) == (White & RGB_MASK); }

// The key's picture change as the main window makes it: the inner area
// moved one pixel (right and down when pressed, back when released), then
// the sprite drawn over it with white transparent.
void ShowKey(QImage& face, const QImage& sprites, int code, bool pressed) {
  QRect key = FaceKeyRect(code);
  // A press takes the inner area from its resting place; a release takes it from one pixel right
  // and down, where the press put it.
  QRect from = key.adjusted(KeyRim, KeyRim, -KeyRim, -KeyRim).translated(pressed ? 0 : 1, pressed ? 0 : 1);
  // A separate copy, since source and destination overlap in the same picture.
  QImage inner = face.copy(from);
  // ARGB32 gives the sprite an alpha channel, without which its white could not be made
  // transparent.
  QImage sprite = sprites.copy(SpriteRect(FaceLayout[FaceKeyPlace(code).Group], pressed))
                      .convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < sprite.height(); ++y)
    for (int x = 0; x < sprite.width(); ++x)
      if (IsWhite(sprite.pixel(x, y))) sprite.setPixel(x, y, qRgba(0, 0, 0, 0));
  QPainter p(&face);
  p.drawImage(from.topLeft() + QPoint(pressed ? 1 : -1, pressed ? 1 : -1), inner);
  p.drawImage(key.topLeft(), sprite);
}

class FacePicture : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so a test that draws must work on a copy or it would change the
  // pictures for the tests after it.
  static void SetUpTestSuite() {
    Face = PaintFace();
    Sprites = PaintKeySprites();
  }
  static inline QImage Face, Sprites;
};

TEST_F(FacePicture, PicturesHaveTheWindowAndSpriteSizes) {
  EXPECT_EQ(Face.size(), QSize(709, 280));
  EXPECT_EQ(Sprites.size(), QSize(202, 54));
}

TEST_F(FacePicture, EveryKeyHasALegend) {
  for (int code = 1; code <= FaceKeyCount; ++code) {
    QString legend = KeyLegend(code);
    EXPECT_FALSE(legend.trimmed().isEmpty()) << code;
    EXPECT_NE(legend, "a") << code;  // a placeholder of the character table
  }
}

TEST_F(FacePicture, LegendsNameTheirKeys) {
  const std::pair<int, const char*> cases[] = {
      {14, "A"}, {24, "Q"}, {35, "Z"}, {42, ":"}, {59, "("}, {63, "7"}, {71, "*"}, {79, "."},
      {66, "BS"}, {81, "ENTER"}, {12, "INS"}, {13, "PgUp"}, {3, "PgDn"}, {8, "\u25B2"},
      {9, "\u25BC"}, {10, "\u25C0"}, {11, "\u25B6"}, {82, "\u2013"}, {83, "\u00D7"}};
  for (auto [code, legend] : cases) EXPECT_EQ(KeyLegend(code), QString::fromUtf8(legend)) << code;
  EXPECT_TRUE(KeyLegend(67).contains("ON"));
}

bool IsCorner(const QRect& r, int x, int y) {
  return (x == r.left() || x == r.right()) && (y == r.top() || y == r.bottom());
}

TEST_F(FacePicture, SpritesAreFramesWithWhiteInsides) {
  // White (transparent) exactly inside and at the rounded-off corners.
  for (const KeyGroup& g : FaceLayout) {
    // Keys without a sprite have no pressed or released frame to check.
    if (!HasSprite(g)) continue;
    for (bool pressed : {true, false}) {
      QRect sprite = SpriteRect(g, pressed);
      QRect inner = sprite.adjusted(KeyRim, KeyRim, -KeyRim, -KeyRim);
      for (int y = sprite.top(); y <= sprite.bottom(); ++y)
        for (int x = sprite.left(); x <= sprite.right(); ++x)
          ASSERT_EQ(IsWhite(Sprites.pixel(x, y)), inner.contains(x, y) || IsCorner(sprite, x, y))
              << "group at " << g.X << "," << g.Y << (pressed ? " pressed" : " released") << " pixel "
              << x - sprite.x() << "," << y - sprite.y();
    }
  }
}

TEST_F(FacePicture, InnerAreasHaveAPlainEdge) {
  // The pixels that a press leaves behind at the inner area's edge must
  // look like the key top, so the edge carries no part of the legend.
  for (int code = 1; code <= FaceKeyCount; ++code) {
    if (!HasSprite(FaceLayout[FaceKeyPlace(code).Group])) continue;
    QRect inner = FaceKeyRect(code).adjusted(KeyRim, KeyRim, -KeyRim, -KeyRim);
    // One corner pixel stands for the key top; all four edges must match it.
    QRgb top = Face.pixel(inner.topLeft());
    for (int x = inner.left(); x <= inner.right(); ++x) {
      EXPECT_EQ(Face.pixel(x, inner.top()), top) << code;
      EXPECT_EQ(Face.pixel(x, inner.bottom()), top) << code;
    }
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
      EXPECT_EQ(Face.pixel(inner.left(), y), top) << code;
      EXPECT_EQ(Face.pixel(inner.right(), y), top) << code;
    }
  }
}

TEST_F(FacePicture, PressingChangesTheKeyAndReleasingRestoresIt) {
  for (int code = 1; code <= FaceKeyCount; ++code) {
    if (!HasSprite(FaceLayout[FaceKeyPlace(code).Group])) continue;
    QImage face = Face.copy();
    ShowKey(face, Sprites, code, true);
    QRect key = FaceKeyRect(code);
    EXPECT_NE(face.copy(key), Face.copy(key)) << "press shows nothing on key " << code;
    // The region is the inner area shifted by one pixel, so its last row and column lie under the
    // sprite's rim: the pressed picture must still show the key top's colour there.
    EXPECT_EQ(face.copy(key).copy(QRect(KeyRim + 1, KeyRim + 1, key.width() - 2 * KeyRim, key.height() - 2 * KeyRim)),
              Face.copy(key.adjusted(KeyRim, KeyRim, -KeyRim, -KeyRim)))
        << "legend not moved whole on key " << code;
    // Starts from the pressed face, as a real release does. The whole picture is compared, so
    // stray pixels outside the key count as well.
    ShowKey(face, Sprites, code, false);
    EXPECT_EQ(face, Face) << "release leaves a trace on key " << code;
  }
}

TEST_F(FacePicture, KeysStandOutFromTheCase) {
  // The centre of every key shows the key, not the case around it.
  QRgb caseColour = Face.pixel(3, 140);
  for (int code = 1; code <= FaceKeyCount; ++code)
    EXPECT_NE(Face.pixel(FaceKeyRect(code).center()), caseColour) << code;
}

}  // namespace
