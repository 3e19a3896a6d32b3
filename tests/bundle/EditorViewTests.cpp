// The editor as a Linux DAW shows it: the controller's view embedded in an X window of the host's,
// driven by the host's run loop, resized through the view, on a virtual X server of its own.

#include "VstHost.h"

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

using namespace Steinberg;

namespace
{
// An Xvfb started for this program and stopped at its end; DISPLAY names it meanwhile. It keeps
// clear of the low display numbers, which programs without DISPLAY (JUCE's default is :0) and
// desktops take.
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        for (int number = 100 + (int) (getpid() % 100); number < 400 && pid <= 0; number += 7)
            if (access (("/tmp/.X" + std::to_string (number) + "-lock").c_str(), F_OK) != 0)
                start (number);
    }

    ~VirtualDisplay()
    {
        if (pid <= 0)
            return;
        kill (pid, SIGTERM);
        waitpid (pid, nullptr, 0);
    }

private:
    void start (int number)
    {
        int ready[2];
        if (pipe (ready) != 0)
            return;

        const auto name = ":" + std::to_string (number);
        const pid_t child = fork();
        if (child == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM); // gone with the tests, however they end
            close (ready[0]);
            const int quiet = open ("/dev/null", O_WRONLY);
            dup2 (quiet, STDOUT_FILENO);
            dup2 (quiet, STDERR_FILENO);
            const auto fd = std::to_string (ready[1]);
            execlp ("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "2400x1800x24", "-nolisten",
                    "tcp", (char*) nullptr);
            _exit (127);
        }
        close (ready[1]);

        // Xvfb writes its display number once it accepts connections, and nothing if it fails.
        std::string written;
        char c;
        while (read (ready[0], &c, 1) == 1 && c != '\n')
            written += c;
        close (ready[0]);
        const bool started = ! written.empty();

        if (started)
        {
            pid = child;
            setenv ("DISPLAY", name.c_str(), 1);
        }
        else if (child > 0)
        {
            waitpid (child, nullptr, 0);
        }
    }

    pid_t pid = -1;
};

// The host side of a view: the frame it asks for resizing, and the run loop that serves the
// plug-in's file descriptors and timers on the host's UI thread (here, the test's thread).
class HostFrame final : public U::Implements<U::Directly<IPlugFrame, Linux::IRunLoop>>
{
public:
    HostFrame (::Display* d, ::Window w) : display (d), window (w) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        ++resizeRequests;

