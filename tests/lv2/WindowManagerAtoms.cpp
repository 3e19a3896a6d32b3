#include "WindowManagerAtoms.h"

#include <X11/Xlib.h>

#include <initializer_list>

// JUCE looks these window-manager atoms up without creating them; an X server without a window
// manager (xvfb-run) lacks them, and JUCE's first window would then fail. They are interned on a
// connection that stays open until the test ends, so the server keeps them.
void* internWindowManagerAtoms()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return nullptr;
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                              "_NET_WM_STATE_FULLSCREEN", "_NET_WM_MOVERESIZE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA" })
        XInternAtom (display, name, False);
    XSync (display, False);
    return display;
}

void closeDisplay (void* display)
{
    XCloseDisplay (static_cast<Display*> (display));
}
