// The LV2 bundle through JUCE's LV2 hosting: what the host sees, renders that must match the
// VST3 bundle's sample for sample, and saved states.

#include "Support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{
const juce::File lv2Bundle (ONDREL_LV2_BUNDLE);
const juce::File vst3Bundle = ondrelBundle();

// Both formats get the same sample rate and block size, so a difference between them comes from
// the bundle. A failed load shows as a null instance, which the tests check before use.
render::Hosted load (const juce::File& bundle) { return loadOndrel (48000.0, 512, bundle); }

// Name and vendor are compared with the VST3's instead of with fixed texts, so the two bundles
// have to agree whatever they are called. The format and the URI have no counterpart there and are
// spelled out.
TEST (Lv2Hosting, NamesItselfLikeTheVst3)
{
    const auto lv2 = load (lv2Bundle);
    const auto vst3 = load (vst3Bundle);
    ASSERT_TRUE (lv2.instance != nullptr && vst3.instance != nullptr);

    EXPECT_EQ (lv2.description.pluginFormatName, "LV2");
    EXPECT_EQ (lv2.description.fileOrIdentifier, "urn:brindlewerk:ondrel");
    // JUCE's LV2 host reads no version; lv2info shows it (doap:revision).
    for (const auto& [what, seen, expected] : { std::tuple { "name", lv2.description.name, vst3.description.name },
                                                { "vendor", lv2.description.manufacturerName, vst3.description.manufacturerName } })
        EXPECT_EQ (seen, expected) << what;
    EXPECT_TRUE (lv2.description.isInstrument);

    auto& plugin = *lv2.instance;
    EXPECT_EQ (plugin.getBusCount (true), 0);
    // An assertion, because the next line reads the layout of output bus 0.
    ASSERT_EQ (plugin.getBusCount (false), 1);
    EXPECT_EQ (plugin.getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin.acceptsMidi());
    EXPECT_FALSE (plugin.producesMidi());
    EXPECT_TRUE (plugin.hasEditor());
}

TEST (Lv2Hosting, PresetsAreTheFactoryProgramsInOrder)
{
    auto lv2 = load (lv2Bundle);
    auto vst3 = load (vst3Bundle);
    ASSERT_TRUE (lv2.instance != nullptr && vst3.instance != nullptr);

    // Stops the test on a wrong count, so the loop asks neither host for a program it does not
    // have.
    ASSERT_EQ (lv2.instance->getNumPrograms(), 15);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ (lv2.instance->getProgramName (i), vst3.instance->getProgramName (i)) << i;
}

TEST (Lv2Hosting, ParametersHaveTheVst3NamesRangesAndDefaults)
{
    auto lv2 = load (lv2Bundle);
    auto vst3 = load (vst3Bundle);
    ASSERT_TRUE (lv2.instance != nullptr && vst3.instance != nullptr);

    // Parameters are looked up by id, so their position in either host's list is not compared.
    for (const auto* id : { "glide", "octave", "mix", "cutoff", "resonance", "filterDecay", "intensity", "filterVelocity",
                            "ampDecay", "ampVelocity", "overdrive", "volume", "bendUp", "bendDown", "tune" })
    {
        auto* a = render::findParameter (*lv2.instance, id);
        auto* b = render::findParameter (*vst3.instance, id);
        ASSERT_TRUE (a != nullptr && b != nullptr) << id;
        EXPECT_EQ (a->getName (64), b->getName (64)) << id;
        // The LV2 host shows plain numbers where the VST3 client shows two decimals.
        const auto same = [&] (const char* what, float lv2Position, float vst3Position)
        {
            // Reading the number back from the text makes "33" and "33.00" equal and drops a unit
            // after the number; the texts themselves appear only in the failure message.
            EXPECT_EQ (render::valueText (*a, lv2Position).getFloatValue(), render::valueText (*b, vst3Position).getFloatValue())
                << id << " " << what << ": " << render::valueText (*a, lv2Position) << " and " << render::valueText (*b, vst3Position);
        };
        same ("minimum", 0.0f, 0.0f);
        same ("maximum", 1.0f, 1.0f);
        // Each default is turned into text by its own parameter, so what has to match is the plain
        // value, not the normalised position.
        same ("default", a->getDefaultValue(), b->getDefaultValue());
    }
}