        // Like several DAWs, it calls onSize only when its window's size changes.
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.width == newSize->getWidth()
            && attributes.height == newSize->getHeight())
            return kResultTrue;

        XResizeWindow (display, window, (unsigned) newSize->getWidth(), (unsigned) newSize->getHeight());
        XSync (display, False);
        return view->onSize (newSize);
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        handlers.push_back ({ handler, fd });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (auto& h) { return h.handler == handler; }),
                        handlers.end());
        return kResultTrue;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;
        timers.push_back ({ handler, std::chrono::milliseconds (milliseconds), Clock::now() });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (auto& t) { return t.handler == handler; }),
                      timers.end());
        return kResultTrue;
    }

    // Serves the plug-in's descriptors and timers for a while, as a host's idle loop does.
    void pump (std::chrono::milliseconds duration)
    {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end)
        {
            XSync (display, False);
            std::vector<pollfd> fds;
            for (auto& h : handlers)
                fds.push_back ({ h.fd, POLLIN, 0 });
            poll (fds.data(), fds.size(), 5);

            // Copies: a handler may register or unregister others while it runs.
            const auto ready = handlers;
            for (size_t i = 0; i < fds.size() && i < ready.size(); ++i)
                if ((fds[i].revents & (POLLIN | POLLHUP)) != 0)
                    ready[i].handler->onFDIsSet (ready[i].fd);

            const auto now = Clock::now();
            const auto due = timers;
            for (auto& t : due)
                if (now - t.last >= t.interval)
                {
                    t.handler->onTimer();
                    for (auto& mine : timers)
                        if (mine.handler == t.handler)
                            mine.last = now;
                }
        }
    }

    // Serves the plug-in until done() holds, or for at most the deadline; whether it held. The
    // deadline is generous: under the sanitizers and a parallel test run everything is slower.
    bool pumpUntil (const std::function<bool()>& done, std::chrono::seconds deadline = std::chrono::seconds (60))
    {
        const auto end = Clock::now() + deadline;
        while (! done())
        {
            if (Clock::now() > end)
                return false;
            pump (std::chrono::milliseconds (20));
        }
        return true;
    }

    int resizeRequests = 0;
    size_t handlerCount() const { return handlers.size(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Handler
    {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point last;
    };

    ::Display* display;
    ::Window window;
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

struct Rgb
{
    int r, g, b;
    int luma() const { return (r * 3 + g * 6 + b) / 10; }
};

// What the screen shows in the host's window, children included.
class Screenshot
{
public:
    Screenshot (::Display* display, ::Window window, int w, int h) : width (w), height (h)
    {
        if (auto* image = XGetImage (display, window, 0, 0, (unsigned) w, (unsigned) h, AllPlanes, ZPixmap))
        {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    pixels.push_back ((unsigned) XGetPixel (image, x, y));
            XDestroyImage (image);
        }
    }

    bool valid() const { return ! pixels.empty(); }

    Rgb at (int x, int y) const
    {
        const auto p = pixels[(size_t) (y * width + x)];
        return { (int) (p >> 16) & 0xff, (int) (p >> 8) & 0xff, (int) p & 0xff };
    }

    // Pixels in the rectangle for which the test holds.
    template <typename Test>
    int count (int x, int y, int w, int h, Test&& test) const
    {
        int n = 0;
        for (int j = y; j < y + h; ++j)
            for (int i = x; i < x + w; ++i)
                n += test (at (i, j)) ? 1 : 0;
        return n;
    }

    // Written as NAME.png when ONDREL_SNAPSHOT_DIR is set, for a person to look at.
    void save (const std::string& name) const
    {
        const char* folder = std::getenv ("ONDREL_SNAPSHOT_DIR");
        if (folder == nullptr || *folder == 0 || ! valid())
            return;
        const auto path = std::string (folder) + "/" + name + ".png";
        FILE* file = std::fopen (path.c_str(), "wb");
        if (file == nullptr)
            return;
        auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        auto* info = png_create_info_struct (png);
        png_init_io (png, file);
        png_set_IHDR (png, info, (png_uint_32) width, (png_uint_32) height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                      PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info (png, info);
        std::vector<png_byte> row ((size_t) width * 3);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                const auto c = at (x, y);
                row[(size_t) x * 3] = (png_byte) c.r;
                row[(size_t) x * 3 + 1] = (png_byte) c.g;
                row[(size_t) x * 3 + 2] = (png_byte) c.b;
            }
            png_write_row (png, row.data());
        }
        png_write_end (png, nullptr);
        png_destroy_write_struct (&png, &info);
        std::fclose (file);
    }

    int width, height;

private:
    std::vector<unsigned> pixels;
};

// Like a DAW's toolkit, the host reports X errors instead of letting Xlib end the process: JUCE
// asks for window-manager atoms that a bare X server does not have.
int xErrors = 0;
int countXError (::Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

bool near (Rgb c, int rgb, int tolerance = 2)
{
    return std::abs (c.r - ((rgb >> 16) & 0xff)) <= tolerance && std::abs (c.g - ((rgb >> 8) & 0xff)) <= tolerance
           && std::abs (c.b - (rgb & 0xff)) <= tolerance;
}

// What must be on screen at scale s, as the list of what is missing: header and bottom strip in
// their colour, the title, the brushed panel, dark knob bodies where the knobs stand, light keys.
std::vector<std::string> panelFaults (const Screenshot& shot, double s)
{
    if (! shot.valid())
        return { "no picture of the window" };

    std::vector<std::string> faults;
    const auto check = [&faults] (bool ok, const std::string& what)
    {
        if (! ok)
            faults.push_back (what);
    };
    const auto at = [s] (double v) { return (int) (v * s); };
    const int header = 0x191c1f;

    check (near (shot.at (at (10), at (5)), header), "header strip");
    check (near (shot.at (at (10), at (790)), header), "bottom strip");
    check (shot.count (at (20), at (9), at (165), at (42), [] (Rgb c) { return c.luma() > 180; }) > at (300),
           "the title in silver");

    // A patch of bare panel between the octave ring and the edge: brushed metal, light and grey.
    const int panelLight = shot.count (at (40), at (130), at (60), at (60), [] (Rgb c)
                                       { return c.luma() > 140 && std::abs (c.r - c.b) < 30; });
    check (panelLight > at (60) * at (60) * 9 / 10, "the panel artwork");

    struct Knob
    {
        const char* name;
        double x, y, w, h;
    };
    const Knob knobs[] = { { "Glide", 119, 473, 92, 89 }, { "Cutoff", 429, 173, 129, 124 }, { "Resonance", 429, 447, 129, 124 },
                           { "Overdrive", 854, 335, 92, 89 } };
    for (const auto& k : knobs)
    {
        const int area = at (k.w) * at (k.h);
        const int dark = shot.count (at (k.x), at (k.y), at (k.w), at (k.h), [] (Rgb c) { return c.luma() < 50; });
        const int light = shot.count (at (k.x), at (k.y), at (k.w), at (k.h), [] (Rgb c) { return c.luma() > 150; });
        check (dark > area / 16, std::string (k.name) + ": the knob's dark body");
        check (light > area / 8, std::string (k.name) + ": its silver face");
    }

    check (shot.count (at (40), at (785), at (900), 1, [] (Rgb c) { return near (c, 0xcdd1d3, 6); }) > at (500),
           "white keys of the on-screen keyboard");
    return faults;
}

using Faults = std::vector<std::string>;

// Serves the plug-in until the host's window shows the whole panel at scale s (the first paints
// may come before the artwork and the knob atlas are ready), then returns that picture.
Screenshot waitForThePanel (HostFrame& frame, ::Display* display, ::Window window, double s)
{
    const int w = (int) (1024 * s), h = (int) (800 * s);
    frame.pumpUntil ([&] { return panelFaults (Screenshot (display, window, w, h), s).empty(); });
    return Screenshot (display, window, w, h);
}

// The size of the plug-in's own X window inside the host's (0 x 0 before it has one).
std::pair<int, int> embeddedWindowSize (::Display* display, ::Window host)
{
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::pair<int, int> size { 0, 0 };
    if (XQueryTree (display, host, &root, &parent, &children, &count) != 0 && count > 0)
    {
        XWindowAttributes attributes;
        if (XGetWindowAttributes (display, children[0], &attributes) != 0)
            size = { attributes.width, attributes.height };
    }
    if (children != nullptr)
        XFree (children);
    return size;
}

// The plug-in's view embedded in a top-level X window of the host's, from attached() to removed().
struct EmbeddedView
{
    // Before it is attached, the host may tell the view its display's scale factor, as a DAW on a
    // high-density display does; the window is then made as large as the view asks.
    explicit EmbeddedView (float contentScale = 0.0f)
    {
        XSetErrorHandler (countXError);
        display = XOpenDisplay (nullptr);
        if (display == nullptr || instance.controller == nullptr)
            return;
        view = owned (instance.controller->createView (Vst::ViewType::kEditor));
        if (view == nullptr)
            return;

        if (contentScale > 0.0f)
            if (FUnknownPtr<IPlugViewContentScaleSupport> scaling (view.get()); scaling != nullptr)
                scaled = scaling->setContentScaleFactor (contentScale) == kResultTrue;

        ViewRect size;
        view->getSize (&size);
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, (unsigned) size.getWidth(),
                                      (unsigned) size.getHeight(), 0, 0, 0);
        XStoreName (display, window, "Host");
        XMapWindow (display, window);
        XSync (display, False);
        frame = owned (new HostFrame (display, window));
    }

    bool attach()
    {
        return view->setFrame (frame) == kResultTrue
               && view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID) == kResultTrue;
    }

    ~EmbeddedView()
    {
        if (view != nullptr)
        {
            EXPECT_EQ (view->removed(), kResultTrue);
            view->setFrame (nullptr);
            view = nullptr;
        }
        if (window != 0)
            XDestroyWindow (display, window);
        if (display != nullptr)
            XCloseDisplay (display);
    }

    ::Display* display = nullptr;
    host::Instance instance;
    IPtr<IPlugView> view;
    ::Window window = 0;
    IPtr<HostFrame> frame;
    bool scaled = false;
};

