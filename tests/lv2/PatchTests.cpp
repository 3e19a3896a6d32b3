// The LV2 bundle driven as a small LV2 host drives it through lilv: parameter values set and read
// with patch:Set and patch:Get messages, a state restored through the state interface, and
// blocks longer than the bounded length the host promised.

#include <juce_core/juce_core.h>
#include <lilv/lilv.h>
// The LV2 headers' C idioms trip warnings of the project's settings.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#pragma GCC diagnostic ignored "-Wcast-align"
#pragma GCC diagnostic ignored "-Wzero-as-null-pointer-constant"
#pragma GCC diagnostic ignored "-Wold-style-cast"
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#pragma GCC diagnostic pop
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
// Every parameter URI is built from this one. parameterUri() appends a colon and the ID, giving
// for example urn:brindlewerk:ondrel:cutoff, and run() strips the same prefix to get the ID back,
// so the two must change together.
const char* const ondrelUri = "urn:brindlewerk:ondrel";
// The instance is told this length through its options. The long-block test runs 4096 frames,
// eight times as many, and the audio buffers of 8192 samples still hold that.
constexpr uint32_t maxBlock = 512;

// Parameter IDs with their default plain values, in parameter order.
const std::pair<const char*, float> defaults[] = {
    { "glide", 22.6f },    { "octave", 1.0f },    { "mix", 0.0f },       { "cutoff", 34.65f },
    { "resonance", 50.39f }, { "filterDecay", 2400.0f }, { "intensity", 27.0f }, { "filterVelocity", 65.0f },
    { "ampDecay", 6050.0f }, { "ampVelocity", 9.0f }, { "overdrive", 0.0f }, { "volume", 0.0f },
    { "bendUp", 12.0f },   { "bendDown", -1.0f },  { "tune", 0.0f },
};

float defaultOf (const std::string& id)
{
    for (const auto& [name, value] : defaults)
        if (id == name)
            return value;
    // An unknown ID yields NAN, which no EXPECT_NEAR accepts, so a mistyped ID in a test case
    // fails there instead of comparing with a plausible number.
    return NAN;
}

std::string parameterUri (const std::string& id) { return std::string (ondrelUri) + ":" + id; }

// The URID map every instance shares.
struct Uris
{
    // The size is read before the insertion, so the first URI gets 1, the second 2, and 0 stays
    // free, which LV2 reserves for "no URID". A URI seen before keeps its entry and its number,
    // because emplace does not overwrite.
    LV2_URID map (const char* uri)
    {
        const auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        return it->second;
    }

    // LV2 wants a plain C function pointer, so the object travels as the handle and is cast back
    // here.
    static LV2_URID mapFunction (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<Uris*> (handle)->map (uri); }

    std::map<std::string, LV2_URID> ids;
    // The feature carries this object's own address. A copied or moved Uris would still hand out
    // the old address, so the object has to stay in place while instances use it.
    LV2_URID_Map feature { this, mapFunction };
};