TEST (Lv2Hosting, OpensTheBundleItIsGivenWhileAnotherCopyIsInstalled)
{
    // A copy in ~/.lv2 without its binary: lilv would keep whichever bundle of the URI it found
    // first, and JUCE's LV2 hosting reads ~/.lv2 before it is given a path.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ondrel-home-" + juce::Uuid().toString());
    const auto installed = home.getChildFile (".lv2/Ondrel.lv2");
    ASSERT_TRUE (lv2Bundle.copyDirectoryTo (installed));
    // With its binary gone the installed copy cannot run, so opening it by mistake fails the test
    // instead of passing unnoticed.
    for (const auto& binary : installed.findChildFiles (juce::File::findFiles, false, "*.so"))
        binary.deleteFile();
    // Copied into a string before setenv, which may invalidate the pointer getenv returned.
    const juce::String realHome (std::getenv ("HOME"));
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    juce::String error;
    auto hosted = render::loadBundle (lv2Bundle, 48000.0, 512, error);
    // HOME is put back and the copy deleted before the first assertion on the result, so a failed
    // load leaves neither behind for the tests that follow.
    setenv ("HOME", realHome.toRawUTF8(), 1);
    home.deleteRecursively();

    ASSERT_NE (hosted.instance, nullptr) << error;
    juce::MidiMessageSequence note;
    // Loading alone could succeed without a working engine; a note of 0.3 seconds has to be heard
    // as well.
    note.addEvent (juce::MidiMessage::noteOn (1, 48, 0.8f), 0.0);
    note.addEvent (juce::MidiMessage::noteOff (1, 48), 0.3);
    const auto audio = render::render (*hosted.instance, render::placeEvents (note, 48000.0), {});
    EXPECT_GT (audio.getMagnitude (0, 0, audio.getNumSamples()), 0.01f);
}

TEST (Lv2Hosting, RendersTheSameSamplesAsTheVst3)
{
    juce::MidiMessageSequence demo;
    // An empty string means the file was read; otherwise the text is the error.
    ASSERT_EQ (render::readMidiFile (juce::File (ONDREL_DEMO), demo), "");

    // Each take is a program number and a list of edits written as id=text. The octave text goes
    // through CharPointer_UTF8 because its prime sign is not ASCII, which a plain literal given to
    // juce::String has to be.
    const struct
    {
        const char* what;
        Patch patch;
    } takes[] = {
        { "demo phrase", { -1, {} } },
        { "Analog Bass 02 (a program's glide of 22.6)", { 3, {} } },
        { "Resonant Bass", { 13, {} } },
        { "Classic Acid Bass", { 5, {} } },
        { "House Organ", { 9, {} } },
        { "Overdrive Bass, edited", { 11, { juce::String ("cutoff=71.3"), "glide=300", juce::String (juce::CharPointer_UTF8 ("octave=32\xe2\x80\xb2")), "volume=-6", "tune=-37.5" } } },
    };
    for (const auto& take : takes)
    {
        const auto lv2 = playThroughBundle (demo, take.patch, {}, lv2Bundle);
        const auto vst3 = playThroughBundle (demo, take.patch, {}, vst3Bundle);
        // The comparison below runs to the LV2 render's length in both buffers, so unequal lengths
        // must stop the test here.
        ASSERT_EQ (lv2.getNumSamples(), vst3.getNumSamples()) << take.what;
        ASSERT_EQ (lv2.getNumChannels(), 2) << take.what;
        // Two silent renders would match too, so the reference has to contain sound.
        EXPECT_GT (vst3.getMagnitude (0, 0, vst3.getNumSamples()), 0.01f) << take.what;
        for (int ch = 0; ch < 2; ++ch)
        {
            // Bit for bit.
            const auto* a = lv2.getReadPointer (ch);
            const auto* b = vst3.getReadPointer (ch);
            // The count goes up at each mismatch, but first is set only while it was still 0. If
            // samples 10 and 20 differ, the result is differing = 2 and first = 10.
            int differing = 0, first = -1;
            for (int i = 0; i < lv2.getNumSamples(); ++i)
                if (std::memcmp (a + i, b + i, sizeof (float)) != 0 && differing++ == 0)
                    first = i;
            EXPECT_EQ (differing, 0) << take.what << ", channel " << ch << ", first at sample " << first;
        }
    }
}

