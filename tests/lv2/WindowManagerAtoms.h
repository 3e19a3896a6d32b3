#pragma once

// Kept apart from the test, which includes JUCE: Xlib's macros would clash with JUCE's names.

// Interns the window-manager atoms JUCE expects on a connection that stays open; null without a display.
void* internWindowManagerAtoms();
void closeDisplay (void* display);