// The bundle loaded once, alone with the system's LV2 specifications.
struct World
{
    World()
    {
        lilv_world_load_specifications (world);
        lilv_world_load_plugin_classes (world);
        // lilv expects a bundle URI to end in a slash, and JUCE's full path name has none for a
        // directory, so it is appended.
        auto* bundle = lilv_new_file_uri (world, nullptr, (juce::File (ONDREL_LV2_BUNDLE).getFullPathName() + "/").toRawUTF8());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        auto* uri = lilv_new_uri (world, ondrelUri);
        // Stays null when the bundle did not load or declares another URI; SetUp() turns that into
        // a test failure. The pointer belongs to the lilv world and is not freed on its own.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }

    ~World() { lilv_world_free (world); }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
};

World& world()
{
    // Built on the first call and kept until the process ends, so it outlives the instances of all
    // the tests, which use the plug-in description it owns.
    static World w;
    return w;
}

// One instance with every port connected: stereo output, the atom input and output, and the
// control ports at their defaults.
class Instance
{
public:
    // Either early return leaves the instance member null. A constructor cannot use the ASSERT
    // macros, so the tests check that member before they run anything.
    explicit Instance (Uris& u) : uris (u)
    {
        const auto* plugin = world().plugin;
        if (plugin == nullptr)
            return;
        blockLength = (int32_t) maxBlock;
        // The option points at the blockLength member, not at a local, so the value lives as long
        // as this object. The entry of zeros ends the list, as LV2 options require.
        options = { { LV2_OPTIONS_INSTANCE, 0, uris.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), uris.map (LV2_ATOM__Int), &blockLength },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        LV2_Feature mapFeature { LV2_URID__map, &uris.feature };
        LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
        // The list ends with a null pointer. The bounded-length feature has no data, since its
        // presence alone is the promise, while the length itself goes through the options.
        const LV2_Feature* features[] = { &mapFeature, &bounded, &optionsFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, 48000.0, features);
        if (instance == nullptr)
            return;

        auto* lilvWorld = world().world;
        auto* audio = lilv_new_uri (lilvWorld, LV2_CORE__AudioPort);
        auto* atom = lilv_new_uri (lilvWorld, LV2_ATOM__AtomPort);
        auto* input = lilv_new_uri (lilvWorld, LV2_CORE__InputPort);
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        // Sized once, before any port is connected, because the plug-in keeps the addresses of
        // these floats and a later reallocation would leave it with stale ones. Slots are indexed
        // by port number, so those of audio and atom ports just stay unused.
        controls.resize (numPorts);
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            if (lilv_port_is_a (plugin, port, audio))
            {
                // Ports are visited in index order, so the first entry is the one left() returns.
                // The buffers are connected in run(), not here, because this vector may still
                // grow.
                audioOut.emplace_back (i, std::vector<float> (8192));
            }
            else if (lilv_port_is_a (plugin, port, atom))
            {
                (lilv_port_is_a (plugin, port, input) ? inPort : outPort) = i;
            }
            else
            {
                LilvNode* value = nullptr;
                // Only the default is asked for; the two null arguments skip minimum and maximum.
                // The node returned belongs to the caller, and a port without a default starts at
                // 0.
                lilv_port_get_range (plugin, port, &value, nullptr, nullptr);
                controls[i] = value != nullptr ? lilv_node_as_float (value) : 0.0f;
                lilv_node_free (value);
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
        }
        lilv_node_free (audio);
        lilv_node_free (atom);
        lilv_node_free (input);
        // The forge looks up the URIDs of the atom types here, once, so this has to come before
        // run() forges its first sequence.
        lv2_atom_forge_init (&forge, &uris.feature);
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    // Messages for the next block, forged into the input sequence.
    void patchSet (const std::string& id, float value)
    {
        // Only queued here, since the forge has no buffer until run() gives it one. The ID and
        // value are captured by copy, so the caller's string may be gone by then.
        messages.push_back ([this, id, value]
        {
            LV2_Atom_Forge_Frame frame;
            // Each event in a sequence is a time stamp followed by an atom, so the time, frame 0
            // of the block, has to be written before the object.
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &frame, 0, uris.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, uris.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, uris.map (parameterUri (id).c_str()));
            lv2_atom_forge_key (&forge, uris.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &frame);
        });
    }

    void patchGet()
    {
        // The message names no property, which asks for all the values at once; the answer arrives
        // in the output sequence of the same run().
        messages.push_back ([this]
        {
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &frame, 0, uris.map (LV2_PATCH__Get));
            lv2_atom_forge_pop (&forge, &frame);
        });
    }

    void noteOn (uint8_t key)
    {
        messages.push_back ([this, key]
        {
            // A note-on for the first MIDI channel with velocity 100: noteOn (45) sends the bytes
            // 0x90, 45, 100. The atom header announces these three bytes, and the write after it
            // pads them to the alignment atoms need.
            const uint8_t bytes[] = { 0x90, key, 100 };
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_atom (&forge, sizeof bytes, uris.map (LV2_MIDI__MidiEvent));
            lv2_atom_forge_write (&forge, bytes, sizeof bytes);
        });
    }

