// The installed LV2 bundle as Debian's lilv tools list it, and its parameters as lilv reads them.

#include <juce_core/juce_core.h>
#include <lilv/lilv.h>

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
const juce::String ondrelUri ("urn:brindlewerk:ondrel");
const juce::String lv2 ("http://lv2plug.in/ns/lv2core#");
const juce::String atom ("http://lv2plug.in/ns/ext/atom#");

// A copy of the built bundle alone in a folder, as tools/install.sh puts it into ~/.lv2.
struct InstalledBundle
{
    InstalledBundle()
    {
        folder.createDirectory();
        juce::File (ONDREL_LV2_BUNDLE).copyDirectoryTo (bundle);
    }

    ~InstalledBundle() { folder.deleteRecursively(); }

    // A lilv tool that sees this folder and Debian's LV2 specifications, nothing installed elsewhere.
    juce::String run (const char* tool, const juce::StringArray& arguments) const
    {
        juce::StringArray command { "env", "LV2_PATH=" + folder.getFullPathName() + ":/usr/lib/lv2", tool };
        command.addArray (arguments);
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut))
        {
            ADD_FAILURE() << "cannot run " << tool;
            return {};
        }
        const auto output = process.readAllProcessOutput();
        EXPECT_TRUE (process.waitForProcessToFinish (30000));
        EXPECT_EQ (process.getExitCode(), 0u) << tool;
        return output;
    }

    // A name of its own: tests running at the same time would otherwise pick the same free name.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("ondrel-lv2-" + juce::Uuid().toString());
    juce::File bundle = folder.getChildFile ("Ondrel.lv2");
};

// "Key: value" lines of lv2info; a value continues on lines without a key of their own.
struct Section
{
    std::map<juce::String, juce::StringArray> fields;

    juce::String operator[] (const juce::String& key) const
    {
        const auto it = fields.find (key);
        return it == fields.end() ? juce::String() : it->second.joinIntoString ("\n");
    }
};

// The plug-in's own fields, then one section per "Port N:". A key starts a line at its section's
// depth of tabs (one for the plug-in, two for a port); deeper or space-indented lines continue it.
std::vector<Section> parseLv2Info (const juce::String& text)
{
    std::vector<Section> sections (1);
    juce::String key;
    for (const auto& line : juce::StringArray::fromLines (text))
    {
        const auto content = line.trimStart();
        if (content.isEmpty())
            continue;
        const int depth = line.length() - line.trimCharactersAtStart ("\t").length();
        if (depth == 1 && content.startsWith ("Port ") && content.endsWithChar (':'))
        {
            sections.emplace_back();
            key = {};
            continue;
        }
        const int colon = content.indexOfChar (':');
        const bool startsKey =  depth == (sections.size() == 1 ? 1 : 2) && line[depth] != ' ' && colon > 0
                               && (colon + 1 == content.length() || content[colon + 1] == ' ');
        if (startsKey)
        {
            key = content.substring (0, colon);
            auto& values = sections.back().fields[key];
            if (const auto value = content.substring (colon + 1).trim(); value.isNotEmpty())
                values.add (value);
        }
        else if (key.isNotEmpty())
        {
            sections.back().fields[key].add (content.trim());
        }
    }
    return sections;
}

const char* const programNames[] = {
    "Default Preset", "Initialize Setting", "Analog Bass 01", "Analog Bass 02", "Bass Bleep",
    "Classic Acid Bass", "Clean Bass", "Dub Bass", "Hollow Bass", "House Organ",
    "Mister Q", "Overdrive Bass", "Plug Bass", "Resonant Bass", "Subsonic Bass",
};

TEST (Lv2Listing, Lv2lsNamesThePluginByItsUri)
{
    const InstalledBundle installed;
    const auto uris = juce::StringArray::fromLines (installed.run (ONDREL_LV2LS, {}).trim());
    EXPECT_TRUE (uris.contains (ondrelUri)) << uris.joinIntoString (" ");
}

