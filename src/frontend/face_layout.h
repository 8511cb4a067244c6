// Where the keys sit on the face picture, and which key a point hits.
// Key codes run group by group from 1, and within a group row by row, left
// to right; the same codes feed the key matrix.
#pragma once
#include <array>

struct KeyGroup {
  int X, Y;            // top left of the group's first key
  int Width, Height;   // of one key
  int PitchX, PitchY;  // distance between neighbouring keys
  int Columns;         // keys per row
  int Count;           // keys in the group
  int SpriteX, SpriteY;  // pressed picture in the key sprites; SpriteX >= NoSprite: none
};

inline constexpr int NoSprite = 512;
inline constexpr int KeyGroupCount = 9;

// Window pixel coordinates of the 709 x 280 face.
inline constexpr std::array<KeyGroup, KeyGroupCount> FaceLayout{{
    {35, 219, 5, 5, 40, 33, 1, 1, 512, 512},
    {20, 145, 33, 21, 40, 99, 1, 2, 76, 27},
    {60, 145, 33, 21, 40, 66, 10, 20, 76, 27},
    {31, 178, 33, 21, 40, 33, 11, 11, 76, 27},
    {71, 244, 33, 21, 40, 33, 10, 10, 76, 27},
    {484, 17, 30, 19, 36, 33, 6, 18, 142, 27},
    {481, 118, 38, 27, 44, 40, 5, 18, 0, 27},
    {613, 238, 82, 27, 88, 40, 1, 1, 0, 0},
    {5, 5, 17, 17, 18, 33, 2, 2, 164, 0},
}};

inline constexpr int FaceKeyCount = 83;  // codes 1..83, the window buttons last

inline bool HasSprite(const KeyGroup& g) { return g.SpriteX < NoSprite; }

// A key's group and the top left of its rectangle.
struct KeyPlace {
  int Group;
  int X, Y;
};

// The key under (x, y): a code 1..83, or 0 when the point is on no key.
int FaceHitTest(int x, int y);
// Group and position of key code 1..83.
KeyPlace FaceKeyPlace(int code);
// Whether (x, y) lies on the key at place p.
bool OnKey(const KeyPlace& p, int x, int y);