    // Runs one block; returns the values the plug-in reported with patch:Set, by parameter ID.
    std::map<std::string, float> run (uint32_t frames)
    {
        for (auto& [index, buffer] : audioOut)
        {
            // With this fill, samples the plug-in does not write read as 12345, so a block it
            // merely skipped cannot pass for silence.
            std::fill (buffer.begin(), buffer.end(), untouched);
            lilv_instance_connect_port (instance, index, buffer.data());
        }
        // The buffer is set anew for each block, which rewinds the forge to its start; 4096 words
        // of 8 bytes give 32768 bytes for the messages.
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (in.data()), in.size() * sizeof (in[0]));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& message : messages)
            message();
        lv2_atom_forge_pop (&forge, &sequence);
        // Emptied once forged, so a message reaches exactly one block.
        messages.clear();

        auto* outSequence = reinterpret_cast<LV2_Atom_Sequence*> (out.data());
        outSequence->atom.type = 0;
        // Before the run, the size of an output atom tells the plug-in how much room it has: 32768
        // bytes less the 8 of the header, 32760. The plug-in replaces it with the size of what it
        // wrote, which the loop below relies on, so it has to be set again for each block.
        outSequence->atom.size = (uint32_t) (out.size() * sizeof (out[0]) - sizeof (LV2_Atom));
        lilv_instance_connect_port (instance, inPort, in.data());
        lilv_instance_connect_port (instance, outPort, out.data());
        lilv_instance_run (instance, frames);

        std::map<std::string, float> reported;
        const auto prefix = std::string (ondrelUri) + ":";
        for (auto* event = lv2_atom_sequence_begin (&outSequence->body);
             ! lv2_atom_sequence_is_end (&outSequence->body, outSequence->atom.size, event);
             event = lv2_atom_sequence_next (event))
        {
            if (event->body.type != uris.map (LV2_ATOM__Object))
                continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
            const LV2_Atom* property = nullptr;
            const LV2_Atom* value = nullptr;
            // The arguments are pairs of key and result, ended by 0. A key that the object lacks
            // leaves its pointer null, which the next check catches.
            lv2_atom_object_get (object, uris.map (LV2_PATCH__property), &property, uris.map (LV2_PATCH__value), &value, 0);
            if (object->body.otype != uris.map (LV2_PATCH__Set) || property == nullptr || value == nullptr
                || value->type != uris.map (LV2_ATOM__Float))
                continue;
            const auto urid = reinterpret_cast<const LV2_Atom_URID*> (property)->body;
            // The map runs from URI to number, so the way back is a search. The rfind call at
            // position 0 tests for the prefix: urn:brindlewerk:ondrel:cutoff is reported as
            // "cutoff". When a block reports a parameter twice, the later value stands.
            for (const auto& [uri, id] : uris.ids)
                if (id == urid && uri.rfind (prefix, 0) == 0)
                    reported[uri.substr (prefix.size())] = reinterpret_cast<const LV2_Atom_Float*> (value)->body;
        }
        return reported;
    }

    // The left output of the last block.
    const std::vector<float>& left() const { return audioOut.front().second; }

    // The plug-in's saved state as the state interface stores it, and its restore.
    std::vector<std::pair<uint32_t, std::string>> save()
    {
        std::vector<std::pair<uint32_t, std::string>> stored;
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
        {
            // Copied by size, not as a C string, so a terminating zero that the plug-in counts in
            // the size is kept for restore().
            static_cast<decltype (stored)*> (handle)->emplace_back (key, std::string (static_cast<const char*> (value), size));
            return LV2_STATE_SUCCESS;
        };
        state->save (lilv_instance_get_handle (instance), store, &stored, LV2_STATE_IS_POD, nullptr);
        return stored;
    }

    void restore (std::vector<std::pair<uint32_t, std::string>>& stored)
    {
        struct Handle
        {
            decltype (stored)& values;
            LV2_URID string;
        } handle { stored, uris.map (LV2_ATOM__String) };
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        const auto retrieve = [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            // The lambda captures nothing, so that it converts to a C callback; the stored values
            // and the string type reach it through the handle. save() keeps no types, so each
            // value is handed back as an atom:String.
            auto& self = *static_cast<Handle*> (h);
            for (const auto& [k, value] : self.values)
                if (k == key)
                {
                    *size = value.size();
                    *type = self.string;
                    *flags = LV2_STATE_IS_POD;
                    // Points into the caller's list, which therefore has to stay unchanged until
                    // the plug-in's restore call returns.
                    return value.data();
                }
            return nullptr;
        };
        state->restore (lilv_instance_get_handle (instance), retrieve, &handle, 0, nullptr);
    }

    static constexpr float untouched = 12345.0f;
    LilvInstance* instance = nullptr;

private:
    Uris& uris;
    int32_t blockLength = 0;
    std::vector<LV2_Options_Option> options;
    std::vector<std::pair<uint32_t, std::vector<float>>> audioOut;
    std::vector<float> controls;
    uint32_t inPort = 0, outPort = 0;
    // Atoms must start on 8-byte boundaries, which a vector of 64-bit words provides and one of
    // bytes would not promise.
    std::vector<uint64_t> in = std::vector<uint64_t> (4096), out = std::vector<uint64_t> (4096);
    LV2_Atom_Forge forge {};
    std::vector<std::function<void()>> messages;
};