TEST (Lv2Listing, Lv2infoShowsAnInstrumentWithItsPresetsAndEditor)
{
    const InstalledBundle installed;
    const auto info = parseLv2Info (installed.run (ONDREL_LV2INFO, { ondrelUri }));
    const auto& plugin = info.front();

    EXPECT_EQ (plugin["Name"], "Ondrel");
    EXPECT_EQ (plugin["Class"], "Instrument Plugin");
    EXPECT_EQ (plugin["Author"], "Brindlewerk");
    // The vendor has no web site or address: nothing may stand in for them.
    EXPECT_EQ (plugin.fields.count ("Author Email"), 0u) << plugin["Author Email"];
    EXPECT_EQ (plugin.fields.count ("Author Homepage"), 0u) << plugin["Author Homepage"];
    EXPECT_EQ (plugin["Bundle"], juce::URL (installed.bundle).toString (false) + "/");

    // The editor, for hosts that embed X11 windows.
    EXPECT_TRUE (plugin["UIs"].contains (ondrelUri + ":UI")) << plugin["UIs"];
    EXPECT_TRUE (plugin["UIs"].contains ("http://lv2plug.in/ns/extensions/ui#X11UI")) << plugin["UIs"];

    std::set<juce::String> presets, expected (std::begin (programNames), std::end (programNames));
    for (const auto& name : plugin.fields.at ("Presets"))
        presets.insert (name);
    EXPECT_EQ (presets, expected);
}

TEST (Lv2Listing, Lv2infoShowsStereoOutputAMidiInputAndNoAudioInput)
{
    const InstalledBundle installed;
    const auto info = parseLv2Info (installed.run (ONDREL_LV2INFO, { ondrelUri }));

    const struct
    {
        const char* symbol;
        const char* name;
        juce::String kind, direction, designation;
    } ports[] = {
        { "audio_out_1", "Audio Out 1", lv2 + "AudioPort", lv2 + "OutputPort", "http://lv2plug.in/ns/ext/port-groups#left" },
        { "audio_out_2", "Audio Out 2", lv2 + "AudioPort", lv2 + "OutputPort", "http://lv2plug.in/ns/ext/port-groups#right" },
        { "in", "In", atom + "AtomPort", lv2 + "InputPort", lv2 + "control" },
        { "out", "Out", atom + "AtomPort", lv2 + "OutputPort", lv2 + "control" },
        { "latency", "Latency", lv2 + "ControlPort", lv2 + "OutputPort", lv2 + "latency" },
        { "freeWheeling", "Free Wheeling", lv2 + "ControlPort", lv2 + "InputPort", lv2 + "freeWheeling" },
        { "enabled", "Enabled", lv2 + "ControlPort", lv2 + "InputPort", lv2 + "enabled" },
    };
    // The parameters' control ports follow, as the next test lists them.
    ASSERT_EQ (info.size(), std::size (ports) + 15 + 1);
    for (size_t i = 0; i < std::size (ports); ++i)
    {
        const auto& port = info[i + 1];
        const auto& want = ports[i];
        EXPECT_EQ (port["Symbol"], want.symbol) << "port " << i;
        EXPECT_EQ (port["Name"], want.name) << "port " << i;
        const auto types = port.fields.count ("Type") ? port.fields.at ("Type") : juce::StringArray();
        EXPECT_TRUE (types.contains (want.kind) && types.contains (want.direction)) << want.symbol << ": " << types.joinIntoString (" ");
        EXPECT_EQ (port["Designation"], want.designation) << want.symbol;
    }
}

//==============================================================================
// lilv itself, for what lv2info does not print: MIDI on the input port and the parameters.

struct LilvWorldOf
{
    explicit LilvWorldOf (const juce::File& bundle)
    {
        auto* bundleUri = lilv_new_file_uri (world, nullptr, (bundle.getFullPathName() + "/").toRawUTF8());
        lilv_world_load_bundle (world, bundleUri);
        lilv_node_free (bundleUri);
        uri = lilv_new_uri (world, ondrelUri.toRawUTF8());
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        if (plugin != nullptr)
            lilv_world_load_resource (world, uri);
    }

    ~LilvWorldOf()
    {
        for (auto* n : nodes)
            lilv_node_free (n);
        lilv_node_free (uri);
        lilv_world_free (world);
    }

