#pragma once

// A minimal VST3 host for tests: it loads the built bundle once, and creates plug-in instances
// (component and edit controller, connected) that are driven through the raw interfaces only.

#include <pluginterfaces/base/funknownimpl.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace host
{
using Bytes = std::vector<char>;

// The built bundle's factory, loaded on first use and kept until exit; null if loading failed.
Steinberg::IPluginFactory* factory();

std::string toAscii (const Steinberg::char16* text);

// The ID of the controller's parameter with this title, or kNoParamId.
Steinberg::Vst::ParamID parameterId (Steinberg::Vst::IEditController& controller, const std::string& title);

// An IBStream over a byte vector. It is also sizeable, like the memory streams hosts pass.
class ByteStream final : public Steinberg::U::Implements<Steinberg::U::Directly<Steinberg::IBStream,
                                                                                  Steinberg::ISizeableStream>>
{
public:
    explicit ByteStream (Bytes initial = {}) : bytes (std::move (initial)) {}

    Steinberg::tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes,
                                        Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write (void* buffer, Steinberg::int32 numBytes,
                                         Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode,
                                        Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell (Steinberg::int64* pos) override;
    Steinberg::tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize (Steinberg::int64 size) override;

    Bytes bytes;

private:
    Steinberg::int64 position = 0;
};

// The host context handed to the factory and to both halves of every instance; a static object
// that the plug-in's releases never delete.
class HostApplication final
    : public Steinberg::U::ImplementsNonDestroyable<Steinberg::U::Directly<Steinberg::Vst::IHostApplication>>
{
public:
    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;
};

// While one exists, the factory's host offers its run loop, as a Linux host does once a plug-in
// window is open: every instance created meanwhile makes its creating thread JUCE's message
// thread, like the main thread of a macOS host. JUCE's messages then run only in runMessages.
class HostRunLoop final : public Steinberg::U::ImplementsNonDestroyable<
                              Steinberg::U::Directly<Steinberg::Vst::IHostApplication, Steinberg::Linux::IRunLoop>>
{
public:
    HostRunLoop();
    ~HostRunLoop() override;
    HostRunLoop (const HostRunLoop&) = delete;
    HostRunLoop& operator= (const HostRunLoop&) = delete;

    // Dispatches the plug-in's pending messages for the given time.
    void runMessages (std::chrono::milliseconds duration);

    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;
    Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                        Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler*, Steinberg::Linux::TimerInterval) override;
    Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler*) override;

private:
    std::vector<std::pair<Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor>> handlers;
};

// One value of one parameter, as the host and the plug-in hand them to each other.
struct Change
{
    Steinberg::Vst::ParamID id;
    double value;
};

// One block as a host hands it to process(): parameter changes at its start, events, a length
// (possibly one a careful host never sends) and stereo output buffers of at least that length.
struct Block
{
    std::vector<Change> changes;
    std::vector<Steinberg::Vst::Event> events;
    Steinberg::int32 numSamples = 64;
};

// What the output buffers hold where the plug-in wrote nothing.
constexpr float untouched = 12345.0f;

struct Processed
{
    Steinberg::tresult result;
    std::vector<float> left, right;
    std::vector<Change> reported; // every point of every change the plug-in reports
};

// Records what the controller tells the host. The plug-in may call it from its own message
// thread, so every record is guarded.
class ComponentHandler final
    : public Steinberg::U::ImplementsNonDestroyable<Steinberg::U::Directly<Steinberg::Vst::IComponentHandler>>
{
public:
    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    std::vector<Change> edits() const;
    // Every beginEdit, performEdit and endEdit in order, as "begin", "perform" and "end", with the
    // thread each came on.
    struct Call
    {
        const char* what;
        Change change;
        std::thread::id thread;
    };
    std::vector<Call> calls() const;
    // How many restarts were asked for on the given thread.
    int restartsOn (std::thread::id thread) const;

private:
    mutable std::mutex lock;
    std::vector<Change> performed;
    std::vector<Call> callLog;
    std::vector<std::thread::id> restartThreads;
};

// One plug-in instance as a host holds it: component and controller created from the factory,
// initialised and connected to each other; torn down in the reverse order.
class Instance
{
public:
    Instance();
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    Bytes getState();
    Steinberg::tresult setState (const Bytes& state);

    // The host's view of the values: the controller is handed the component's current state,
    // as after a load, and each requested parameter's normalised value is read back.
    std::vector<double> values (const std::vector<Steinberg::Vst::ParamID>& ids);

    // Activates the component and starts processing, as a host does before playback.
    bool startProcessing (Steinberg::int32 maxSamplesPerBlock = 64);
    // One block of 64 samples of stereo output with the given changes; the result is every point
    // of every change the plug-in reports.
    std::vector<Change> process (const std::vector<Change>& in = {});
    // One block as given. The output buffers start filled with a value no plug-in writes.
    Processed process (const Block& block);

    ComponentHandler handler;
    Steinberg::IPtr<Steinberg::Vst::IComponent> component;
    Steinberg::IPtr<Steinberg::Vst::IEditController> controller;

private:
    Steinberg::IPtr<Steinberg::Vst::IConnectionPoint> componentPoint, controllerPoint;
    Steinberg::IPtr<Steinberg::Vst::IAudioProcessor> processor;
    bool processing = false;
};
} // namespace host
