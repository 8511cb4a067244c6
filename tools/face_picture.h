// The demo machine's pictures: the face of the pocket computer ("face.bmp")
// and the key sprites ("keys.bmp"), painted from the face layout so that
// every key sits where the hit test finds it.
//
// A key press shifts the key's inner area (inset 4 pixels) one pixel right
// and down and overlays the group's pressed sprite with white transparent;
// a release shifts it back and overlays the released sprite. The sprites
// are therefore frames: the key's 4-pixel rim in the pressed or the normal
// look, white inside. Legends stay inside the inner area with a margin of
// plain key top, so that the shifts move them whole.
#pragma once
#include <QImage>
#include <QRect>
#include <QString>

inline constexpr int FaceWidth = 709;
inline constexpr int FaceHeight = 280;
inline constexpr int KeySpritesWidth = 202;
inline constexpr int KeySpritesHeight = 54;
inline constexpr int KeyRim = 4;  // the part of a key that the sprites redraw

// Where key code 1..83 sits on the face.
QRect FaceKeyRect(int code);
// What is printed on key code 1..83 ("\n" separates lines).
QString KeyLegend(int code);

QImage PaintFace();
QImage PaintKeySprites();
