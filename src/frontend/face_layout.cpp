/*
 * Converts between points on the face and key codes by walking FaceLayout and adding up the key
 * counts of the groups passed.
 */
#include "frontend/face_layout.h"

int FaceHitTest(int x, int y) {
  int code = 1;
  for (const KeyGroup& g : FaceLayout) {
    if (g.X <= x && x < g.X + g.PitchX * g.Columns && (x - g.X) % g.PitchX < g.Width && y >= g.Y &&
        (y - g.Y) % g.PitchY < g.Height) {
      int k = (x - g.X) / g.PitchX + (y - g.Y) / g.PitchY * g.Columns;
      // Also rejects points below the group, as y has no upper bound above: with ten columns, a
      // third row starts at k = 20.
      if (k < g.Count) return code + k;
    }
    code += g.Count;
  }
  return 0;
}

KeyPlace FaceKeyPlace(int code) {
  int group = 0;
  int first = 1;
  // Code 4 passes groups of 1 and 2 keys, so first = 4 in group 2.
  while (group < KeyGroupCount - 1 && code - first >= FaceLayout[group].Count) {
    first += FaceLayout[group].Count;
    ++group;
  }
  const KeyGroup& g = FaceLayout[group];
  int k = code - first;
  return {group, g.X + k % g.Columns * g.PitchX, g.Y + k / g.Columns * g.PitchY};
}

bool OnKey(const KeyPlace& p, int x, int y) {
  const KeyGroup& g = FaceLayout[p.Group];
  return p.X <= x && x < p.X + g.Width && p.Y <= y && y < p.Y + g.Height;
}