//==============================================================================
// State: JUCE's LV2 host saves lilv's state text, in which JUCE's client keeps the plug-in's own
// saved state as a string. Decoding that string shows what the plug-in itself saved.

std::unique_ptr<juce::XmlElement> pluginState (juce::AudioPluginInstance& plugin)
{
    // Takes the text between the first pair of quotes after the state's key, undoes JUCE's own
    // base64 form, and reads the binary XML inside. A missing or undecodable string is reported
    // here and gives null; a block that is not JUCE's binary XML gives null without a report, so
    // callers assert on the result.
    juce::MemoryBlock saved;
    plugin.getStateInformation (saved);
    const auto text = saved.toString();
    const auto property = text.fromFirstOccurrenceOf ("urn:brindlewerk:ondrel:StateString>", false, false);
    const auto encoded = property.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    juce::MemoryBlock block;
    if (encoded.isEmpty() || ! block.fromBase64Encoding (encoded))
    {
        ADD_FAILURE() << "no plug-in state in:\n" << text;
        return {};
    }
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

// Call this after selecting a program or setting parameters and before saving, or the save may
// still hold the old values. The audio is thrown away.
void processOneBlock (juce::AudioPluginInstance& plugin)
{
    // Parameter changes reach an LV2 plug-in with the next block it processes.
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    plugin.processBlock (audio, midi);
}

// One edit for each of the fifteen parameters: the text typed into the host and the number
// expected in the saved XML. They agree except for octave, where 8′ is saved as 2.
const struct
{
    const char* id;
    const char* text;
    float value;
} edits[] = {
    { "glide", "300", 300.0f },           { "octave", "8\xe2\x80\xb2", 2.0f }, { "mix", "33", 33.0f },
    { "cutoff", "71.3", 71.3f },          { "resonance", "12.5", 12.5f },      { "filterDecay", "1234.56", 1234.56f },
    { "intensity", "44", 44.0f },         { "filterVelocity", "55", 55.0f },   { "ampDecay", "777", 777.0f },
    { "ampVelocity", "66", 66.0f },       { "overdrive", "20", 20.0f },        { "volume", "-6", -6.0f },
    { "bendUp", "7", 7.0f },              { "bendDown", "3", 3.0f },           { "tune", "-37.5", -37.5f },
};

TEST (Lv2Hosting, SavedStateReopensInAFreshInstance)
{
    auto first = load (lv2Bundle);
    ASSERT_NE (first.instance, nullptr);
    // The program comes first and the edits on top, so the saved state has to carry both the
    // program number and values of its own.
    ASSERT_EQ (render::selectProgram (*first.instance, 7), "");
    for (const auto& edit : edits)
        ASSERT_EQ (render::setParameter (*first.instance, juce::String (edit.id) + "=" + juce::String::fromUTF8 (edit.text)), "");
    processOneBlock (*first.instance);

    juce::MemoryBlock saved;
    // These bytes are the host's complete state and go to the fresh instance; pluginState saves
    // once more, only to look inside.
    first.instance->getStateInformation (saved);
    const auto before = pluginState (*first.instance);
    ASSERT_NE (before, nullptr);
    // The fallback of -1 makes a missing attribute fail like a wrong number.
    EXPECT_EQ (before->getIntAttribute ("program", -1), 7);
    for (const auto& edit : edits)
    {
        const auto* param = before->getChildByAttribute ("id", edit.id);
        ASSERT_NE (param, nullptr) << edit.id;
        // The host hands LV2 plug-ins plain values, which may land a float step away.
        EXPECT_NEAR (param->getDoubleAttribute ("value"), edit.value, 1e-3) << edit.id;
    }

    auto fresh = load (lv2Bundle);
    ASSERT_NE (fresh.instance, nullptr);
    fresh.instance->setStateInformation (saved.getData(), (int) saved.getSize());
    const auto after = pluginState (*fresh.instance);
    ASSERT_NE (after, nullptr);
    // No tolerance here, unlike against the typed values: the reloaded state must repeat the saved
    // one exactly, and false means that the order of attributes counts too.
    EXPECT_TRUE (after->isEquivalentTo (before.get(), false)) << after->toString() << "\nsaved:\n" << before->toString();
}

TEST (Lv2Hosting, DamagedStateChangesNothing)
{
    auto plugin = load (lv2Bundle);
    ASSERT_NE (plugin.instance, nullptr);
    ASSERT_EQ (render::selectProgram (*plugin.instance, 10), "");
    // Lets program 10 reach the plug-in before the reference state is taken.
    processOneBlock (*plugin.instance);
    juce::MemoryBlock saved;
    plugin.instance->getStateInformation (saved);
    const auto before = pluginState (*plugin.instance);
    ASSERT_NE (before, nullptr);

    const auto text = saved.toString();
    // The same cut as in pluginState, but the encoded text is kept, so that it can be replaced
    // inside the host's state.
    const auto encoded = text.fromFirstOccurrenceOf ("urn:brindlewerk:ondrel:StateString>", false, false)
                             .fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    // The damage below is done by replacing this text, which needs something to find.
    ASSERT_TRUE (encoded.isNotEmpty());
    juce::MemoryBlock garbage (997);
    // A fixed seed, so the same 997 bytes are tried on each run.
    juce::Random random (11);
    random.fillBitsRandomly (garbage.getData(), garbage.getSize());

    // Apart from the random bytes, the host's text around the string stays intact, so the damage
    // is in what the plug-in itself is given. The wrong byte swaps the character at index 40 for
    // A, or for B if it was an A, so it differs in any case and the length stays the same.
    const struct
    {
        const char* what;
        juce::String state;
    } damaged[] = {
        { "random bytes", garbage.toString() },
        { "plug-in state cut in half", text.replace (encoded, encoded.substring (0, encoded.length() / 2)) },
        { "plug-in state with a wrong byte", text.replace (encoded, encoded.substring (0, 40) + (encoded[40] == 'A' ? "B" : "A") + encoded.substring (41)) },
        { "plug-in state of another plug-in", text.replace (encoded, [] {
              // Correctly encoded and readable XML, wrong only in its root element, so decoding
              // cannot be what turns it away.
              juce::MemoryBlock other;
              juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("OtherState"), other);
              return other.toBase64Encoding();
          }()) },
        { "empty plug-in state", text.replace (encoded, "") },
    };
    // All go into one instance with no reset between them, and each result is compared with the
    // state from before the first, so a change that one leaves behind cannot become the new
    // reference.
    for (const auto& d : damaged)
    {
        const auto bytes = d.state.toStdString();
        plugin.instance->setStateInformation (bytes.data(), (int) bytes.size());
        const auto after = pluginState (*plugin.instance);
        ASSERT_NE (after, nullptr) << d.what;
        EXPECT_TRUE (after->isEquivalentTo (before.get(), false)) << d.what << ":\n" << after->toString();
    }
}
} // namespace
