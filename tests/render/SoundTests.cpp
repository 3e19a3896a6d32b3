// What the built bundle plays: pitch, velocity, pitch wheel and event timing, measured from the
// rendered samples.

#include "Support.h"

#include <cmath>
#include <vector>

namespace
{
juce::MidiMessage at (double seconds, juce::MidiMessage message)
{
    message.setTimeStamp (seconds);
    return message;
}

juce::MidiMessageSequence sequence (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiMessageSequence result;
    for (const auto& m : messages)
        result.addEvent (m);
    return result;
}

// Note 69 held for 1.2 s, the wheel set before it starts.
juce::MidiMessageSequence heldNote (int wheel = 8192, int note = 69)
{
    return sequence ({ at (0.0, juce::MidiMessage::pitchWheel (1, wheel)),
                       at (0.0, juce::MidiMessage::noteOn (1, note, (juce::uint8) 100)),
                       at (1.2, juce::MidiMessage::noteOff (1, note)) });
}

double semitones (double hz, double semis) { return hz * std::pow (2.0, semis / 12.0); }

TEST (HostedSound, HeldNotePlaysAtItsPitch)
{
    // The default program's filter envelope sweeps the cutoff down while the note sounds; the
    // filter's growing phase lag lowers the measured frequency by about a cent. The other cases
    // hold the cutoff still (intensity 0) and are measured to a fiftieth of a hertz.
    const struct
    {
        const char* what;
        juce::StringArray parameters;
        int note, wheel;
        double hz, tolerance;
    } cases[] = {
        { "note 69, default program", {}, 69, 8192, 440.0, 0.5 },
        { "note 69", { "intensity=0" }, 69, 8192, 440.0, 0.02 },
        { "note 57", { "intensity=0" }, 57, 8192, 220.0, 0.02 },
        { "octave 32'", { "intensity=0", "octave=0" }, 69, 8192, 220.0, 0.02 },
        { "octave 8'", { "intensity=0", "octave=2" }, 69, 8192, 880.0, 0.02 },
        { "tune +100 ct", { "intensity=0", "tune=100" }, 69, 8192, semitones (440.0, 1.0), 0.02 },
        { "tune -50 ct", { "intensity=0", "tune=-50" }, 69, 8192, semitones (440.0, -0.5), 0.02 },
        { "square alone, an octave lower", { "intensity=0", "mix=100" }, 69, 8192, 220.0, 0.02 },
        { "wheel fully up, bend up 12", { "intensity=0" }, 69, 16383, semitones (440.0, 12.0 * 8191.0 / 8192.0), 0.02 },
        { "wheel half up, bend up 2", { "intensity=0", "bendUp=2" }, 69, 8192 + 4096, semitones (440.0, 1.0), 0.02 },
        { "wheel fully down follows bend up", { "intensity=0" }, 69, 0, 220.0, 0.02 },
        { "wheel fully down, bend down 2", { "intensity=0", "bendDown=2" }, 69, 0, semitones (440.0, -2.0), 0.02 },
        { "wheel down, bend down 0", { "intensity=0", "bendDown=0" }, 69, 0, 440.0, 0.02 },
    };

    for (const auto& c : cases)
    {
        const auto audio = playThroughBundle (heldNote (c.wheel, c.note), { -1, c.parameters });
        // After the attack, tune and wheel have settled; the note still sounds.
        const double measured = strongestPartial (audio, 48000.0, 0.2, 1.2);
        EXPECT_NEAR (measured, c.hz, c.tolerance) << c.what << ": expected " << c.hz << " Hz, measured " << measured << " Hz";
    }
}

TEST (HostedSound, OscillatorsHaveTheirShapes)
{
    // With the filter wide open and still, the partials show the waveform: a sawtooth has every
    // harmonic, falling about as 1/n (the filter's input saturation bends that a little); the
    // square sits an octave lower and has odd harmonics only.
    const juce::StringArray open { "cutoff=100", "intensity=0", "resonance=0" };
    const struct
    {
        const char* what;
        const char* mix;
        double fundamental;
        std::vector<std::pair<double, double>> harmonics; // (multiple of the fundamental, level relative to it)
    } cases[] = {
        { "sawtooth", "mix=0", 440.0, { { 0.5, 0.0 }, { 1.5, 0.0 }, { 2, 1.0 / 2 }, { 3, 1.0 / 3 }, { 4, 1.0 / 4 }, { 5, 1.0 / 5 } } },
        { "square", "mix=100", 220.0, { { 0.5, 0.0 }, { 2, 0.0 }, { 3, 1.0 / 3 }, { 4, 0.0 }, { 5, 1.0 / 5 } } },
    };

    for (const auto& c : cases)
    {
        auto parameters = open;
        parameters.add (c.mix);
        const auto audio = playThroughBundle (heldNote(), { -1, parameters });
        const double fundamental = partialLevel (audio, 48000.0, c.fundamental, 0.2, 1.2);
        ASSERT_GT (fundamental, 0.01) << c.what;
        for (const auto& [multiple, expected] : c.harmonics)
        {
            const double relative = partialLevel (audio, 48000.0, c.fundamental * multiple, 0.2, 1.2) / fundamental;
            EXPECT_NEAR (relative, expected, expected * 0.2 + 0.002)
                << c.what << ": partial at " << multiple << " × " << c.fundamental << " Hz";
        }
    }
}

TEST (HostedSound, VelocityScalesTheLevelByTheVolumeVelocityAmount)
{
    // With the filter deaf to velocity and no overdrive, the chain after the filter is linear,
    // so the level follows the velocity scale ampVelocity × v + (1 − ampVelocity) exactly.
    const struct
    {
        int ampVelocity, velocity;
    } cases[] = { { 100, 64 }, { 100, 32 }, { 50, 64 }, { 9, 1 }, { 0, 20 } };

    const auto play = [] (int ampVelocity, int velocity)
    {
        const Patch patch { -1, { "filterVelocity=0", "overdrive=0", "ampVelocity=" + juce::String (ampVelocity) } };
        return playThroughBundle (sequence ({ at (0.0, juce::MidiMessage::noteOn (1, 57, (juce::uint8) velocity)),
                                              at (1.0, juce::MidiMessage::noteOff (1, 57)) }),
                                  patch);
    };

    for (const auto& c : cases)
    {
        const double loud = rms (play (c.ampVelocity, 127), 48000.0, 0.0, 1.0);
        const double soft = rms (play (c.ampVelocity, c.velocity), 48000.0, 0.0, 1.0);
        const double a = c.ampVelocity / 100.0;
        const double expected = (a * c.velocity / 127.0 + (1.0 - a)) / (a + (1.0 - a));
        EXPECT_NEAR (soft / loud, expected, 1e-4)
            << "ampVelocity " << c.ampVelocity << ", velocity " << c.velocity;
    }
}

TEST (HostedSound, VelocityOpensTheFilterByTheFilterVelocityAmount)
{
    // Softer notes are darker when the filter follows velocity, and equal when it does not.
    const auto brightness = [] (int filterVelocity, int velocity)
    {
        const Patch patch { -1, { "ampVelocity=0", "filterVelocity=" + juce::String (filterVelocity) } };
        const auto audio = playThroughBundle (sequence ({ at (0.0, juce::MidiMessage::noteOn (1, 45, (juce::uint8) velocity)),
                                                          at (0.5, juce::MidiMessage::noteOff (1, 45)) }),
                                              patch);
        return partialLevel (audio, 48000.0, 110.0 * 8, 0.0, 0.5) / partialLevel (audio, 48000.0, 110.0, 0.0, 0.5);
    };
    EXPECT_LT (brightness (100, 40), 0.8 * brightness (100, 127));
    EXPECT_NEAR (brightness (0, 40), brightness (0, 127), 1e-6);
}

TEST (HostedSound, LegatoNoteKeepsThePhrasesVelocity)
{
    const auto play = [] (int secondVelocity)
    {
        const Patch patch { -1, { "ampVelocity=100" } };
        return playThroughBundle (sequence ({ at (0.0, juce::MidiMessage::noteOn (1, 57, (juce::uint8) 127)),
                                              at (0.3, juce::MidiMessage::noteOn (1, 60, (juce::uint8) secondVelocity)),
                                              at (0.8, juce::MidiMessage::noteOff (1, 60)),
                                              at (0.8, juce::MidiMessage::noteOff (1, 57)) }),
                                  patch);
    };
    const auto loud = play (127), soft = play (20);
    for (int i = 0; i < loud.getNumSamples(); ++i)
        ASSERT_EQ (soft.getSample (0, i), loud.getSample (0, i)) << "sample " << i;

    // The legato note is played: the pitch moves from A (220 Hz) to C (261.63 Hz). And velocity
    // does matter here: a fresh note at 20 is far quieter.
    EXPECT_NEAR (strongestPartial (loud, 48000.0, 0.05, 0.3), 220.0, 0.5);
    EXPECT_NEAR (strongestPartial (loud, 48000.0, 0.4, 0.8), semitones (220.0, 3.0), 0.5);
    const Patch patch { -1, { "ampVelocity=100" } };
    const auto fresh = [&] (int velocity)
    {
        return playThroughBundle (sequence ({ at (0.0, juce::MidiMessage::noteOn (1, 60, (juce::uint8) velocity)),
                                              at (0.5, juce::MidiMessage::noteOff (1, 60)) }),
                                  patch);
    };
    EXPECT_LT (rms (fresh (20), 48000.0, 0.0, 0.5), 0.3 * rms (fresh (127), 48000.0, 0.0, 0.5));
}

TEST (HostedSound, NoteStartsAtTheSampleOfItsTime)
{
    const struct
    {
        double rate;
        int block;
        double seconds;
    } cases[] = {
        { 48000.0, 512, 0.25 },      // sample 12000, inside a block
        { 48000.0, 512, 0.2500113 }, // 12000.54 rounds up
        { 44100.0, 100, 0.123456 },  // 5444.41 rounds down
        { 96000.0, 64, 0.5 },        // on a block boundary
    };

    for (const auto& c : cases)
    {
        render::Settings settings;
        settings.rate = c.rate;
        settings.block = c.block;
        settings.tailSeconds = 0.1;
        const auto audio = playThroughBundle (sequence ({ at (c.seconds, juce::MidiMessage::noteOn (1, 69, (juce::uint8) 100)) }),
                                              {}, settings);
        int first = 0;
        while (first < audio.getNumSamples() && juce::exactlyEqual (audio.getSample (0, first), 0.0f))
            ++first;
        EXPECT_EQ (first, (int) std::lround (c.seconds * c.rate))
            << "note-on at " << c.seconds << " s, " << c.rate << " Hz, blocks of " << c.block;
    }
}
} // namespace
