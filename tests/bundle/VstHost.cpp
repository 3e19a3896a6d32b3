#include "VstHost.h"

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <iostream>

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
    Bundle()
    {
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
        if (entry == nullptr || getFactory == nullptr || ! entry (handle))
        {
            std::cerr << ONDREL_VST3_BINARY << ": missing or failing entry points\n";
            return;
        }
        entered = true;

        pluginFactory = owned (getFactory());
        if (FUnknownPtr<IPluginFactory3> factory3 (pluginFactory); factory3)
            factory3->setHostContext (hostApplication().unknownCast());
    }

    ~Bundle()
    {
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

//==============================================================================
tresult PLUGIN_API ByteStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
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
    bytes.resize (static_cast<size_t> (size));
    return kResultOk;
}

//==============================================================================
tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    const char16 text[] = u"Ondrel bundle tests";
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
Instance::Instance()
{
    if (factory() == nullptr)
        return;

    for (int32 i = 0; i < factory()->countClasses(); ++i)
    {
        PClassInfo info {};
        if (factory()->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            component = create<Vst::IComponent> (info.cid);
    }
    if (component == nullptr || component->initialize (hostApplication().unknownCast()) != kResultOk)
        return;

    TUID controllerId {};
    if (component->getControllerClassId (controllerId) != kResultOk)
        return;
    controller = create<Vst::IEditController> (controllerId);
    if (controller == nullptr || controller->initialize (hostApplication().unknownCast()) != kResultOk)
        return;

    componentPoint = U::cast<Vst::IConnectionPoint> (component);
    controllerPoint = U::cast<Vst::IConnectionPoint> (controller);
    if (componentPoint != nullptr && controllerPoint != nullptr)
    {
        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
    }
}

Instance::~Instance()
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
    auto stream = owned (new ByteStream (getState()));
    controller->setComponentState (stream);

    std::vector<double> result;
    for (auto id : ids)
        result.push_back (controller->getParamNormalized (id));
    return result;
}
} // namespace host
