// The editor as a Linux DAW shows it: the controller's view embedded in an X window of the host's,
// driven by the host's run loop, resized through the view, on a virtual X server of its own.

#include "VstHost.h"

#include <pluginterfaces/gui/iplugview.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
            execlp ("Xvfb", "Xvfb", name.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1800x1400x24", "-nolisten",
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

// What must be on screen at scale s: header and bottom strip in their colour, the title, the
// brushed panel, dark knob bodies where the knobs stand, light keys.
void expectThePanel (const Screenshot& shot, double s)
{
    const auto at = [s] (double v) { return (int) (v * s); };
    const int header = 0x191c1f;

    EXPECT_TRUE (near (shot.at (at (10), at (5)), header)) << "header strip";
    EXPECT_TRUE (near (shot.at (at (10), at (790)), header)) << "bottom strip";
    EXPECT_GT (shot.count (at (20), at (9), at (165), at (42), [] (Rgb c) { return c.luma() > 180; }), at (300))
        << "the title in silver";

    // A patch of bare panel between the octave ring and the edge: brushed metal, light and grey.
    const int panelLight = shot.count (at (40), at (130), at (60), at (60), [] (Rgb c)
                                       { return c.luma() > 140 && std::abs (c.r - c.b) < 30; });
    EXPECT_GT (panelLight, at (60) * at (60) * 9 / 10) << "the panel artwork";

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
        EXPECT_GT (dark, area / 16) << k.name << ": the knob's dark body";
        EXPECT_GT (light, area / 8) << k.name << ": its silver face";
    }

    EXPECT_GT (shot.count (at (40), at (785), at (900), 1, [] (Rgb c) { return near (c, 0xcdd1d3, 6); }), at (500))
        << "white keys of the on-screen keyboard";
}
} // namespace

TEST (EditorView, ShowsThePanelInAHostWindowAndResizesThroughTheView)
{
    XSetErrorHandler (countXError);
    ::Display* display = XOpenDisplay (nullptr);
    ASSERT_NE (display, nullptr) << "no X server";

    host::Instance instance;
    ASSERT_NE (instance.controller, nullptr);
    auto view = owned (instance.controller->createView (Vst::ViewType::kEditor));
    ASSERT_NE (view, nullptr);
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ (view->isPlatformTypeSupported (kPlatformTypeHWND), kResultFalse);

    const ::Window window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1024, 800, 0, 0, 0);
    XMapWindow (display, window);
    XSync (display, False);

    auto frame = owned (new HostFrame (display, window));
    ASSERT_EQ (view->setFrame (frame), kResultTrue);
    ASSERT_EQ (view->attached (reinterpret_cast<void*> (window), kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_GT (frame->handlerCount(), 0u) << "the plug-in serves its X connection through the host's run loop";
    EXPECT_EQ (view->canResize(), kResultTrue);

    ViewRect size;
    ASSERT_EQ (view->getSize (&size), kResultTrue);
    EXPECT_EQ (size.getWidth(), 1024);
    EXPECT_EQ (size.getHeight(), 800);

    frame->pump (std::chrono::milliseconds (1500));
    const Screenshot atDefault (display, window, 1024, 800);
    ASSERT_TRUE (atDefault.valid());
    atDefault.save ("view-1024");
    expectThePanel (atDefault, 1.0);

    // The pointer moves onto the Volume Decay knob: its ring appears and the read-out follows.
    const int ringX = (int) (668.7867 + 29.9146 + 2), ringY = (int) (398.8026 + 64);
    XWarpPointer (display, None, window, 0, 0, 0, 0, 669, 463);
    XSync (display, False);
    frame->pump (std::chrono::milliseconds (800));
    const Screenshot hovered (display, window, 1024, 800);
    ASSERT_TRUE (hovered.valid());
    hovered.save ("view-1024-hover-volume-decay");
    EXPECT_GT (hovered.at (ringX, ringY).luma(), atDefault.at (ringX, ringY).luma() + 20) << "the hover ring";
    int changed = 0;
    for (int y = 709; y < 739; ++y)
        for (int x = 20; x < 420; ++x)
            changed += hovered.at (x, y).luma() != atDefault.at (x, y).luma() ? 1 : 0;
    EXPECT_GT (changed, 100) << "the read-out names the hovered knob";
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
    frame->pump (std::chrono::milliseconds (1000));
    ASSERT_EQ (view->getSize (&size), kResultTrue);
    EXPECT_EQ (size.getWidth(), 1536);
    EXPECT_EQ (size.getHeight(), 1200);

    const Screenshot atLargest (display, window, 1536, 1200);
    ASSERT_TRUE (atLargest.valid());
    atLargest.save ("view-1536");
    expectThePanel (atLargest, 1.5);

    EXPECT_EQ (view->removed(), kResultTrue);
    view->setFrame (nullptr);
    view = nullptr;
    XDestroyWindow (display, window);
    XCloseDisplay (display);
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
