#include "frontend/face_layout.h"

#include <gtest/gtest.h>

namespace {

struct HitCase {
  int X, Y;
  int Code;
};

TEST(FaceLayout, HitTestFindsKeysAndGaps) {
  const HitCase cases[] = {
      {20, 145, 2},   // group 1, first key, top left corner
      {20, 244, 3},   // group 1, second key one pitch down
      {20, 200, 0},   // between the two keys of group 1
      {61, 146, 4},   // group 2, first key
      {92, 165, 4},   // its bottom right pixel
      {93, 146, 0},   // one past its right edge
      {95, 146, 0},   // in the gap after it
      {100, 146, 5},  // the next key
      {60, 211, 14},  // group 2, second row
      {35, 219, 1},   // the small key of group 0
      {40, 219, 0},   // just right of it
      {5, 5, 82},     // minimise button
      {23, 5, 83},    // close button
      {22, 5, 0},     // the pixel between them
      {420, 211, 23}, // last key of group 2, second row
      {431, 178, 34}, // last key of group 3
      {431, 244, 44}, // last key of group 4
      {664, 83, 62},  // last key of group 5, third row
      {484, 116, 0},  // a fourth row of group 5 would start here
      {481, 118, 63}, // first key of group 6
      {657, 118, 67}, // the key whose release wakes the processor
      {569, 238, 80}, // last key of group 6, fourth row
      {60, 277, 0},   // a third row of group 2 would start here
      {657, 238, 81}, // past the last key of group 6: the wide key lies there
      {613, 238, 81}, // the wide key
      {694, 264, 81},
      {695, 264, 0},
      {0, 0, 0},
      {708, 279, 0},
  };
  for (const HitCase& c : cases) EXPECT_EQ(FaceHitTest(c.X, c.Y), c.Code) << c.X << "," << c.Y;
}

TEST(FaceLayout, GroupsNumberEveryCodeOnce) {
  int total = 0;
  for (const KeyGroup& g : FaceLayout) total += g.Count;
  EXPECT_EQ(total, FaceKeyCount);
}

TEST(FaceLayout, EveryKeyHitsItselfAtItsCorners) {
  for (int code = 1; code <= FaceKeyCount; ++code) {
    KeyPlace p = FaceKeyPlace(code);
    const KeyGroup& g = FaceLayout[p.Group];
    EXPECT_EQ(FaceHitTest(p.X, p.Y), code);
    EXPECT_EQ(FaceHitTest(p.X + g.Width - 1, p.Y + g.Height - 1), code);
    EXPECT_TRUE(OnKey(p, p.X, p.Y));
    EXPECT_FALSE(OnKey(p, p.X + g.Width, p.Y));
    EXPECT_FALSE(OnKey(p, p.X, p.Y - 1));
  }
}

TEST(FaceLayout, KeyPlacesFollowRowsWithinAGroup) {
  EXPECT_EQ(FaceKeyPlace(4).X, 60);
  EXPECT_EQ(FaceKeyPlace(13).X, 420);  // last of the first row of group 2
  KeyPlace second_row = FaceKeyPlace(14);
  EXPECT_EQ(second_row.X, 60);
  EXPECT_EQ(second_row.Y, 211);
  KeyPlace close = FaceKeyPlace(FaceKeyCount);
  EXPECT_EQ(close.Group, 8);
  EXPECT_EQ(close.X, 23);
}

}  // namespace