// A window manager (openbox) on the test's display for the life of the object, as under a desktop:
// it reparents and decorates the host's window and moves the input focus on clicks.
class WindowManager
{
public:
    WindowManager() : display (XOpenDisplay (nullptr))
    {
        if (display == nullptr)
            return;
        pid = fork();
        if (pid == 0)
        {
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            const int quiet = open ("/dev/null", O_WRONLY);
            dup2 (quiet, STDOUT_FILENO);
            dup2 (quiet, STDERR_FILENO);
            execlp ("openbox", "openbox", "--sm-disable", (char*) nullptr);
            _exit (127);
        }

        // Running once it has announced itself on the root window.
        const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
        while (pid > 0 && ! announced (check) && std::chrono::steady_clock::now() < end)
            if (waitpid (pid, nullptr, WNOHANG) == pid)
                pid = -1;
            else
                poll (nullptr, 0, 20);
        running = pid > 0 && announced (check);
    }

    ~WindowManager()
    {
        if (pid > 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
        if (display != nullptr)
            XCloseDisplay (display);
    }

    WindowManager (const WindowManager&) = delete;
    WindowManager& operator= (const WindowManager&) = delete;

    bool running = false;

private:
    bool announced (Atom check) const
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        const bool found = XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, XA_WINDOW, &type,
                                               &format, &items, &after, &data) == Success
                           && items == 1;
        if (data != nullptr)
            XFree (data);
        return found;
    }

    ::Display* display;
    pid_t pid = -1;
};