    LilvNode* node (const juce::String& text)
    {
        return nodes.emplace_back (lilv_new_uri (world, text.toRawUTF8()));
    }

    LilvNode* string (const juce::String& text)
    {
        return nodes.emplace_back (lilv_new_string (world, text.toRawUTF8()));
    }

    // The one value of subject's property, as text: a URI, a literal, or for a blank node the
    // value of its own property inner.
    juce::String get (const LilvNode* subject, const juce::String& property, const juce::String& inner = {})
    {
        auto* value = lilv_world_get (world, subject, node (property), nullptr);
        juce::String text;
        if (value != nullptr && lilv_node_is_blank (value) && inner.isNotEmpty())
            text = get (value, inner);
        else if (value != nullptr)
            text = juce::String::fromUTF8 (lilv_node_as_string (value));
        lilv_node_free (value);
        return text;
    }

    LilvWorld* world = lilv_world_new();
    LilvNode* uri = nullptr;
    const LilvPlugin* plugin = nullptr;
    std::vector<LilvNode*> nodes;
};

TEST (Lv2Listing, InputPortTakesMidi)
{
    const InstalledBundle installed;
    LilvWorldOf lilv (installed.bundle);
    ASSERT_NE (lilv.plugin, nullptr);

    const auto* in = lilv_plugin_get_port_by_symbol (lilv.plugin, lilv.string ("in"));
    ASSERT_NE (in, nullptr);
    EXPECT_TRUE (lilv_port_supports_event (lilv.plugin, in, lilv.node ("http://lv2plug.in/ns/ext/midi#MidiEvent")));
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (lilv.plugin, lilv.node (lv2 + "AudioPort"), lilv.node (lv2 + "InputPort"), nullptr), 0u);
}

