// The bundles loaded, used and unloaded the way hosts do, with threads that end late: a host
// unmaps the library as soon as ModuleExit (VST3) or the last cleanup (LV2) has returned, so by
// then no thread the library started may still be running. Each way of use runs twice, so a
// second load, which finds the image still mapped, must behave like the first.
//
// The program replaces pthread_create, so it has no place in the sanitizers' builds, which own it.

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <pluginterfaces/base/funknownimpl.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <public.sdk/source/vst/hosting/eventlist.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <functional>
#include <iostream>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

// Last: its macros clash with names in the headers above.
#include <X11/Xlib.h>

using namespace Steinberg;
using namespace std::chrono_literals;

//==============================================================================
// Every thread started in this process ends 50 ms after its start routine returns, as a thread
// pre-empted on its way out does on a busy machine. A thread counts as running until then.
namespace
{
std::atomic<int> runningThreads { 0 }, startedThreads { 0 };

struct ThreadStart
{
    void* (*routine) (void*);
    void* argument;
};

void* endLate (void* start)
{
    const auto [routine, argument] = *static_cast<ThreadStart*> (start);
    delete static_cast<ThreadStart*> (start);
    auto* result = routine (argument);
    std::this_thread::sleep_for (50ms);
    --runningThreads;
    return result;
}
} // namespace

extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*routine) (void*),
                               void* argument) noexcept
{
    using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto create = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "pthread_create"));
    ++runningThreads;
    ++startedThreads;
    auto* start = new ThreadStart { routine, argument };
    const auto result = create (thread, attributes, endLate, start);
    if (result != 0)
    {
        delete start;
        --runningThreads;
        --startedThreads;
    }
    return result;
}

namespace
{
//==============================================================================
// What one use of a bundle leaves to compare with the next use.
struct Outcome
{
    std::string fingerprint; // what the plug-in showed: its classes, sound or window size
    int threadsStarted = 0;
    int threadsStillRunning = -1; // when ModuleExit or the last cleanup returned
    bool stillMapped = false;     // after dlclose
};

// The library opened as a host opens it; on close, the threads still running once the unload
// functions have returned are counted, just before dlclose.
class Library
{
public:
    explicit Library (const char* file) : path (file), handle (dlopen (file, RTLD_NOW | RTLD_LOCAL)) {}
    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;
    ~Library()
    {
        if (handle != nullptr)
            dlclose (handle);
    }

    template <typename Function>
    Function symbol (const char* name) const
    {
        return handle != nullptr ? reinterpret_cast<Function> (dlsym (handle, name)) : nullptr;
    }

    void* get() const { return handle; }

    void close (Outcome& outcome)
    {
        outcome.threadsStillRunning = runningThreads;
        dlclose (std::exchange (handle, nullptr));
        if (auto* again = dlopen (path, RTLD_NOW | RTLD_NOLOAD))
        {
            outcome.stillMapped = true;
            dlclose (again);
        }
    }

private:
    const char* path;
    void* handle;
};

// A use that could not go on: why, and nothing to compare.
std::string failed (const char* what)
{
    ADD_FAILURE() << "failed: " << what;
    return {};
}

std::string fingerprintOf (const std::vector<float>& samples)
{
    // FNV-1a over the bits: equal only for identical sound.
    uint64_t hash = 14695981039346656037ull;
    for (auto sample : samples)
    {
        uint32_t bits;
        std::memcpy (&bits, &sample, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    }
    const auto loud = std::any_of (samples.begin(), samples.end(), [] (float s) { return std::abs (s) > 0.01f; });
    return std::to_string (hash) + (loud ? " sounding" : " silent");
}

//==============================================================================
// A host context without a run loop, as scanners and players without an editor offer.
class PlainHost final : public U::ImplementsNonDestroyable<U::Directly<Vst::IHostApplication>>
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char16 text[] = u"Unload tests";
        std::copy (std::begin (text), std::end (text), name);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
} plainHost;

// A DAW's side of the VST3 editor: its host context and frame offer the run loop, served on
// the test's thread, which so becomes the plug-in's message thread.
class DawHost final : public U::ImplementsNonDestroyable<U::Directly<Vst::IHostApplication, Linux::IRunLoop, IPlugFrame>>
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override { return plainHost.getName (name); }
    tresult PLUGIN_API createInstance (TUID cid, TUID iid, void** obj) override
    {
        return plainHost.createInstance (cid, iid, obj);
    }
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        handlers.emplace_back (handler, fd);
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [&] (auto& h) { return h.first == handler; }),
                        handlers.end());
        return kResultTrue;
    }
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) override { return kResultTrue; }
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler*) override { return kResultTrue; }
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override { return view->onSize (size); }

    void pump (std::chrono::milliseconds duration)
    {
        const auto end = std::chrono::steady_clock::now() + duration;
        while (std::chrono::steady_clock::now() < end)
        {
            std::vector<pollfd> fds;
            for (const auto& h : handlers)
                fds.push_back ({ h.second, POLLIN, 0 });
            if (poll (fds.data(), fds.size(), 5) <= 0)
                continue;
            const auto ready = handlers;
            for (size_t i = 0; i < fds.size(); ++i)
                if ((fds[i].revents & (POLLIN | POLLHUP)) != 0)
                    ready[i].first->onFDIsSet (ready[i].second);
        }
    }

