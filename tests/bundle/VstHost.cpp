/*
 * Opens the plug-in binary with dlopen, takes its factory and drives plug-ins through VST3
 * interfaces, supplying the host's side: streams, edit notifications and a run loop. The first
 * factory() call loads the binary into one static object that all later calls share. An Instance
 * creates the component first, since that names the controller's class, then initialises and
 * connects the two. startProcessing must succeed before process, because it obtains the processor
 * that process calls. State travels through ByteStream, and ComponentHandler keeps its records
 * under a mutex so that tests can read them while other threads report edits.
 */
#include "VstHost.h"

#include <public.sdk/source/vst/hosting/eventlist.h>
#include <public.sdk/source/vst/hosting/parameterchanges.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <poll.h>

using namespace Steinberg;

namespace host
{
namespace
{
HostApplication& hostApplication()
{
    // Outlives the bundle, which is first loaded after this exists and may hold it until unload.
    static HostApplication application;
    return application;
}

// What a Linux host does with a bundle: open the binary, call its entry point, take its
// factory; and on unload the reverse.
struct Bundle
{
    // Each failed step returns with pluginFactory still null, which is what factory() then hands
    // out. handle and entered record how far loading got, so the destructor undoes just that much.
    Bundle()
    {
        // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
        // keeps the bundle's symbols out of the lookup for libraries loaded later.
        handle = dlopen (ONDREL_VST3_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
        {
            std::cerr << "cannot open " << ONDREL_VST3_BINARY << ": " << dlerror() << '\n';
            return;
        }

        using ModuleEntry = bool (*) (void*);
        using GetFactory = IPluginFactory* (*) ();
        auto entry = reinterpret_cast<ModuleEntry> (dlsym (handle, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (handle, "GetPluginFactory"));
        // The conditions short-circuit: the entry point runs only once both symbols are found, so
        // a bundle without a factory function is not left entered.
        if (entry == nullptr || getFactory == nullptr || ! entry (handle))
        {
            std::cerr << ONDREL_VST3_BINARY << ": missing or failing entry points\n";
            return;
        }
        entered = true;

        // The factory arrives with a reference already counted for the caller; owned takes that
        // one over instead of adding a second.
        pluginFactory = owned (getFactory());
        if (FUnknownPtr<IPluginFactory3> factory3 (pluginFactory); factory3)
            factory3->setHostContext (hostApplication().unknownCast());
    }

    ~Bundle()
    {
        // The factory's code lives in the library, so its reference must go before ModuleExit and
        // dlclose. Left to the member's own destructor, the release would run after this body, in
        // unmapped code.
        pluginFactory = nullptr;
        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (handle, "ModuleExit")))
                exit();
        if (handle != nullptr)
            dlclose (handle);
    }

    void* handle = nullptr;
    bool entered = false;
    IPtr<IPluginFactory> pluginFactory;
};

// The interface's own iid is requested, which is what makes the cast from void* valid. The new
// object's reference passes to the returned pointer; a failed creation gives null.
template <typename Interface>
IPtr<Interface> create (const TUID cid)
{
    void* object = nullptr;
    if (factory()->createInstance (cid, Interface::iid, &object) != kResultOk)
        return nullptr;
    return owned (static_cast<Interface*> (object));
}
} // namespace

IPluginFactory* factory()
{
    // A failed load is not retried: the object stays constructed, and later calls return the same
    // null.
    static Bundle bundle;
    return bundle.pluginFactory.get();
}

std::string toAscii (const char16* text)
{
    std::string result;
    for (; *text != 0; ++text)
        result += *text < 128 ? static_cast<char> (*text) : '?';
    return result;
}

// The comparison is on the toAscii form: a title with a non-ASCII character is found by writing
// '?' in its place. If several titles match, the lowest index wins.
Vst::ParamID parameterId (Vst::IEditController& controller, const std::string& title)
{
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (controller.getParameterInfo (i, info) == kResultOk && toAscii (info.title) == title)
            return info.id;
    }
    return Vst::kNoParamId;
}

//==============================================================================
tresult PLUGIN_API ByteStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    // A position past the end counts as nothing available, and a negative request as zero. With 10
    // bytes and position 8, asking for 4 copies 2 and moves to 10; the next read still returns
    // kResultOk, with a count of 0.
    const auto available = std::max<int64> (0, static_cast<int64> (bytes.size()) - position);
    const auto count = static_cast<int32> (std::clamp<int64> (numBytes, 0, available));
    if (count > 0)
        std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (count));
    position += count;
    if (numBytesRead != nullptr)
        *numBytesRead = count;
    return kResultOk;
}

tresult PLUGIN_API ByteStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;
    // Overwrites in place and grows only when needed: 4 bytes written at position 8 of 10 make the
    // size 12, while 1 byte there leaves it at 10. After a seek past the end, resize fills the gap
    // with zeros.
    const auto end = static_cast<size_t> (position + numBytes);
    if (end > bytes.size())
        bytes.resize (end);
    std::memcpy (bytes.data() + position, buffer, static_cast<size_t> (numBytes));
    position += numBytes;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult PLUGIN_API ByteStream::seek (int64 pos, int32 mode, int64* result)
{
    // Any mode other than set or current counts from the end: with 10 bytes, -3 gives 7. A target
    // before the start, such as -11, is refused with the position unchanged; one beyond the end is
    // accepted.
    const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64> (bytes.size());
    if (base + pos < 0)
        return kInvalidArgument;
    position = base + pos;
    if (result != nullptr)
        *result = position;
    return kResultOk;
}