TEST (Lv2Listing, PublishesTheFifteenParametersAsControlInputPorts)
{
    const InstalledBundle installed;
    LilvWorldOf lilv (installed.bundle);
    ASSERT_NE (lilv.plugin, nullptr);

    const juce::String units ("http://lv2plug.in/ns/extensions/units#");
    const struct
    {
        const char* symbol;
        const char* name;
        float minimum, maximum, defaultValue;
        juce::String unit;
        const char* properties; // besides lv2:connectionOptional, which new ports must have
    } rows[] = {
        { "glide", "Glide", 0, 2000, 22.6f, units + "ms", "" },
        { "octave", "Octave", 0, 2, 1, "", "integer enumeration" },
        { "mix", "Saw / Square Mix", 0, 100, 0, units + "pc", "" },
        { "cutoff", "Cutoff", 0, 100, 34.65f, units + "pc", "" },
        { "resonance", "Resonance", 0, 100, 50.39f, units + "pc", "" },
        { "filterDecay", "Filter Decay", 1, 10000, 2400, units + "ms", "" },
        { "intensity", "Filter Intensity", 0, 100, 27, units + "pc", "" },
        { "filterVelocity", "Filter Velocity", 0, 100, 65, units + "pc", "" },
        { "ampDecay", "Volume Decay", 1, 10000, 6050, units + "ms", "" },
        { "ampVelocity", "Volume Velocity", 0, 100, 9, units + "pc", "" },
        { "overdrive", "Overdrive", 0, 100, 0, units + "pc", "" },
        { "volume", "Volume", -60, 6, 0, units + "db", "" },
        { "bendUp", "Pitch Bend Up", 0, 24, 12, units + "semitone12TET", "integer" },
        { "bendDown", "Pitch Bend Down", -1, 24, -1, units + "semitone12TET", "integer" },
        { "tune", "Tune", -100, 100, 0, units + "cent", "" },
    };

    // Every port property a control port could carry, to see that no other is claimed.
    const char* const allProperties[] = { "integer", "enumeration", "toggled", "connectionOptional" };

    // The first seven ports are the audio, atom and designated ports listed above.
    ASSERT_EQ (lilv_plugin_get_num_ports (lilv.plugin), 7 + std::size (rows));
    for (uint32_t i = 0; i < std::size (rows); ++i)
    {
        const auto& row = rows[i];
        const auto* port = lilv_plugin_get_port_by_index (lilv.plugin, 7 + i);
        SCOPED_TRACE (row.symbol);
        EXPECT_TRUE (lilv_port_is_a (lilv.plugin, port, lilv.node (lv2 + "InputPort")));
        EXPECT_TRUE (lilv_port_is_a (lilv.plugin, port, lilv.node (lv2 + "ControlPort")));
        EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (lilv.plugin, port)), row.symbol);
        auto* name = lilv_port_get_name (lilv.plugin, port);
        EXPECT_STREQ (lilv_node_as_string (name), row.name);
        lilv_node_free (name);

        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (lilv.plugin, port, &defaultValue, &minimum, &maximum);
        ASSERT_TRUE (defaultValue != nullptr && minimum != nullptr && maximum != nullptr);
        EXPECT_EQ (lilv_node_as_float (defaultValue), row.defaultValue);
        EXPECT_EQ (lilv_node_as_float (minimum), row.minimum);
        EXPECT_EQ (lilv_node_as_float (maximum), row.maximum);
        for (auto* n : { defaultValue, minimum, maximum })
            lilv_node_free (n);

        auto* unit = lilv_port_get (lilv.plugin, port, lilv.node (units + "unit"));
        EXPECT_EQ (unit != nullptr ? juce::String (lilv_node_as_string (unit)) : juce::String(), row.unit);
        lilv_node_free (unit);

        const auto expected = juce::StringArray::fromTokens (juce::String (row.properties) + " connectionOptional", false);
        for (const auto* property : allProperties)
            EXPECT_EQ (lilv_port_has_property (lilv.plugin, port, lilv.node (lv2 + property)), expected.contains (property)) << property;
    }

    // The choice keeps its three names, primes included.
    const auto* octave = lilv_plugin_get_port_by_symbol (lilv.plugin, lilv.string ("octave"));
    auto* points = lilv_port_get_scale_points (lilv.plugin, octave);
    std::map<float, juce::String> labels;
    LILV_FOREACH (scale_points, i, points)
    {
        const auto* point = lilv_scale_points_get (points, i);
        labels[lilv_node_as_float (lilv_scale_point_get_value (point))] = juce::String::fromUTF8 (lilv_node_as_string (lilv_scale_point_get_label (point)));
    }
    lilv_scale_points_free (points);
    const auto prime = juce::String (juce::CharPointer_UTF8 ("\xe2\x80\xb2"));
    EXPECT_EQ (labels, (std::map<float, juce::String> { { 0.0f, "32" + prime }, { 1.0f, "16" + prime }, { 2.0f, "8" + prime } }));

    // One control per parameter: no patch properties besides the ports.
    for (const auto* property : { "http://lv2plug.in/ns/ext/patch#writable", "http://lv2plug.in/ns/ext/patch#readable" })
    {
        auto* found = lilv_world_find_nodes (lilv.world, lilv.uri, lilv.node (property), nullptr);
        EXPECT_EQ (lilv_nodes_size (found), 0u) << property;
        lilv_nodes_free (found);
    }
}

TEST (Lv2Listing, VersionFollowsLv2sRules)
{
    // The control ports raised the minor version from 0.2; even numbers mark a release.
    const InstalledBundle installed;
    LilvWorldOf lilv (installed.bundle);
    ASSERT_NE (lilv.plugin, nullptr);
    EXPECT_EQ (lilv.get (lilv.uri, lv2 + "minorVersion"), "2");
    EXPECT_EQ (lilv.get (lilv.uri, lv2 + "microVersion"), "0");
}

TEST (Lv2Listing, CarriesTheArtworkBesideItsBinary)
{
    // The editor looks for its artwork in OndrelArtwork/ beside a binary that is not inside
    // a Contents folder, which is where an LV2 bundle keeps it.
    const InstalledBundle installed;
    for (const auto* name : { "Panel.jpg", "Knobs.jpg" })
        EXPECT_TRUE (installed.bundle.getChildFile ("OndrelArtwork").getChildFile (name).existsAsFile()) << name;
    EXPECT_EQ (installed.bundle.findChildFiles (juce::File::findFiles, false, "*.so").size(), 1);
}
} // namespace
