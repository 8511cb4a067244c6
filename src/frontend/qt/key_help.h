// The key help over the face: each machine key's host key drawn on the key,
// and the command keys in the LCD area.
#pragma once
#include <QPainter>

#include "peripherals/key_map.h"

// Paints in face coordinates (the face layout's 709 x 280 pixels); the
// caller's transform scales it to the window's zoom.
void PaintKeyHelp(QPainter& painter, const KeyBindings& bindings);
