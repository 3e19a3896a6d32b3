#include "Pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

long pixelOf (void* display, unsigned long window, int x, int y)
{
    auto* d = static_cast<Display*> (display);
    // Read from the innermost window at the point: a plug-in paints into a child window of its
    // own, whose depth may differ from its parent's.
    for (;;)
    {
        Window child = 0;
        int childX = 0, childY = 0;
        if (! XTranslateCoordinates (d, window, window, x, y, &childX, &childY, &child) || child == 0)
            break;
        XTranslateCoordinates (d, window, child, x, y, &childX, &childY, &child);
        window = child;
        x = childX;
        y = childY;
    }
    auto* image = XGetImage (d, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return -1;
    const auto pixel = static_cast<long> (XGetPixel (image, 0, 0) & 0xffffff);
    XDestroyImage (image);
    return pixel;
}
