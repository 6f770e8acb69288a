#include "LockKeyStates.h"

#include <QGuiApplication>

#if defined(TESSAN_HAVE_XKB) && QT_CONFIG(xcb)
// After Qt: the X11 headers define macros (None, Bool, KeyPress) that Qt's names would meet.
#include <X11/XKBlib.h>

namespace {

// The keyboard extension's indicator, found by its standard name.
std::optional<bool> indicator(Display* display, const char* name) {
    const Atom atom = XInternAtom(display, name, True);
    if (atom == 0) return std::nullopt;
    Bool on = False;
    if (!XkbGetNamedIndicator(display, atom, nullptr, &on, nullptr, nullptr)) return std::nullopt;
    return on != False;
}

} // namespace

LockKeyStates ReadLockKeyStates() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    if (!display) return {};
    return {indicator(display, "Caps Lock"), indicator(display, "Num Lock"),
            indicator(display, "Scroll Lock")};
}

#else

LockKeyStates ReadLockKeyStates() {
    return {};
}

#endif
