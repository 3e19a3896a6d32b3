// The LV2 bundle driven as a small LV2 host drives it through lilv: the parameters set through
// their control ports, renders compared with the VST3 bundle's, presets and states saved and
// restored with lilv's state functions (port values included), a state saved by the build that
// kept the parameters as patch properties, and blocks longer than the bounded length promised.

#include "Support.h"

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
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace
{
const char* const ondrelUri = "urn:brindlewerk:ondrel";
// Announced to the plug-in as its longest block. Renders have to cut their blocks no longer than
// this, and only the long-block test goes beyond it on purpose.
constexpr uint32_t maxBlock = 512;
constexpr double rate = 48000.0;

// The preset test expects exactly these symbols among a preset's port values, so a parameter added
// to the plug-in has to be added here and to the edits below.
const char* const ids[] = { "glide", "octave", "mix", "cutoff", "resonance", "filterDecay", "intensity", "filterVelocity",
                            "ampDecay", "ampVelocity", "overdrive", "volume", "bendUp", "bendDown", "tune" };

// A value off the default for every parameter, as a host sends it to the port and as the
// render tool's text takes it.
const struct
{
    const char* id;
    float value;
    // Encoded as UTF-8, because the text of octave is not the number its port takes: the port
    // value 2 goes with a text that starts with 8. For the other parameters both are the same
    // number.
    const char* text;
} edits[] = {
    { "glide", 300.0f, "300" },        { "octave", 2.0f, "8\xe2\x80\xb2" }, { "mix", 33.0f, "33" },
    { "cutoff", 71.3f, "71.3" },       { "resonance", 12.5f, "12.5" },      { "filterDecay", 1234.56f, "1234.56" },
    { "intensity", 44.0f, "44" },      { "filterVelocity", 55.0f, "55" },   { "ampDecay", 777.0f, "777" },
    { "ampVelocity", 66.0f, "66" },    { "overdrive", 20.0f, "20" },        { "volume", -6.0f, "-6" },
    { "bendUp", 7.0f, "7" },           { "bendDown", 3.0f, "3" },           { "tune", -37.5f, "-37.5" },
};

// The URID map every instance shares.
struct Uris
{
    LV2_URID map (const char* uri)
    {
        // A known URI keeps its number and a new one gets the count so far plus one, so numbering
        // starts at 1 and 0 stays free as LV2's "no URID".
        const auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        return it->second;
    }

    static LV2_URID mapFunction (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<Uris*> (handle)->map (uri); }

    // The way back from number to URI, which lilv needs to write a state as text. The pointer
    // returned stays valid while the map lives, because a std::map does not move its keys when it
    // grows. An unknown number gives null.
    static const char* unmapFunction (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    {
        for (const auto& [uri, id] : static_cast<Uris*> (handle)->ids)
            if (id == urid)
                return uri.c_str();
        return nullptr;
    }

    std::map<std::string, LV2_URID> ids;
    // Both features hold this object's address, so a Uris must not be copied or moved once it is
    // in use.
    LV2_URID_Map feature { this, mapFunction };
    LV2_URID_Unmap unmap { this, unmapFunction };
};

// The bundle loaded once, alone with the system's LV2 specifications.
struct World
{
    World()
    {
        lilv_world_load_specifications (world);
        lilv_world_load_plugin_classes (world);
        // The slash is appended because lilv takes a bundle's URI only as that of a directory,
        // ending in one.
        auto* bundle = lilv_new_file_uri (world, nullptr, (juce::File (ONDREL_LV2_BUNDLE).getFullPathName() + "/").toRawUTF8());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);
        auto* uri = lilv_new_uri (world, ondrelUri);
        // Null when the plug-in was not found, which SetUp() reports. Otherwise it belongs to the
        // lilv world and is released with it.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);
    }

    ~World() { lilv_world_free (world); }

    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
};

World& world()
{
    // Shared by all the tests in the process, so the bundle is parsed once, on the first call.
    static World w;
    return w;
}

// A lilv state freed with its owner.
using State = std::unique_ptr<LilvState, decltype (&lilv_state_free)>;

// One instance with every port connected: stereo output, the atom input and output, and the
// control inputs at their defaults (the host's "free wheeling" on, as for an offline render).
class Instance
{
public:
    explicit Instance (Uris& u) : uris (u)
    {
        const auto* plugin = world().plugin;
        if (plugin == nullptr)
            return;
        blockLength = (int32_t) maxBlock;
        // Refers to the blockLength member, which lives as long as the instance, and ends with the
        // entry of zeros that closes an options list.
        options = { { LV2_OPTIONS_INSTANCE, 0, uris.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), uris.map (LV2_ATOM__Int), &blockLength },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        LV2_Feature mapFeature { LV2_URID__map, &uris.feature };
        LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        LV2_Feature optionsFeature { LV2_OPTIONS__options, options.data() };
        const LV2_Feature* features[] = { &mapFeature, &bounded, &optionsFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, rate, features);
        // The member then stays null, and the destructor has nothing to deactivate or free.
        if (instance == nullptr)
            return;

        auto* lilvWorld = world().world;
        auto* audio = lilv_new_uri (lilvWorld, LV2_CORE__AudioPort);
        auto* atom = lilv_new_uri (lilvWorld, LV2_ATOM__AtomPort);
        auto* input = lilv_new_uri (lilvWorld, LV2_CORE__InputPort);
        const auto numPorts = lilv_plugin_get_num_ports (plugin);
        // Has to reach its final size before the loop connects ports to its elements, since
        // growing it later would move the floats the plug-in reads.
        controls.resize (numPorts);
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            if (lilv_port_is_a (plugin, port, audio))
            {
                audioOut.emplace_back (i, std::vector<float> (8192));
            }
            else if (lilv_port_is_a (plugin, port, atom))
            {
                (lilv_port_is_a (plugin, port, input) ? inPort : outPort) = i;
            }
            else
            {
                LilvNode* value = nullptr;
                lilv_port_get_range (plugin, port, &value, nullptr, nullptr);
                controls[i] = value != nullptr ? lilv_node_as_float (value) : 0.0f;
                lilv_node_free (value);
                const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));
                // Control outputs are connected too but not entered here, so port(), the saved
                // states and the restored ones deal with inputs alone.
                if (lilv_port_is_a (plugin, port, input))
                    portBySymbol[symbol] = i;
                // Overrides the default read just above, so it has to come after it.
                if (symbol == "freeWheeling")
                    controls[i] = 1.0f;
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
        }
        lilv_node_free (audio);
        lilv_node_free (atom);
        lilv_node_free (input);
        lv2_atom_forge_init (&forge, &uris.feature);
        // Follows the connection of the control ports; the audio and atom ports are connected by
        // each run() before it processes.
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

    // The host's value of a control input port.
    float& port (const std::string& symbol) { return controls.at (portBySymbol.at (symbol)); }

    // A MIDI message for the next block, at frame.
    void midi (const juce::MidiMessage& message, uint32_t frame = 0) { events.push_back ({ frame, message }); }

    // Runs one block.
    void run (uint32_t frames)
    {
        for (auto& [index, buffer] : audioOut)
        {
            // Marks the samples, so that those the plug-in leaves unwritten stand out as 12345 and
            // do not look like silence or like the last block.
            std::fill (buffer.begin(), buffer.end(), untouched);
            lilv_instance_connect_port (instance, index, buffer.data());
        }
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (in.data()), in.size() * sizeof (in[0]));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        // Events are written in the order they were queued and nothing sorts them, while a
        // sequence has to run forward in time, so callers of midi() have to queue them by rising
        // frame.
        for (const auto& [frame, message] : events)
        {
            lv2_atom_forge_frame_time (&forge, frame);
            lv2_atom_forge_atom (&forge, (uint32_t) message.getRawDataSize(), uris.map (LV2_MIDI__MidiEvent));
            lv2_atom_forge_write (&forge, message.getRawData(), (uint32_t) message.getRawDataSize());
        }
        lv2_atom_forge_pop (&forge, &sequence);
        events.clear();

        auto* outSequence = reinterpret_cast<LV2_Atom_Sequence*> (out.data());
        outSequence->atom.type = 0;
        // Tells the plug-in the room it has for its output, 32768 bytes less the 8-byte header.
        // The plug-in writes its own size over it, so it is set before each run.
        outSequence->atom.size = (uint32_t) (out.size() * sizeof (out[0]) - sizeof (LV2_Atom));
        lilv_instance_connect_port (instance, inPort, in.data());
        lilv_instance_connect_port (instance, outPort, out.data());
        lilv_instance_run (instance, frames);
    }

    // Plays a score in blocks as the render tool cuts them, and returns the stereo output.
    juce::AudioBuffer<float> render (const render::Score& score, const render::Settings& settings = {})
    {
        const auto length = render::renderLength (score, settings);
        juce::AudioBuffer<float> result (2, (int) length);
        // Kept across blocks, so each event is sent once. The score has to be sorted by sample,
        // since the inner loop stops at the first event beyond the block.
        size_t next = 0;
        for (juce::int64 start = 0; start < length; start += settings.block)
        {
            // The last block takes what is left: with blocks of 512, a length of 1200 is cut into
            // 512, 512 and 176.
            const auto count = (int) std::min ((juce::int64) settings.block, length - start);
            // An event's position is made relative to its block: with blocks of 512, one at sample
            // 700 falls into the second block, at frame 700 - 512 = 188.
            for (; next < score.events.size() && score.events[next].sample < start + count; ++next)
                midi (score.events[next].message, (uint32_t) (score.events[next].sample - start));
            run ((uint32_t) count);
            // Copied right after the run, because the next one fills the same buffers again. Two
            // audio ports are needed, in channel order.
            for (int ch = 0; ch < 2; ++ch)
                result.copyFrom (ch, (int) start, audioOut[(size_t) ch].second.data(), count);
        }
        return result;
    }

    // The left output of the last block.
    const std::vector<float>& left() const { return audioOut.front().second; }

    // The instance's state as a host saves it: its control input ports and its own state.
    State save()
    {
        // lilv asks portValue() for each port's value and the plug-in for its own state. The null
        // arguments name directories for files, which this state does without.
        return { lilv_state_new_from_instance (world().plugin, instance, &uris.feature, nullptr, nullptr, nullptr, nullptr,
                                               portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr),
                 lilv_state_free };
    }

    // A state or preset applied as a host applies it: the plug-in's own state, then the ports.
    void restore (const LilvState* state)
    {
        // lilv hands the port values to setPortValue(), which only changes the floats in controls;
        // the plug-in sees them at its next run(). Tests therefore run a block before they look at
        // the result.
        lilv_state_restore (state, instance, setPortValue, this, 0, nullptr);
    }

    // The values the plug-in itself holds, by parameter ID, and its program: what it saves.
    std::map<std::string, float> held()
    {
        std::map<std::string, float> result;
        const auto xml = ownState();
        // An unreadable state gives an empty map, so a lookup with at() throws and fails the test.
        if (xml == nullptr)
            return result;
        for (const auto* param : xml->getChildIterator())
            result[param->getStringAttribute ("id").toStdString()] = (float) param->getDoubleAttribute ("value");
        // Stored among the parameters under a name that none of them uses; -1 marks a state
        // without a program.
        result["program"] = (float) xml->getIntAttribute ("program", -1);
        return result;
    }

    // The plug-in's own state, as the state interface stores it.
    std::unique_ptr<juce::XmlElement> ownState()
    {
        std::string text;
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        const auto store = [] (LV2_State_Handle handle, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
        {
            // Each stored value replaces the one before it, and the key is ignored, so this counts
            // on the plug-in storing a single value.
            static_cast<std::string*> (handle)->assign (static_cast<const char*> (value), size);
            return LV2_STATE_SUCCESS;
        };
        state->save (lilv_instance_get_handle (instance), store, &text, LV2_STATE_IS_POD, nullptr);
        juce::MemoryBlock block;
        // Read as a C string, so a terminating zero counted in the stored size does not reach the
        // decoder. Text that does not decode gives a null result, which the callers check.
        if (! block.fromBase64Encoding (juce::String (text.c_str())))
            return {};
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    static constexpr float untouched = 12345.0f;
    LilvInstance* instance = nullptr;

private:
    // Called by lilv while it saves. It finds the instance through the user pointer, and null
    // tells lilv that the symbol has no value here.
    static const void* portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto& instance = *static_cast<Instance*> (self);
        const auto it = instance.portBySymbol.find (symbol);
        if (it == instance.portBySymbol.end())
            return nullptr;
        *size = sizeof (float);
        *type = instance.uris.map (LV2_ATOM__Float);
        return &instance.controls[it->second];
    }

    static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto& instance = *static_cast<Instance*> (self);
        const auto it = instance.portBySymbol.find (symbol);
        // A symbol unknown here, or a value that is not a float of the expected size, leaves the
        // port as it was. The bytes are copied because the pointer is untyped.
        if (it != instance.portBySymbol.end() && size == sizeof (float) && type == instance.uris.map (LV2_ATOM__Float))
            std::memcpy (&instance.controls[it->second], value, sizeof (float));
    }

    Uris& uris;
    int32_t blockLength = 0;
    std::vector<LV2_Options_Option> options;
    std::vector<std::pair<uint32_t, std::vector<float>>> audioOut;
    // The host's side of the control ports: the plug-in holds pointers into it, so writing an
    // element through port() is all it takes to change a value for the next block.
    std::vector<float> controls;
    std::map<std::string, uint32_t> portBySymbol;
    uint32_t inPort = 0, outPort = 0;
    // Words of 64 bits give the sequences the 8-byte alignment that atoms require.
    std::vector<uint64_t> in = std::vector<uint64_t> (4096), out = std::vector<uint64_t> (4096);
    LV2_Atom_Forge forge {};
    std::vector<std::pair<uint32_t, juce::MidiMessage>> events;
};

