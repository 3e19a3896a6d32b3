#pragma once

// Kept apart from the probe, which includes JUCE: Xlib's macros would clash with JUCE's names.

// The colour of a window's pixel as 0xrrggbb, as its innermost child there shows it, or -1.
long pixelOf (void* display, unsigned long window, int x, int y);
