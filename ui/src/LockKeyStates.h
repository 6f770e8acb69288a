// The state of the Caps Lock, Num Lock and Scroll Lock keys, read from the display server where
// it tells them (X11, through its keyboard extension). Qt itself does not report lock states.
#pragma once

#include <optional>

struct LockKeyStates {
    // Each is unknown where the display cannot tell it (Wayland, the offscreen platform, or an
    // X server without that indicator).
    std::optional<bool> capsLock, numLock, scrollLock;
};

LockKeyStates ReadLockKeyStates();