tresult PLUGIN_API ByteStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = position;
    return kResultOk;
}

tresult PLUGIN_API ByteStream::getStreamSize (int64& size)
{
    size = static_cast<int64> (bytes.size());
    return kResultOk;
}

tresult PLUGIN_API ByteStream::setStreamSize (int64 size)
{
    if (size < 0)
        return kInvalidArgument;
    // The position stays where it was, even beyond a shortened end, where read then finds nothing.
    // Added bytes are zero.
    bytes.resize (static_cast<size_t> (size));
    return kResultOk;
}

//==============================================================================
tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    const char16 text[] = u"Ondrel bundle tests";
    // The array's end lies after its terminating null, so the terminator is copied too: 20 units
    // into the 128 available.
    std::copy (std::begin (text), std::end (text), name);
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance (TUID, TUID, void** obj)
{
    // Instances are connected directly, so the plug-in never needs host-made messages.
    *obj = nullptr;
    return kResultFalse;
}

//==============================================================================
HostRunLoop::HostRunLoop()
{
    // Both interfaces derive from FUnknown, so a plain conversion would be ambiguous; unknownCast
    // picks one. Nothing happens if the bundle did not load or its factory lacks IPluginFactory3.
    if (FUnknownPtr<IPluginFactory3> factory3 (factory()); factory3)
        factory3->setHostContext (unknownCast());
}

HostRunLoop::~HostRunLoop()
{
    // Puts the static context back, so that the factory is not left with a pointer to this
    // destroyed object.
    if (FUnknownPtr<IPluginFactory3> factory3 (factory()); factory3)
        factory3->setHostContext (hostApplication().unknownCast());
}

void HostRunLoop::runMessages (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
    {
        // Rebuilt each round because handlers may come and go between polls. The 10 ms timeout
        // lets the loop recheck its deadline when nothing arrives; a timeout and an interrupted
        // poll both just start the next round.
        std::vector<pollfd> fds;
        for (const auto& handler : handlers)
            fds.push_back ({ handler.second, POLLIN, 0 });
        if (::poll (fds.data(), fds.size(), 10) <= 0)
            continue;
        // A callback may register or unregister handlers, which would invalidate iteration over
        // the member. The copy also keeps index i of ready matched to index i of fds.
        const auto ready = handlers;
        for (size_t i = 0; i < fds.size(); ++i)
            if ((fds[i].revents & POLLIN) != 0)
                ready[i].first->onFDIsSet (ready[i].second);
    }
}

tresult PLUGIN_API HostRunLoop::getName (Vst::String128 name) { return hostApplication().getName (name); }

tresult PLUGIN_API HostRunLoop::createInstance (TUID cid, TUID iid, void** obj)
{
    return hostApplication().createInstance (cid, iid, obj);
}

tresult PLUGIN_API HostRunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    // Stores the bare pointer without taking a reference, so the handler has to be unregistered
    // before it is destroyed. One handler may watch several descriptors, with an entry for each.
    handlers.emplace_back (handler, fd);
    return kResultOk;
}

tresult PLUGIN_API HostRunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    // Removes every descriptor of this handler at once; an unknown handler is no error.
    handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [&] (auto& h) { return h.first == handler; }),
                    handlers.end());
    return kResultOk;
}

// Timers are accepted but not kept, so runMessages dispatches descriptor events and no timer
// callbacks.
tresult PLUGIN_API HostRunLoop::registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) { return kResultOk; }
tresult PLUGIN_API HostRunLoop::unregisterTimer (Linux::ITimerHandler*) { return kResultOk; }