private:
    std::vector<std::pair<Linux::IEventHandler*, Linux::FileDescriptor>> handlers;
};

// A host's window on the test's own X display, for the editors to be embedded in.
struct HostWindow
{
    HostWindow() : display (openDisplay())
    {
        if (display == nullptr)
            return;
        // As a host's toolkit does: a plug-in's failed X request is no reason to end the host.
        XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 800, 600, 0, 0, 0);
        XMapWindow (display, window);
        XSync (display, False);
    }
    ~HostWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow (display, window);
        XCloseDisplay (display);
    }
    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    static ::Display* openDisplay()
    {
        // The plug-in's threads call Xlib too, so Xlib must know before this program's first call.
        static const auto threadsReady = XInitThreads();
        if (threadsReady == 0)
            return nullptr;
        // Now and then the first attempt fails here, as JUCE's own opening also allows for.
        for (int attempt = 0; attempt < 3; ++attempt)
            if (auto* opened = XOpenDisplay (nullptr))
                return opened;
        return nullptr;
    }

    // The size of the window the plug-in put into this one.
    std::string childSize() const
    {
        XSync (display, False);
        ::Window root, parent, *children = nullptr;
        unsigned count = 0;
        std::string size = "no child";
        if (XQueryTree (display, window, &root, &parent, &children, &count) != 0 && count > 0)
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes (display, children[0], &attributes) != 0)
                size = std::to_string (attributes.width) + "x" + std::to_string (attributes.height);
        }
        if (children != nullptr)
            XFree (children);
        return size;
    }

    ::Display* display;
    ::Window window = 0;
};

//==============================================================================
// VST3: one entry, the given use of the factory, and ModuleExit.
Outcome useVst3 (std::string (*use) (IPluginFactory&))
{
    const auto startedBefore = startedThreads.load();
    Outcome outcome;
    Library library (ONDREL_VST3_BINARY);
    const auto entry = library.symbol<bool (*) (void*)> ("ModuleEntry");
    const auto moduleExit = library.symbol<bool (*)()> ("ModuleExit");
    const auto getFactory = library.symbol<IPluginFactory* (*) ()> ("GetPluginFactory");
    if (entry == nullptr || moduleExit == nullptr || getFactory == nullptr || ! entry (library.get()))
        return outcome;
    outcome.fingerprint = use (*owned (getFactory()));
    moduleExit();
    outcome.threadsStarted = startedThreads - startedBefore;
    library.close (outcome);
    return outcome;
}

template <typename Interface>
IPtr<Interface> create (IPluginFactory& factory, const TUID cid)
{
    void* object = nullptr;
    if (factory.createInstance (cid, Interface::iid, &object) != kResultOk)
        return nullptr;
    return owned (static_cast<Interface*> (object));
}

