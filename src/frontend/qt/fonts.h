// The windows' fonts: "MS Sans Serif" becomes the platform's default sans
// font; "Courier" becomes Liberation Mono, which has Courier's metrics and
// is loaded from its own file, so that the debugger's character cells do
// not change with the host's choice of monospace font.
#pragma once
#include <QFont>

QFont SansFont(int pixelSize);
QFont FixedFont(int pixelSize);