//==============================================================================
tresult PLUGIN_API ComponentHandler::beginEdit (Vst::ParamID id)
{
    const std::scoped_lock guard (lock);
    // A begin carries no value, so 0.0 fills the field; the same holds for an end.
    callLog.push_back ({ "begin", { id, 0.0 }, std::this_thread::get_id() });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit (Vst::ParamID id)
{
    const std::scoped_lock guard (lock);
    callLog.push_back ({ "end", { id, 0.0 }, std::this_thread::get_id() });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    // One lock covers both lists, so an edit's place among the begins and ends in callLog agrees
    // with its order in performed.
    const std::scoped_lock guard (lock);
    performed.push_back ({ id, value });
    callLog.push_back ({ "perform", { id, value }, std::this_thread::get_id() });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent (int32)
{
    const std::scoped_lock guard (lock);
    // The thread is recorded and the flags are dropped: restartsOn counts requests of any kind.
    restartThreads.push_back (std::this_thread::get_id());
    return kResultOk;
}

std::vector<Change> ComponentHandler::edits() const
{
    const std::scoped_lock guard (lock);
    // The copy is made before the guard releases the lock, so the caller can examine it while
    // further edits arrive.
    return performed;
}

std::vector<ComponentHandler::Call> ComponentHandler::calls() const
{
    const std::scoped_lock guard (lock);
    return callLog;
}

int ComponentHandler::restartsOn (std::thread::id thread) const
{
    const std::scoped_lock guard (lock);
    return static_cast<int> (std::count (restartThreads.begin(), restartThreads.end(), thread));
}

//==============================================================================
Instance::Instance()
{
    if (factory() == nullptr)
        return;

    // The loop has no break: were there several audio effect classes, the last one created would
    // replace the earlier ones.
    for (int32 i = 0; i < factory()->countClasses(); ++i)
    {
        PClassInfo info {};
        if (factory()->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            component = create<Vst::IComponent> (info.cid);
    }
    if (component == nullptr || component->initialize (hostApplication().unknownCast()) != kResultOk)
        return;

    // The component names its controller's class, so it must already be initialised here. A
    // failure from here on leaves the members not yet reached null.
    TUID controllerId {};
    if (component->getControllerClassId (controllerId) != kResultOk)
        return;
    controller = create<Vst::IEditController> (controllerId);
    if (controller == nullptr || controller->initialize (hostApplication().unknownCast()) != kResultOk)
        return;
    // handler is declared before controller and therefore destroyed after it, which keeps this
    // pointer valid while the controller is released.
    controller->setComponentHandler (&handler);

    componentPoint = U::cast<Vst::IConnectionPoint> (component);
    controllerPoint = U::cast<Vst::IConnectionPoint> (controller);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        // Each half is told of the other separately; one call would link them in one direction
        // only.
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
}

Instance::~Instance()
{
    // Processing stops before deactivation, the reverse of startProcessing, and both come before
    // terminate.
    if (processing)
    {
        processor->setProcessing (false);
        component->setActive (false);
    }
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

Bytes Instance::getState()
{
    auto stream = owned (new ByteStream);
    component->getState (stream);
    return stream->bytes;
}

tresult Instance::setState (const Bytes& state)
{
    auto stream = owned (new ByteStream (state));
    return component->setState (stream);
}

std::vector<double> Instance::values (const std::vector<Vst::ParamID>& ids)
{
    // The saved bytes go into a new stream because its position starts at 0; the one the component
    // wrote to stands at its end, where the controller would read nothing.
    auto stream = owned (new ByteStream (getState()));
    controller->setComponentState (stream);

    std::vector<double> result;
    for (auto id : ids)
        result.push_back (controller->getParamNormalized (id));
    return result;
}

bool Instance::startProcessing (int32 maxSamplesPerBlock)
{
    processor = U::cast<Vst::IAudioProcessor> (component);
    if (processor == nullptr)
        return false;

    // The sample rate and block size have to be set while the component is inactive, so setActive
    // comes last. Any failure leaves processing false, and the destructor then skips deactivation.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxSamplesPerBlock, 48000.0 };
    if (processor->setupProcessing (setup) != kResultOk
        || component->activateBus (Vst::kAudio, Vst::kOutput, 0, true) != kResultOk
        || component->setActive (true) != kResultOk)
        return false;
    processing = true;
    processor->setProcessing (true);
    return true;
}

std::vector<Change> Instance::process (const std::vector<Change>& in)
{
    return process (Block { in, {}, 64 }).reported;
}

Processed Instance::process (const Block& block)
{
    Vst::ParameterChanges inputChanges, outputChanges;
    for (const auto& change : block.changes)
    {
        // Changes with the same id share one queue, and at the same offset 0 the later value
        // replaces the earlier.
        int32 index = 0;
        if (auto* queue = inputChanges.addParameterData (change.id, index))
            queue->addPoint (0, change.value, index);
    }
    Vst::EventList events;
    for (auto event : block.events)
        events.addEvent (event);

    // A negative length gives empty buffers, since a vector cannot have one, but data.numSamples
    // below still passes the original number to the plug-in.
    const auto length = static_cast<size_t> (std::max (block.numSamples, 0));
    Processed result { kResultFalse, std::vector<float> (length, untouched), std::vector<float> (length, untouched), {} };
    float* channels[] = { result.left.data(), result.right.data() };
    Vst::AudioBusBuffers output {};
    output.numChannels = 2;
    output.channelBuffers32 = channels;

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = block.numSamples;
    data.numOutputs = 1;
    data.outputs = &output;
    data.inputParameterChanges = &inputChanges;
    data.outputParameterChanges = &outputChanges;
    data.inputEvents = &events;
    result.result = processor->process (data);

    // Points are flattened queue by queue: two parameters with two points each give four entries,
    // grouped by parameter and not sorted by sample offset.
    for (int32 i = 0; i < outputChanges.getParameterCount(); ++i)
    {
        auto* queue = outputChanges.getParameterData (i);
        for (int32 point = 0; point < queue->getPointCount(); ++point)
        {
            int32 offset = 0;
            Vst::ParamValue value = 0.0;
            queue->getPoint (point, offset, value);
            result.reported.push_back ({ queue->getParameterId(), value });
        }
    }
    return result;
}
} // namespace host