float peak (const std::vector<float>& samples, uint32_t frames)
{
    // Starting from 0, the result is never negative, so a peak of at most 0 can only come from a
    // block with no sound in it.
    float result = 0.0f;
    for (uint32_t i = 0; i < frames; ++i)
        result = std::max (result, std::abs (samples[i]));
    return result;
}

class Lv2Patch : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (world().plugin, nullptr) << "the bundle did not load";
        ASSERT_NE (instance.instance, nullptr) << "no plug-in instance";
    }

    // Every value the plug-in holds, as it answers patch:Get.
    std::map<std::string, float> values (Instance& target)
    {
        // Messages still queued are forged ahead of the Get, and the 64 frames it takes to get an
        // answer also move the plug-in's audio on.
        target.patchGet();
        return target.run (64);
    }

    Uris uris;
    // Declared after uris, which it refers to from its constructor on, and so destroyed before it.
    Instance instance { uris };
};

TEST_F (Lv2Patch, GetIsAnsweredWithEveryValue)
{
    const auto answered = values (instance);
    ASSERT_EQ (answered.size(), std::size (defaults));
    for (const auto& [id, value] : defaults)
        EXPECT_NEAR (answered.at (id), value, 1e-3) << id;
}

TEST_F (Lv2Patch, ARestoredStateIsReportedInFull)
{
    instance.patchSet ("cutoff", 71.3f);
    instance.run (64);
    auto saved = instance.save();
    ASSERT_FALSE (saved.empty());

    Instance fresh (uris);
    ASSERT_NE (fresh.instance, nullptr);
    // What this block reports is dropped, so the values checked below are those of the block after
    // the restore. No patch:Get is sent there: the plug-in has to report them by itself.
    fresh.run (64);
    fresh.restore (saved);
    const auto reported = fresh.run (64);
    ASSERT_EQ (reported.size(), std::size (defaults));
    for (const auto& [id, value] : defaults)
        EXPECT_NEAR (reported.at (id), id == std::string ("cutoff") ? 71.3f : value, 1e-3) << id;
}

TEST_F (Lv2Patch, ValuesThatAreNotNumbersChangeNothingAndOthersAreClamped)
{
    const struct
    {
        const char* id;
        float sent;
        std::optional<float> held; // none: the value before stays
    } cases[] = {
        { "tune", NAN, std::nullopt },
        { "tune", INFINITY, std::nullopt },
        { "tune", -INFINITY, std::nullopt },
        { "tune", 500.0f, 100.0f },
        { "tune", -1e30f, -100.0f },
        { "octave", 7.0f, 2.0f },
        { "filterDecay", 0.0f, 1.0f },
        { "glide", 1e9f, 2000.0f },
        { "volume", -100.0f, -60.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " = " << c.sent);
        instance.patchSet (c.id, c.sent);
        instance.run (64);
        // The Get goes out in a block of its own, after the one that took the value. For tune, 500
        // has to come back as 100, while NAN has to leave the default of 0.
        EXPECT_NEAR (values (instance).at (c.id), c.held.value_or (defaultOf (c.id)), 1e-3);
        // Puts the default back, because the next case with no expected value compares against it.
        instance.patchSet (c.id, defaultOf (c.id));
        instance.run (64);
    }
}

TEST_F (Lv2Patch, ALongerBlockThanPromisedIsSilentAndTheVoicePlaysOn)
{
    instance.noteOn (45);
    instance.run (maxBlock);
    ASSERT_GT (peak (instance.left(), maxBlock), 0.01f);

    instance.patchSet ("cutoff", 80.0f);
    instance.run (4096);
    // The peak is at least 0, so this demands that all 4096 samples are exactly zero. Samples left
    // unwritten would show as 12345.
    EXPECT_LE (peak (instance.left(), 4096), 0.0f) << "not silent";
    EXPECT_NEAR (values (instance).at ("cutoff"), 80.0f, 1e-3) << "the block's messages were not taken";

    // No new note is sent, so any sound in this block comes from the note started before the long
    // one.
    instance.run (maxBlock);
    EXPECT_GT (peak (instance.left(), maxBlock), 0.01f) << "the voice fell silent";
}
} // namespace