// The component and controller, initialised with the given host context; torn down in reverse.
struct Vst3Instance
{
    Vst3Instance (IPluginFactory& factory, FUnknown* context)
    {
        for (int32 i = 0; i < factory.countClasses(); ++i)
        {
            PClassInfo info {};
            if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                component = create<Vst::IComponent> (factory, info.cid);
        }
        TUID controllerId {};
        if (component == nullptr || component->initialize (context) != kResultOk
            || component->getControllerClassId (controllerId) != kResultOk)
            return;
        controller = create<Vst::IEditController> (factory, controllerId);
        if (controller == nullptr || controller->initialize (context) != kResultOk)
        {
            controller = nullptr;
            return;
        }
        componentPoint = U::cast<Vst::IConnectionPoint> (component);
        controllerPoint = U::cast<Vst::IConnectionPoint> (controller);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->connect (controllerPoint);
            controllerPoint->connect (componentPoint);
        }
    }
    ~Vst3Instance()
    {
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (controller != nullptr)
            controller->terminate();
        if (component != nullptr)
            component->terminate();
    }
    Vst3Instance (const Vst3Instance&) = delete;
    Vst3Instance& operator= (const Vst3Instance&) = delete;

    IPtr<Vst::IComponent> component;
    IPtr<Vst::IEditController> controller;
    IPtr<Vst::IConnectionPoint> componentPoint, controllerPoint;
};

// A scanner: every class listed, an instance made and dropped, nothing played.
std::string scanVst3 (IPluginFactory& factory)
{
    std::string classes;
    for (int32 i = 0; i < factory.countClasses(); ++i)
    {
        PClassInfo info {};
        factory.getClassInfo (i, &info);
        classes += std::string (info.name) + "/" + info.category + ";";
    }
    Vst3Instance instance (factory, &plainHost);
    if (instance.controller == nullptr)
        return failed ("no connected instance");
    return classes + std::to_string (instance.controller->getParameterCount()) + " parameters";
}

// A player: a note played for a few blocks, without any run loop.
std::string playVst3 (IPluginFactory& factory)
{
    Vst3Instance instance (factory, &plainHost);
    FUnknownPtr<Vst::IAudioProcessor> processor (instance.component);
    if (processor == nullptr)
        return failed ("no audio processor");
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, 256, 48000.0 };
    processor->setupProcessing (setup);
    instance.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    instance.component->setActive (true);
    processor->setProcessing (true);

    std::vector<float> sound;
    for (int block = 0; block < 8; ++block)
    {
        Vst::EventList events;
        if (block == 0)
        {
            Vst::Event note {};
            note.type = Vst::Event::kNoteOnEvent;
            note.noteOn = { 0, 45, 0.0f, 0.8f, 0, -1 };
            events.addEvent (note);
        }
        std::array<float, 256> left {}, right {};
        float* channels[] = { left.data(), right.data() };
        Vst::AudioBusBuffers output {};
        output.numChannels = 2;
        output.channelBuffers32 = channels;
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = 256;
        data.numOutputs = 1;
        data.outputs = &output;
        data.inputEvents = &events;
        processor->process (data);
        sound.insert (sound.end(), left.begin(), left.end());
    }
    processor->setProcessing (false);
    instance.component->setActive (false);
    return fingerprintOf (sound);
}