float peak (const std::vector<float>& samples, uint32_t frames)
{
    float result = 0.0f;
    for (uint32_t i = 0; i < frames; ++i)
        result = std::max (result, std::abs (samples[i]));
    return result;
}

// A short phrase that every parameter changes: a slide between overlapping notes of two
// velocities, the pitch wheel up and down, and a release.
juce::MidiMessageSequence phrase()
{
    juce::MidiMessageSequence p;
    p.addEvent (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 110), 0.0);
    // Starts at 0.2, before the first note ends at 0.25, so the two overlap. Without the overlap
    // there would be no slide for glide to act on.
    p.addEvent (juce::MidiMessage::noteOn (1, 52, (juce::uint8) 50), 0.2);
    p.addEvent (juce::MidiMessage::noteOff (1, 45), 0.25);
    // The wheel goes to its top, 16383, then to its bottom, 0, and back to its centre, 8192. Both
    // ends are needed, since bendUp and bendDown each act on one side only.
    p.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 0.35);
    p.addEvent (juce::MidiMessage::pitchWheel (1, 0), 0.5);
    p.addEvent (juce::MidiMessage::pitchWheel (1, 8192), 0.6);
    p.addEvent (juce::MidiMessage::noteOff (1, 52), 0.7);
    return p;
}

int differingSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // A negative count fails both kinds of check made with it, more than 0 and equal to 0, so
    // renders of different shapes never pass as changed or as the same.
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return -1;
    int differing = 0;
    // Samples are compared by their bits, not as numbers, so 0.0 and -0.0 count as different. A
    // frame that differs in both channels counts twice.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            differing += std::memcmp (a.getReadPointer (ch, i), b.getReadPointer (ch, i), sizeof (float)) != 0;
    return differing;
}

class Lv2Ports : public testing::Test
{
protected:
    void SetUp() override
    {
        // A failed assertion here keeps the test body from running, so the tests may use the
        // plug-in and the instance without checking them again.
        ASSERT_NE (world().plugin, nullptr) << "the bundle did not load";
        ASSERT_NE (instance.instance, nullptr) << "no plug-in instance";
    }

    Uris uris;
    // Has to follow uris, which it keeps a reference to, so that it is built after it and
    // destroyed before it.
    Instance instance { uris };
};

TEST_F (Lv2Ports, APortRendersWhatTheVst3RendersWithTheSameValue)
{
    const auto score = render::placeEvents (phrase(), rate);
    // The render with all ports at their defaults, against which each edit has to make a
    // difference.
    const auto untouched = Instance (uris).render (score);
    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.id);
        // A new instance for each edit, so that one parameter alone is off its default and no
        // sound or value is left from the edit before.
        Instance lv2 (uris);
        lv2.port (edit.id) = edit.value;
        const auto played = lv2.render (score);
        const auto vst3 = playThroughBundle (phrase(), { -1, { juce::String (edit.id) + "=" + juce::String::fromUTF8 (edit.text) } });
        // Checked along with the comparison below, because two renders that both ignored the
        // parameter would be equal as well.
        EXPECT_GT (differingSamples (played, untouched), 0) << "the port changed nothing";
        EXPECT_EQ (differingSamples (played, vst3), 0) << "not bit for bit";
    }
}

