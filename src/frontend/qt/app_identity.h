// How the program names itself on the desktop. Its windows keep their own
// captions ("Plenix", "Debug Window", "Comm. Window"): no application display
// name is set, since the window system would append it to every title.
#pragma once

inline constexpr char ApplicationTitle[] = "Corvane Dravik Emulator";  // for the About text
inline constexpr char DesktopEntryName[] = "dravik";  // data/dravik.desktop

void SetApplicationIdentity();