// A DAW: the run loop offered to the factory and the editor's frame, the editor opened in a
// window, the plug-in's messages served on the test's thread.
std::string openVst3Editor (IPluginFactory& factory)
{
    DawHost host;
    HostWindow window;
    if (window.display == nullptr)
        return failed ("no X display");
    FUnknownPtr<IPluginFactory3> factory3 (&factory);
    if (factory3 == nullptr)
        return failed ("no IPluginFactory3");
    factory3->setHostContext (static_cast<Vst::IHostApplication*> (&host));

    std::string size;
    {
        Vst3Instance instance (factory, static_cast<Vst::IHostApplication*> (&host));
        if (instance.controller == nullptr)
            return failed ("no connected instance");
        host.pump (20ms);
        auto view = owned (instance.controller->createView (Vst::ViewType::kEditor));
        if (view == nullptr)
            return failed ("no editor view");
        view->setFrame (&host);
        if (view->attached (reinterpret_cast<void*> (window.window), kPlatformTypeX11EmbedWindowID) != kResultOk)
            return failed ("the view refused the window");
        host.pump (100ms);
        size = window.childSize();
        view->removed();
        view->setFrame (nullptr);
        view = nullptr;
        host.pump (20ms);
    }
    factory3->setHostContext (&plainHost);
    return size;
}

//==============================================================================
// LV2: the parts of a host the plug-in and its UI ask for.
struct Lv2Host
{
    LV2_URID map (const char* uri)
    {
        const auto found = std::find (uris.begin(), uris.end(), uri);
        if (found != uris.end())
            return static_cast<LV2_URID> (found - uris.begin() + 1);
        uris.emplace_back (uri);
        return static_cast<LV2_URID> (uris.size());
    }

    std::vector<std::string> uris;
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<Lv2Host*> (h)->map (uri); } };
    int32_t maxBlockLength = 256;
    std::array<LV2_Options_Option, 2> options { { { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength),
                                                    sizeof (int32_t), map (LV2_ATOM__Int), &maxBlockLength },
                                                  {} } };
    LV2_Feature mapping { LV2_URID__map, &mapFeature };
    LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
    const LV2_Feature* features[4] { &mapping, &bounded, &optionsFeature, nullptr };
};

// The plug-in's ports as JUCE's wrapper lays them out for a stereo instrument.
enum Lv2Port : uint32_t { leftOut, rightOut, eventsIn, eventsOut, latency, freeWheeling, enabled };

// One instance, played for a few blocks; its UI opened meanwhile if asked for.
std::string playLv2 (Library& library, bool withUi)
{
    const auto descriptorAt = library.symbol<const LV2_Descriptor* (*) (uint32_t)> ("lv2_descriptor");
    const auto uiDescriptorAt = library.symbol<const LV2UI_Descriptor* (*) (uint32_t)> ("lv2ui_descriptor");
    const auto* descriptor = descriptorAt != nullptr ? descriptorAt (0) : nullptr;
    const auto* uiDescriptor = uiDescriptorAt != nullptr ? uiDescriptorAt (0) : nullptr;
    if (descriptor == nullptr || uiDescriptor == nullptr)
        return failed ("no plug-in or UI descriptor");

    Lv2Host host;
    auto* plugin = descriptor->instantiate (descriptor, 48000.0, ONDREL_LV2_BUNDLE "/", host.features);
    if (plugin == nullptr)
        return failed ("instantiate");

    std::array<float, 256> left {}, right {};
    float latencyValue = 0, freeWheelingValue = 0, enabledValue = 1;
    alignas (8) std::array<uint8_t, 256> in {}, out {};
    descriptor->connect_port (plugin, leftOut, left.data());
    descriptor->connect_port (plugin, rightOut, right.data());
    descriptor->connect_port (plugin, eventsIn, in.data());
    descriptor->connect_port (plugin, eventsOut, out.data());
    descriptor->connect_port (plugin, latency, &latencyValue);
    descriptor->connect_port (plugin, freeWheeling, &freeWheelingValue);
    descriptor->connect_port (plugin, enabled, &enabledValue);
    descriptor->activate (plugin);

    HostWindow window;
    LV2UI_Handle ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    std::string size = "no UI";
    if (withUi)
    {
        if (window.display == nullptr)
            return failed ("no X display");
        LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin };
        LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (window.window) };
        const LV2_Feature* uiFeatures[] { &host.mapping, &instanceAccess, &parent, nullptr };
        LV2UI_Widget widget = nullptr;
        ui = uiDescriptor->instantiate (uiDescriptor, descriptor->URI, ONDREL_LV2_BUNDLE "/",
                                        [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr,
                                        &widget, uiFeatures);
        idle = static_cast<const LV2UI_Idle_Interface*> (uiDescriptor->extension_data (LV2_UI__idleInterface));
        if (ui == nullptr || idle == nullptr)
            return failed ("UI instantiate or idle interface");
    }

    std::vector<float> sound;
    for (int block = 0; block < 8; ++block)
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (in.data());
        *sequence = { { sizeof (LV2_Atom_Sequence_Body), host.map (LV2_ATOM__Sequence) }, { 0, 0 } };
        if (block == 0)
        {
            auto* event = reinterpret_cast<LV2_Atom_Event*> (sequence + 1);
            event->time.frames = 0;
            event->body = { 3, host.map (LV2_MIDI__MidiEvent) };
            const uint8_t noteOn[] { 0x90, 45, 100 };
            std::memcpy (event + 1, noteOn, sizeof noteOn);
            sequence->atom.size += static_cast<uint32_t> (sizeof (LV2_Atom_Event) + lv2_atom_pad_size (3));
        }
        *reinterpret_cast<LV2_Atom*> (out.data()) = { static_cast<uint32_t> (out.size() - sizeof (LV2_Atom)),
                                                        host.map (LV2_ATOM__Chunk) };
        descriptor->run (plugin, 256);
        sound.insert (sound.end(), left.begin(), left.end());
        if (ui != nullptr)
        {
            idle->idle (ui);
            std::this_thread::sleep_for (10ms);
        }
    }
    if (ui != nullptr)
    {
        size = window.childSize();
        uiDescriptor->cleanup (ui);
    }
    descriptor->deactivate (plugin);
    descriptor->cleanup (plugin);
    return fingerprintOf (sound) + ", " + size;
}