// Pointer moves and clicks (or a press, a vertical drag and a release) at a point of the host's
// window, through the X server as a player makes them, so the window manager sees them too. Each
// step waits until the server has moved the pointer: a window manager freezes the pointer while it
// looks at a press, and a drag made of moves queued behind that freeze is not a drag.
class Pointer
{
public:
    Pointer (::Display* d, ::Window w, HostFrame& f) : display (d), window (w), frame (f) {}

    bool moveTo (int x, int y)
    {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent (display, -1, rootX, rootY, CurrentTime);
        XSync (display, False);
        return frame.pumpUntil ([&] { return at() == std::pair { rootX, rootY }; });
    }

    void click (int x, int y, int dragUp = 0)
    {
        moveTo (x, y);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        for (int step = 1; step <= dragUp; ++step)
            moveTo (x, y - step);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XSync (display, False);
    }

private:
    std::pair<int, int> at() const
    {
        ::Window root = 0, child = 0;
        int rootX = 0, rootY = 0, x = 0, y = 0;
        unsigned mask = 0;
        XQueryPointer (display, window, &root, &child, &rootX, &rootY, &x, &y, &mask);
        return { rootX, rootY };
    }

    ::Display* display;
    ::Window window;
    HostFrame& frame;
};
} // namespace

TEST (EditorView, ShowsThePanelInAHostWindowAndResizesThroughTheView)
{
    EmbeddedView embedded;
    ASSERT_NE (embedded.display, nullptr) << "no X server";
    ASSERT_NE (embedded.view, nullptr);
    auto& view = embedded.view;
    auto* display = embedded.display;
    const auto window = embedded.window;
    auto& frame = embedded.frame;

    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeHWND), kResultFalse);
    ASSERT_TRUE (embedded.attach());
    EXPECT_GT (frame->handlerCount(), 0u) << "the plug-in serves its X connection through the host's run loop";
    EXPECT_EQ (view->canResize(), kResultTrue);

    ViewRect size;
    ASSERT_EQ (view->getSize (&size), kResultTrue);
    EXPECT_EQ (size.getWidth(), 1024);
    EXPECT_EQ (size.getHeight(), 800);

    const auto atDefault = waitForThePanel (*frame, display, window, 1.0);
    ASSERT_TRUE (atDefault.valid());
    atDefault.save ("view-1024");
    EXPECT_EQ (panelFaults (atDefault, 1.0), Faults {});

    // The pointer moves onto the Volume Decay knob: its ring appears and the read-out follows.
    const int ringX = (int) (668.7867 + 29.9146 + 2), ringY = (int) (398.8026 + 64);
    const auto readOutChanges = [&atDefault] (const Screenshot& shot)
    {
        int changed = 0;
        for (int y = 709; y < 739; ++y)
            for (int x = 20; x < 420; ++x)
                changed += shot.at (x, y).luma() != atDefault.at (x, y).luma() ? 1 : 0;
        return changed;
    };
    XWarpPointer (display, None, window, 0, 0, 0, 0, 669, 463);
    XSync (display, False);
    frame->pumpUntil ([&]
    {
        const Screenshot shot (display, window, 1024, 800);
        return shot.valid() && shot.at (ringX, ringY).luma() > atDefault.at (ringX, ringY).luma() + 20
               && readOutChanges (shot) > 100;
    });
    const Screenshot hovered (display, window, 1024, 800);
    ASSERT_TRUE (hovered.valid());
    hovered.save ("view-1024-hover-volume-decay");
    EXPECT_GT (hovered.at (ringX, ringY).luma(), atDefault.at (ringX, ringY).luma() + 20) << "the hover ring";
    EXPECT_GT (readOutChanges (hovered), 100) << "the read-out names the hovered knob";
    XWarpPointer (display, None, window, 0, 0, 0, 0, 5, 5);

    struct Case
    {
        int askedWidth, askedHeight;
    };
    const Case cases[] = { { 2000, 1000 }, { 500, 500 }, { 1280, 700 }, { 1000, 1100 }, { 1536, 1200 } };
    for (const auto& c : cases)
    {
        ViewRect r (0, 0, c.askedWidth, c.askedHeight);
        EXPECT_EQ (view->checkSizeConstraint (&r), kResultTrue);
        const auto w = r.getWidth(), h = r.getHeight();
        const auto asked = std::to_string (c.askedWidth) + " x " + std::to_string (c.askedHeight);
        EXPECT_GE (w, 896) << asked;
        EXPECT_LE (w, 1536) << asked;
        EXPECT_GE (h, 700) << asked;
        EXPECT_LE (h, 1200) << asked;
        EXPECT_NEAR ((double) w / h, 1.28, 1.28 / h + 1.0 / h) << asked << " gave " << w << " x " << h;
    }

    ViewRect large (0, 0, 1536, 1200);
    ASSERT_EQ (view->checkSizeConstraint (&large), kResultTrue);
    XResizeWindow (display, window, (unsigned) large.getWidth(), (unsigned) large.getHeight());
    XSync (display, False);
    ASSERT_EQ (view->onSize (&large), kResultTrue);
    ASSERT_EQ (view->getSize (&size), kResultTrue);
    EXPECT_EQ (size.getWidth(), 1536);
    EXPECT_EQ (size.getHeight(), 1200);

    const auto atLargest = waitForThePanel (*frame, display, window, 1.5);
    ASSERT_TRUE (atLargest.valid());
    atLargest.save ("view-1536");
    EXPECT_EQ (panelFaults (atLargest, 1.5), Faults {});
}

