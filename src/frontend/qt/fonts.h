// The windows' fonts: "MS Sans Serif" becomes the platform's default sans
// font and "Courier" its fixed-pitch font, at the same pixel sizes.
#pragma once
#include <QFont>

QFont SansFont(int pixelSize);
QFont FixedFont(int pixelSize);
