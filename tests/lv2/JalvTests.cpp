// The LV2 editor in jalv.gtk3, the host players try first, on a laptop-sized screen (1366 x 768)
// under a window manager, as a player uses it: the window fits and can shrink to the editor's
// smallest size, the program box opens its menu and a click in it chooses a program whose values
// reach the host's control ports, a knob shows its tooltip, and the host keeps the keyboard.
// Its own Xvfb, openbox and JACK server (dummy driver); no JUCE here: Xlib's macros clash with it.

// Before Xlib, whose None and Bool macros clash with GoogleTest's names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
namespace fs = std::filesystem;

constexpr int screenWidth = 1366, screenHeight = 768;

// A program running for the life of the object, gone with the tests however they end.
class Program
{
public:
    Program (std::vector<std::string> arguments, const std::map<std::string, std::string>& environment = {})
    {
        pid = fork();
        if (pid != 0)
            return;
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        const int quiet = open ("/dev/null", O_WRONLY);
        dup2 (quiet, STDOUT_FILENO);
        dup2 (quiet, STDERR_FILENO);
        for (const auto& [name, value] : environment)
            setenv (name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back (argument.data());
        argv.push_back (nullptr);
        execvp (argv[0], argv.data());
        _exit (127);
    }

    ~Program()
    {
        if (pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    Program (const Program&) = delete;
    Program& operator= (const Program&) = delete;

    bool running() const { return pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0; }

    pid_t pid = -1;
};

// Waits until condition holds, at most seconds.
bool waitFor (const std::function<bool()>& condition, double seconds = 60.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return true;
}

// An Xvfb of the laptop's size on a display number of its own (clear of the low numbers desktops
// take), started with -displayfd so that it is known to accept connections.
std::string startDisplay (std::unique_ptr<Program>& server)
{
    for (int number = 140 + (int) (getpid() % 100); number < 440; number += 7)
    {
        if (access (("/tmp/.X" + std::to_string (number) + "-lock").c_str(), F_OK) == 0)
            continue;
        int ready[2];
        if (pipe (ready) != 0)
            return {};
        const auto name = ":" + std::to_string (number);
        server = std::make_unique<Program> (std::vector<std::string> { "Xvfb", name, "-displayfd", std::to_string (ready[1]), "-screen", "0",
                                                                        std::to_string (screenWidth) + "x" + std::to_string (screenHeight) + "x24",
                                                                        "-nolisten", "tcp" });
        close (ready[1]);
        std::string written;
        char c;
        while (read (ready[0], &c, 1) == 1 && c != '\n')
            written += c;
        close (ready[0]);
        if (! written.empty())
            return name;
    }
    return {};
}

std::string text (const fs::path& file)
{
    std::ifstream in (file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The port values (lv2:symbol and pset:value pairs) in a stretch of Turtle.
std::map<std::string, float> portValues (const std::string& turtle)
{
    std::map<std::string, float> values;
    const std::regex pair (R"re(lv2:symbol\s+"(\w+)"\s*;\s*pset:value\s+([-0-9.eE+]+))re");
    for (auto it = std::sregex_iterator (turtle.begin(), turtle.end(), pair); it != std::sregex_iterator(); ++it)
        values[(*it)[1]] = std::stof ((*it)[2]);
    return values;
}

struct Geometry
{
    int x = 0, y = 0, width = 0, height = 0;
};

class Jalv : public testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories (home);
        const auto name = startDisplay (xvfb);
        ASSERT_FALSE (name.empty()) << "Xvfb did not start";
        display = XOpenDisplay (name.c_str());
        ASSERT_NE (display, nullptr);
        root = DefaultRootWindow (display);

        manager = std::make_unique<Program> (std::vector<std::string> { "openbox", "--sm-disable" }, std::map<std::string, std::string> { { "DISPLAY", name } });
        const auto check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE (waitFor ([&] { return property (root, check).size() == 1; })) << "openbox did not start";

        const auto server = "ondrel-jalv-" + std::to_string (getpid());
        jack = std::make_unique<Program> (std::vector<std::string> { "jackd", "--no-realtime", "-n", server, "-d", "dummy", "-r", "48000", "-p", "512" });
        Program wait ({ "jack_wait", "-w", "-s", server, "-t", "30" });
        int status = 0;
        waitpid (wait.pid, &status, 0);
        wait.pid = -1;
        ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the JACK server did not start";

        host = std::make_unique<Program> (std::vector<std::string> { "jalv.gtk3", "urn:brindlewerk:ondrel" },
                                          std::map<std::string, std::string> { { "DISPLAY", name },
                                                                               { "JACK_DEFAULT_SERVER", server },
                                                                               { "JACK_NO_START_SERVER", "1" },
                                                                               { "LV2_PATH", fs::path (ONDREL_LV2_BUNDLE).parent_path().string() + ":/usr/lib/lv2" },
                                                                               { "HOME", home.string() },
                                                                               { "XDG_CONFIG_HOME", (home / ".config").string() },
                                                                               { "NO_AT_BRIDGE", "1" } });
        ASSERT_TRUE (waitFor ([&] { return (window = findClient ("Ondrel")) != 0; })) << "jalv's window did not open";
        // The editor's window inside it, once it has its size.
        ASSERT_TRUE (waitFor ([&] { return (editor = findEditor (window)) != 0; })) << "no editor in jalv's window";
    }

    void TearDown() override
    {
        host.reset();
        jack.reset();
        manager.reset();
        if (display != nullptr)
            XCloseDisplay (display);
        xvfb.reset();
        fs::remove_all (home);
    }

    std::vector<unsigned long> property (::Window w, Atom name, Atom type = AnyPropertyType)
    {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::vector<unsigned long> result;
        if (XGetWindowProperty (display, w, name, 0, 1024, False, type, &actual, &format, &count, &remaining, &data) == Success && data != nullptr)
        {
            if (format == 32)
                result.assign (reinterpret_cast<unsigned long*> (data), reinterpret_cast<unsigned long*> (data) + count);
            XFree (data);
        }
        return result;
    }

    // WM_NAME as it is stored (JUCE stores UTF-8, which XFetchName does not return).
    std::string windowName (::Window w)
    {
        XTextProperty name {};
        std::string result;
        if (XGetWMName (display, w, &name) != 0 && name.value != nullptr)
        {
            result.assign (reinterpret_cast<const char*> (name.value), name.nitems);
            XFree (name.value);
        }
        return result;
    }

    std::vector<::Window> children (::Window w)
    {
        ::Window rootReturn = 0, parent = 0, *list = nullptr;
        unsigned int count = 0;
        std::vector<::Window> result;
        if (XQueryTree (display, w, &rootReturn, &parent, &list, &count) != 0 && list != nullptr)
        {
            result.assign (list, list + count);
            XFree (list);
        }
        return result;
    }

    bool isMapped (::Window w)
    {
        XWindowAttributes attributes;
        return XGetWindowAttributes (display, w, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    // A window's size and its place on the screen.
    Geometry geometry (::Window w)
    {
        XWindowAttributes attributes {};
        XGetWindowAttributes (display, w, &attributes);
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates (display, w, root, 0, 0, &x, &y, &child);
        return { x, y, attributes.width, attributes.height };
    }

    // A managed, mapped top-level window of that name.
    ::Window findClient (const std::string& name)
    {
        for (const auto w : property (root, XInternAtom (display, "_NET_CLIENT_LIST", False), XA_WINDOW))
            if (windowName ((::Window) w) == name && isMapped ((::Window) w))
                return (::Window) w;
        return 0;
    }

    // The editor's window: the deepest window in the host's of the panel's shape (1.28 : 1).
    ::Window findEditor (::Window w)
    {
        for (const auto child : children (w))
        {
            if (const auto found = findEditor (child))
                return found;
            const auto g = geometry (child);
            if (isMapped (child) && g.height > 0 && g.width * 25 == g.height * 32)
                return child;
        }
        return 0;
    }

    // The frame the window manager put around a client: the client's ancestor below the root.
    ::Window frameOf (::Window w)
    {
        for (;;)
        {
            ::Window rootReturn = 0, parent = 0, *list = nullptr;
            unsigned int count = 0;
            if (XQueryTree (display, w, &rootReturn, &parent, &list, &count) == 0)
                return 0;
            if (list != nullptr)
                XFree (list);
            if (parent == root)
                return w;
            w = parent;
        }
    }

    ::Window focusedTopLevel()
    {
        ::Window focused = 0;
        int revert = 0;
        XGetInputFocus (display, &focused, &revert);
        return focused == None || focused == PointerRoot ? 0 : frameOf (focused);
    }

    // A mapped window straight below the root named so: JUCE's popup menus are such windows.
    ::Window findPopup (const std::string& name)
    {
        for (const auto w : children (root))
            if (windowName (w) == name && isMapped (w))
                return w;
        return 0;
    }

    // The pointer is warped there, as xdotool moves it.
    void moveTo (int x, int y)
    {
        XWarpPointer (display, None, root, 0, 0, 0, 0, x, y);
        XSync (display, False);
    }

    // A click as a hand makes it, or as quick as a tool's (xdotool's) when held for no time.
    void click (int x, int y, int holdMilliseconds = 60)
    {
        moveTo (x, y);
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XSync (display, False);
        std::this_thread::sleep_for (std::chrono::milliseconds (holdMilliseconds));
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XSync (display, False);
    }

    // A point of the editor in the 1024-wide panel's own coordinates, on the screen.
    std::pair<int, int> panelPoint (float x, float y)
    {
        const auto g = geometry (editor);
        const float scale = (float) g.width / 1024.0f;
        return { g.x + (int) (x * scale), g.y + (int) (y * scale) };
    }

    // How many pixels of a screen area show the tooltip's background colour.
    int tooltipPixels (int x, int y, int width, int height)
    {
        auto* image = XGetImage (display, root, x, y, (unsigned) width, (unsigned) height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return -1;
        int count = 0;
        for (int j = 0; j < height; ++j)
            for (int i = 0; i < width; ++i)
                count += (XGetPixel (image, i, j) & 0xffffff) == 0x191c1f;
        XDestroyImage (image);
        return count;
    }

    fs::path home = fs::temp_directory_path() / ("ondrel-jalv-" + std::to_string (getpid()));
    std::unique_ptr<Program> xvfb, manager, jack, host;
    Display* display = nullptr;
    ::Window root = 0, window = 0, editor = 0;
};

TEST_F (Jalv, TheWindowFitsTheScreenAndShrinksToTheEditorsSmallestSize)
{
    // The largest size of the panel's shape that leaves room for jalv's title bar and menu.
    const auto editorSize = geometry (editor);
    EXPECT_EQ (editorSize.width, 896);
    EXPECT_EQ (editorSize.height, 700);

    const auto frame = geometry (frameOf (window));
    EXPECT_GE (frame.x, 0);
    EXPECT_GE (frame.y, 0);
    EXPECT_LE (frame.x + frame.width, screenWidth) << "the window is " << frame.width << " wide";
    EXPECT_LE (frame.y + frame.height, screenHeight) << "the window is " << frame.height << " high";

    // The host's window may shrink to the editor's smallest size with jalv's menu above it.
    XSizeHints hints {};
    long supplied = 0;
    XGetWMNormalHints (display, window, &hints, &supplied);
    ASSERT_TRUE (hints.flags & PMinSize);
    EXPECT_EQ (hints.min_width, 896);
    EXPECT_LE (hints.min_height, 700 + 40);
}

TEST_F (Jalv, TheProgramMenuChoosesAProgramForTheHostsPorts)
{
    ASSERT_TRUE (waitFor ([&] { return focusedTopLevel() == frameOf (window); })) << "jalv's window never had the focus";

    // The program box, in the panel's top strip, and a picture of what it shows.
    const auto [boxX, boxY] = panelPoint (450.0f, 32.0f);
    const auto [textX, textY] = panelPoint (310.0f, 22.0f);
    const auto [textRight, textBottom] = panelPoint (560.0f, 42.0f);
    const auto shownName = [&, textX = textX, textY = textY, textRight = textRight, textBottom = textBottom]
    {
        std::vector<unsigned long> pixels;
        if (auto* image = XGetImage (display, root, textX, textY, (unsigned) (textRight - textX),
                                     (unsigned) (textBottom - textY), AllPlanes, ZPixmap))
        {
            for (int j = 0; j < textBottom - textY; ++j)
                for (int i = 0; i < textRight - textX; ++i)
                    pixels.push_back (XGetPixel (image, i, j));
            XDestroyImage (image);
        }
        return pixels;
    };
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    const auto before = shownName();

    // On a loaded machine a click on an item can be lost before the menu is ready for it: the menu
    // must open every time, and the choice must be made within three openings.
    bool chosen = false;
    for (int attempt = 0; attempt < 3 && ! chosen; ++attempt)
    {
        click (boxX, boxY, 0);
        ::Window menu = 0;
        ASSERT_TRUE (waitFor ([&] { return (menu = findPopup ("menu")) != 0; }, 10.0)) << "the program menu did not open";

        // Its fifteen items stand one above the other; "Resonant Bass" is the fourteenth.
        // As a player's hand does, it rests on the item before the click (JUCE's menus take no
        // click in their first moments, which would be the end of the click that opened them).
        // A busy machine may map the menu before it has its place and size: its geometry must hold.
        auto m = geometry (menu);
        for (int tries = 0; tries < 20; ++tries)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (150));
            const auto again = geometry (menu);
            if (again.x == m.x && again.y == m.y && again.width == m.width && again.height == m.height)
                break;
            m = again;
        }
        moveTo (m.x + m.width / 2, m.y + m.height * 27 / 30);
        std::this_thread::sleep_for (std::chrono::milliseconds (600));
        ASSERT_NE (findPopup ("menu"), 0u) << "the menu closed by itself";
        click (m.x + m.width / 2, m.y + m.height * 27 / 30);
        EXPECT_TRUE (waitFor ([&] { return findPopup ("menu") == 0; }, 10.0)) << "the menu stayed open";
        EXPECT_EQ (focusedTopLevel(), frameOf (window)) << "the host lost the keyboard focus";
        chosen = waitFor ([&] { return shownName() != before; }, 3.0);
    }
    ASSERT_TRUE (chosen) << "no program was chosen in three openings of the menu";
    // The editor writes the fifteen values at its next tick, the host takes them at its next cycle.
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));

    // The host's control ports, as jalv saves them in a preset ("Presets", "Save Preset...").
    const auto w = geometry (window);
    click (w.x + 70, w.y + 12);
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    click (w.x + 112, w.y + 37);
    ::Window dialog = 0;
    ASSERT_TRUE (waitFor ([&] { return (dialog = findClient ("Save Preset")) != 0; }, 10.0)) << "no Save Preset dialog";
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    Program type ({ "xdotool", "type", "--delay", "20", "probe" }, { { "DISPLAY", DisplayString (display) } });
    waitpid (type.pid, nullptr, 0);
    type.pid = -1;
    // The "Save" button, bottom right, once the name has made it clickable.
    std::this_thread::sleep_for (std::chrono::milliseconds (800));
    const auto d = geometry (dialog);
    click (d.x + d.width - 51, d.y + d.height - 29);

    fs::path saved;
    ASSERT_TRUE (waitFor ([&]
    {
        for (const auto& entry : fs::recursive_directory_iterator (home))
            if (entry.path().filename() == "probe.ttl")
                saved = entry.path();
        return ! saved.empty() && portValues (text (saved)).size() >= 15;
    }, 10.0)) << "jalv saved no preset";

    const auto manifest = text (fs::path (ONDREL_LV2_BUNDLE) / "manifest.ttl");
    const auto start = manifest.find ("<urn:brindlewerk:ondrel:preset14>");
    ASSERT_NE (start, std::string::npos);
    const auto expected = portValues (manifest.substr (start, manifest.find (" .", start) - start));
    ASSERT_EQ (expected.size(), 15u);
    const auto held = portValues (text (saved));
    for (const auto& [symbol, value] : expected)
    {
        ASSERT_EQ (held.count (symbol), 1u) << symbol;
        EXPECT_NEAR (held.at (symbol), value, 1e-4 * (1.0 + std::abs (value))) << symbol;
    }
}

TEST_F (Jalv, AKnobShowsItsTooltipAndTheHostKeepsTheKeyboard)
{
    ASSERT_TRUE (waitFor ([&] { return focusedTopLevel() == frameOf (window); })) << "jalv's window never had the focus";

    // The cutoff knob's face; the tooltip opens below and to the right of the pointer.
    const auto [x, y] = panelPoint (493.0f, 235.0f);
    const auto before = tooltipPixels (x, y, 300, 60);
    moveTo (x - 20, y - 20);
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    moveTo (x, y);
    EXPECT_TRUE (waitFor ([&] { return tooltipPixels (x, y, 300, 60) > before + 2000; }, 10.0)) << "no tooltip";

    click (x, y);
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_EQ (focusedTopLevel(), frameOf (window)) << "a click on the knob took the keyboard focus";
}
} // namespace