// A host on a high-density display sets the scale before attaching the view: the plug-in's window
// must take the size the view reports, not stay at the unscaled size in a corner of the host's.
TEST (EditorView, OpensAtTheHostsContentScale)
{
    EmbeddedView embedded (2.0f);
    ASSERT_NE (embedded.display, nullptr) << "no X server";
    ASSERT_NE (embedded.view, nullptr);
    ASSERT_TRUE (embedded.scaled) << "the view takes a content scale factor";

    ViewRect size;
    ASSERT_EQ (embedded.view->getSize (&size), kResultTrue);
    EXPECT_EQ (size.getWidth(), 2048);
    EXPECT_EQ (size.getHeight(), 1600);
    ASSERT_TRUE (embedded.attach());

    const std::pair<int, int> hostSize { 2048, 1600 };
    embedded.frame->pumpUntil ([&] { return embeddedWindowSize (embedded.display, embedded.window) == hostSize; });
    const auto [w, h] = embeddedWindowSize (embedded.display, embedded.window);
    EXPECT_EQ (w, 2048) << "the plug-in's window covers the host's";
    EXPECT_EQ (h, 1600) << "the plug-in's window covers the host's";

    const auto shot = waitForThePanel (*embedded.frame, embedded.display, embedded.window, 2.0);
    shot.save ("view-scale-2");
    EXPECT_EQ (panelFaults (shot, 2.0), Faults {});
}

// A host whose window moves to a display of another density tells the open view its new scale:
// the editor grows with it, asks the host for the larger window and fills it.
TEST (EditorView, FollowsAContentScaleChangeAfterItOpened)
{
    EmbeddedView embedded;
    ASSERT_NE (embedded.display, nullptr) << "no X server";
    ASSERT_NE (embedded.view, nullptr);
    ASSERT_TRUE (embedded.attach());
    EXPECT_EQ (panelFaults (waitForThePanel (*embedded.frame, embedded.display, embedded.window, 1.0), 1.0), Faults {});

    FUnknownPtr<IPlugViewContentScaleSupport> scaling (embedded.view.get());
    ASSERT_NE (scaling, nullptr);
    ASSERT_EQ (scaling->setContentScaleFactor (1.5f), kResultTrue);
    const std::pair<int, int> larger { 1536, 1200 };
    EXPECT_TRUE (embedded.frame->pumpUntil ([&] { return embeddedWindowSize (embedded.display, embedded.window) == larger; }))
        << "the plug-in's window did not grow to 1536 x 1200";
    EXPECT_GT (embedded.frame->resizeRequests, 0) << "the view asked the host for room";
    ViewRect size;
    ASSERT_EQ (embedded.view->getSize (&size), kResultTrue);
    EXPECT_EQ (size.getWidth(), 1536);
    EXPECT_EQ (size.getHeight(), 1200);

    const auto shot = waitForThePanel (*embedded.frame, embedded.display, embedded.window, 1.5);
    shot.save ("view-scale-1.5-after-opening");
    EXPECT_EQ (panelFaults (shot, 1.5), Faults {});
}