Outcome useLv2 (bool withUi)
{
    const auto startedBefore = startedThreads.load();
    Outcome outcome;
    Library library (ONDREL_LV2_BUNDLE "/libOndrel.so");
    outcome.fingerprint = playLv2 (library, withUi);
    outcome.threadsStarted = startedThreads - startedBefore;
    library.close (outcome);
    return outcome;
}

//==============================================================================
struct Use
{
    const char* name;
    bool needsDisplay;
    std::function<Outcome()> run;
};

class Unload : public testing::TestWithParam<Use> {};

TEST_P (Unload, LeavesNoThreadRunningAndReloadsTheSame)
{
    if (GetParam().needsDisplay && std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "no X display";

    const auto report = [] (const Outcome& o)
    {
        std::cout << o.threadsStarted << " threads started, " << o.threadsStillRunning
                  << " still running at unload, image " << (o.stillMapped ? "kept" : "unmapped") << '\n';
    };
    const auto first = GetParam().run();
    report (first);
    ASSERT_FALSE (first.fingerprint.empty()) << "the bundle could not be used";
    EXPECT_GT (first.threadsStarted, 0) << "nothing to check: the library started no thread";
    EXPECT_EQ (first.threadsStillRunning, 0);

    const auto second = GetParam().run();
    report (second);
    EXPECT_EQ (second.fingerprint, first.fingerprint);
    EXPECT_EQ (second.threadsStillRunning, 0);
    // The image stays mapped after dlclose, so a late thread never runs in unmapped code.
    EXPECT_TRUE (second.stillMapped);
}

INSTANTIATE_TEST_SUITE_P (Bundles, Unload,
                          testing::Values (Use { "Vst3Scanner", false, [] { return useVst3 (scanVst3); } },
                                           Use { "Vst3Player", false, [] { return useVst3 (playVst3); } },
                                           Use { "Vst3DawWithRunLoop", true, [] { return useVst3 (openVst3Editor); } },
                                           Use { "Lv2Player", false, [] { return useLv2 (false); } },
                                           Use { "Lv2Ui", true, [] { return useLv2 (true); } }),
                          [] (const testing::TestParamInfo<Use>& row) { return std::string (row.param.name); });
} // namespace