TEST_F (Lv2Ports, ValuesThatAreNotFiniteChangeNothingAndOthersAreClamped)
{
    const struct
    {
        const char* id;
        float before; // off the default, so that a value falling back to it would show
        float sent;
        std::optional<float> held; // none: the value before stays
    } cases[] = {
        { "tune", 55.0f, NAN, std::nullopt },
        { "tune", 55.0f, INFINITY, std::nullopt },
        { "tune", -55.0f, -INFINITY, std::nullopt },
        { "tune", 55.0f, 500.0f, 100.0f },
        { "tune", 55.0f, -1e30f, -100.0f },
        { "octave", 0.0f, 7.0f, 2.0f },
        { "octave", 2.0f, NAN, std::nullopt },
        { "filterDecay", 700.0f, 0.0f, 1.0f },
        { "filterDecay", 700.0f, -INFINITY, std::nullopt },
        { "glide", 300.0f, 1e9f, 2000.0f },
        { "volume", -6.0f, -100.0f, -60.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.id << " = " << c.sent << " after " << c.before);
        instance.port (c.id) = c.before;
        instance.run (64);
        // Makes sure the starting value arrived, compared exactly. Without this, a case that
        // expects no change could pass or fail for the wrong reason.
        ASSERT_EQ (instance.held().at (c.id), c.before);
        instance.port (c.id) = c.sent;
        instance.run (64);
        instance.run (64);
        // For tune, 55 followed by 500 has to give 100, the upper limit, while 55 followed by NAN
        // has to stay at 55 and not return to the default.
        EXPECT_EQ (instance.held().at (c.id), c.held.value_or (c.before));
    }
}

