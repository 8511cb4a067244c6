// Qt's keys in the terms of the host-key path and its key mapping.
#pragma once
#include <QKeyEvent>
#include <QKeySequence>

#include "peripherals/key_map.h"

// The named host key of a Qt key; HostKeyId::Other for keys without one.
HostKeyId HostKeyOf(int qtKey);
// The shortcut that shows a command's host key in a menu; empty if unbound.
QKeySequence CommandShortcut(const KeyBindings& bindings, WindowAction command);
// What a key press binds in the key mapping: the character it types, else
// its named key; no key for the keys the mapping cannot bind.
HostKey BindableHostKey(const QKeyEvent& event);