// Under a window manager, clicks on the editor leave the X input focus, and so the keyboard and
// its shortcuts, with the host's window.
TEST (EditorView, ClicksLeaveTheKeyboardWithTheHost)
{
    const WindowManager manager;
    ASSERT_TRUE (manager.running) << "openbox did not start";

    EmbeddedView embedded;
    ASSERT_NE (embedded.display, nullptr) << "no X server";
    ASSERT_NE (embedded.view, nullptr);
    auto* display = embedded.display;
    const auto window = embedded.window;
    auto& frame = embedded.frame;

    // The host's window is managed and holds the focus, as when the player works in the host.
    const auto focus = [display]
    {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus (display, &focused, &revert);
        return focused;
    };
    const auto viewable = [display, window]
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    };
    ASSERT_TRUE (frame->pumpUntil (viewable));
    XSetInputFocus (display, window, RevertToParent, CurrentTime);
    ASSERT_TRUE (frame->pumpUntil ([&] { return focus() == window; }));

    ASSERT_TRUE (embedded.attach());
    const auto shown = waitForThePanel (*frame, display, window, 1.0);
    EXPECT_EQ (panelFaults (shown, 1.0), Faults {});

    // The pointer moves onto the Volume Decay knob and its ring appears: the editor is answering
    // the pointer (under the window manager too) before the clicks.
    const int ringX = (int) (668.7867 + 29.9146 + 2), ringY = (int) (398.8026 + 64);
    Pointer pointer (display, window, *frame);
    pointer.moveTo (669, 463);
    EXPECT_TRUE (frame->pumpUntil ([&]
    {
        const Screenshot shot (display, window, 1024, 800);
        return shot.valid() && shot.at (ringX, ringY).luma() > shown.at (ringX, ringY).luma() + 20;
    })) << "the hover ring";

    // The bare panel, the header, the on-screen keyboard, then the Cutoff knob dragged upwards:
    // its edit reaches the host only after the plug-in has handled every click before it.
    pointer.click (60, 150);
    pointer.click (100, 30);
    pointer.click (300, 780);
    pointer.click (494, 235, 40);
    EXPECT_TRUE (frame->pumpUntil ([&] { return ! embedded.instance.handler.edits().empty(); })) << "the knob moved";
    frame->pump (std::chrono::milliseconds (200));
    EXPECT_EQ (focus(), window) << "the host's window keeps the input focus";

    // The octave ring's 8' sector and the ">" button, each seen to act by the edit it reports, the
    // program box and the panic button: none of them takes the focus either.
    const struct
    {
        const char* what;
        int x, y;
        bool edits;
    } clicks[] = { { "the 8' sector", 169, 309, true }, { "the next-program button", 661, 32, true },
                   { "the program box", 450, 32, false }, { "the panic button", 968, 32, false } };
    for (const auto& c : clicks)
    {
        const auto before = embedded.instance.handler.edits().size();
        pointer.click (c.x, c.y);
        if (c.edits)
        {
            EXPECT_TRUE (frame->pumpUntil ([&] { return embedded.instance.handler.edits().size() > before; })) << c.what << " reported no edit";
        }
        frame->pump (std::chrono::milliseconds (300));
        EXPECT_EQ (focus(), window) << "the host's window keeps the input focus after a click on " << c.what;
    }
    Screenshot (display, window, 1024, 800).save ("view-after-clicks");
}

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    if (testing::GTEST_FLAG (list_tests))
        return RUN_ALL_TESTS();

    // A DAW's own toolkit keeps fontconfig loaded for its whole life. Here the bundle is its only
    // user, and unloading the bundle would unload fontconfig with its caches still allocated, which
    // the leak checker then reports from an unknown module.
    dlopen ("libfontconfig.so.1", RTLD_NOW | RTLD_NODELETE);

    const VirtualDisplay display;
    return RUN_ALL_TESTS();
}