TEST_F (Lv2Ports, PresetsCarryTheFactoryProgramsValues)
{
    auto vst3 = loadOndrel();
    ASSERT_NE (vst3.instance, nullptr);

    auto* presetClass = lilv_new_uri (world().world, "http://lv2plug.in/ns/ext/presets#Preset");
    auto* presets = lilv_plugin_get_related (world().plugin, presetClass);
    // Only the class node is freed here; the collection of presets is a separate object, freed
    // after its URIs have been copied into strings.
    lilv_node_free (presetClass);
    std::vector<std::string> presetUris;
    LILV_FOREACH (nodes, i, presets)
        presetUris.emplace_back (lilv_node_as_uri (lilv_nodes_get (presets, i)));
    lilv_nodes_free (presets);
    ASSERT_EQ (presetUris.size(), 15u);

    for (int program = 0; program < 15; ++program)
    {
        SCOPED_TRACE (testing::Message() << "program " << program);
        // Programs count from 0 and preset URIs from 1, so program 0 is compared with the preset
        // whose URI ends in preset1.
        auto* uri = lilv_new_uri (world().world, (std::string (ondrelUri) + ":preset" + std::to_string (program + 1)).c_str());
        const State preset (lilv_state_new_from_world (world().world, &uris.feature, uri), lilv_state_free);
        lilv_node_free (uri);
        ASSERT_NE (preset, nullptr);

        // The preset's port values, against the VST3's values once the program is chosen.
        std::map<std::string, float> values;
        // lilv calls this once for each port value in the preset, and the map reaches the
        // captureless lambda through the data pointer. Values that are not the size of a float are
        // left out, which the count below would reveal.
        lilv_state_emit_port_values (preset.get(), [] (const char* symbol, void* data, const void* value, uint32_t size, uint32_t)
        {
            if (size == sizeof (float))
                std::memcpy (&(*static_cast<std::map<std::string, float>*> (data))[symbol], value, sizeof (float));
        }, &values);
        // An exact count, so a preset that also carried the value of another port, such as
        // freeWheeling, would fail just like one that lacks a parameter.
        ASSERT_EQ (values.size(), std::size (ids));
        // An empty string is the result expected of a successful choice; any other text is shown
        // in the failure.
        ASSERT_EQ (render::selectProgram (*vst3.instance, program), "");
        for (const auto* id : ids)
        {
            auto* param = render::findParameter (*vst3.instance, id);
            ASSERT_NE (param, nullptr);
            // The text of octave does not give its port value, so the normalised value is scaled
            // instead: 0, 0.5 and 1 become 0, 1 and 2. For the others, the number at the start of
            // the value text is taken.
            const auto expected = std::string (id) == "octave" ? param->getValue() * 2.0f
                                                               : render::valueText (*param, param->getValue()).getFloatValue();
            EXPECT_EQ (values.at (id), expected) << id;
        }

        // Applied as hosts apply presets, the plug-in holds those values and the program.
        Instance applied (uris);
        applied.restore (preset.get());
        // The block lets the plug-in take the restored port values. The program is checked after
        // it, so those values arriving must not make the plug-in forget which program it is on.
        applied.run (64);
        const auto held = applied.held();
        EXPECT_EQ (held.at ("program"), (float) program);
        // The Turtle's decimal may stand a float step from the value the parameter keeps.
        for (const auto* id : ids)
            EXPECT_NEAR (held.at (id), values.at (id), 1e-5 + 1e-6 * std::abs (values.at (id))) << id;
    }
}

TEST_F (Lv2Ports, AStateRoundTripIsExact)
{
    for (const auto& edit : edits)
        instance.port (edit.id) = edit.value;
    // Until a block has run, the new values stand only in the host's floats. The plug-in's own
    // state, saved next, would not include them.
    instance.run (64);
    const auto saved = instance.save();
    ASSERT_NE (saved, nullptr);
    const auto before = instance.ownState();
    ASSERT_NE (before, nullptr);

    // Through text, as a host's session file keeps it.
    auto* text = lilv_state_to_string (world().world, &uris.feature, &uris.unmap, saved.get(), "urn:ondrel-test:session", nullptr);
    ASSERT_NE (text, nullptr);
    const State reopened (lilv_state_new_from_string (world().world, &uris.feature, text), lilv_state_free);
    lilv_free (text);
    ASSERT_NE (reopened, nullptr);

    Instance fresh (uris);
    fresh.restore (reopened.get());
    // Comparing only after blocks have run shows that the restored ports and the restored state
    // agree: if they did not, the port values could change what the plug-in holds.
    fresh.run (64);
    fresh.run (64);
    const auto after = fresh.ownState();
    ASSERT_NE (after, nullptr);
    // With false as the second argument the order of the attributes counts too, so the two states
    // have to match in content and in layout.
    EXPECT_TRUE (after->isEquivalentTo (before.get(), false)) << after->toString() << "\nsaved:\n" << before->toString();
    for (const auto& edit : edits)
        EXPECT_EQ (fresh.port (edit.id), instance.port (edit.id)) << edit.id;
}

TEST_F (Lv2Ports, AStateSavedWithParameterPropertiesOpensWithItsValues)
{
    // Saved by the build that kept the parameters as patch properties: the plug-in's own state
    // and no port values for them. The host's ports stay at their defaults.
    const auto file = juce::File (ONDREL_LV2_FIXTURES).getChildFile ("property-state.lv2/state.ttl");
    // No subject is named, so lilv finds the state in the file by itself. The result is null when
    // the file cannot be read as one.
    const State old (lilv_state_new_from_file (world().world, &uris.feature, nullptr, file.getFullPathName().toRawUTF8()), lilv_state_free);
    ASSERT_NE (old, nullptr);
    instance.restore (old.get());
    // The ports hold their defaults while these blocks run, and the plug-in must not take them for
    // changes made by the host, or the restored values would be lost.
    instance.run (64);
    instance.run (64);
    const auto held = instance.held();
    for (const auto& edit : edits)
        EXPECT_NEAR (held.at (edit.id), edit.value, 1e-3) << edit.id;
}

TEST_F (Lv2Ports, ALongerBlockThanPromisedIsSilentAndTheVoicePlaysOn)
{
    instance.midi (juce::MidiMessage::noteOn (1, 45, (juce::uint8) 100));
    instance.run (maxBlock);
    ASSERT_GT (peak (instance.left(), maxBlock), 0.01f);

    instance.port ("cutoff") = 80.0f;
    // Eight times the promised length, yet within the 8192 samples of each buffer.
    instance.run (4096);
    EXPECT_LE (peak (instance.left(), 4096), 0.0f) << "not silent";
    // Silence alone is not enough: the plug-in still has to read its ports in a block it does not
    // render, so the new cutoff is looked up in its own state.
    EXPECT_EQ (instance.held().at ("cutoff"), 80.0f) << "the block's port values were not taken";

    // The note was sent once, before the long block, and has had no note-off, so this block has to
    // sound without a new one.
    instance.run (maxBlock);
    EXPECT_GT (peak (instance.left(), maxBlock), 0.01f) << "the voice fell silent";
}
} // namespace
