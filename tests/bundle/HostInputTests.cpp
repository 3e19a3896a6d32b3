// What careless or broken hosts send through the raw interfaces: parameter values that are not
// numbers or lie outside 0..1, blocks of impossible lengths, SysEx and other data events. None of
// it may silence, crash or stall the voice, and a host's own program choice is not sent back.

#include "VstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

using namespace Steinberg;

namespace
{
Vst::Event noteOn (int16 pitch)
{
    Vst::Event e {};
    e.type = Vst::Event::kNoteOnEvent;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = 0.8f;
    e.noteOn.noteId = -1;
    return e;
}

Vst::Event dataEvent (const std::vector<uint8>& bytes, uint32 type = Vst::DataEvent::kMidiSysEx)
{
    Vst::Event e {};
    e.type = Vst::Event::kDataEvent;
    e.sampleOffset = 7;
    e.data.type = type;
    e.data.size = static_cast<uint32> (bytes.size());
    e.data.bytes = bytes.data();
    return e;
}

float peak (const std::vector<float>& samples)
{
    float result = 0.0f;
    for (auto x : samples)
        result = std::max (result, std::abs (x));
    return result;
}

// Sound from the voice: not silence, and nothing left of what the host's buffers held.
bool sounds (const std::vector<float>& samples)
{
    return peak (samples) > 0.01f && peak (samples) < 2.0f;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// An instance processing blocks of up to 512 samples; ready says whether it got that far.
struct Started
{
    Started() : ready (instance.controller != nullptr && instance.startProcessing (512)) {}

    host::Instance instance;
    const bool ready;
};

enum class Path
{
    controller, // setParamNormalized, as a host's generic editor or a remote control does
    process,    // a parameter change inside process(), as automation arrives
};

// Where a parameter is moved to start with: the path that moves it audibly (JUCE's MIDI-controller
// parameters only in process(); a host's program choice only through the controller).
struct Start
{
    double value;
    Path path;
};

// The parameter moved to its start, with a note, then the value through the given path, then
// more blocks: what the left output holds.
std::vector<float> play (host::Instance& instance, Path path, Vst::ParamID id, Start start, std::optional<double> value)
{
    host::Block first { {}, { noteOn (45) }, 512 };
    if (start.path == Path::controller)
        instance.controller->setParamNormalized (id, start.value);
    else
        first.changes.push_back ({ id, start.value });
    auto out = instance.process (first).left;
    host::Block next { {}, {}, 512 };
    if (value && path == Path::controller)
        instance.controller->setParamNormalized (id, *value);
    if (value && path == Path::process)
        next.changes.push_back ({ id, *value });
    for (int block = 0; block < 4; ++block)
    {
        const auto more = instance.process (next).left;
        out.insert (out.end(), more.begin(), more.end());
        next.changes.clear();
    }
    return out;
}

TEST (HostileHost, ValuesThatAreNotNumbersChangeNothingAndOthersAreClampedOnEveryPath)
{
    ASSERT_NE (host::factory(), nullptr) << "the bundle did not load";
    // A parameter of the plug-in's own, JUCE's program and bypass parameters, and one of JUCE's
    // MIDI-controller parameters (the pitch wheel on channel 1), each first moved away from its
    // default: a value that is not a number must leave it there, not put the default back.
    const std::pair<const char*, Start> parameters[] = { { "Tune", { 0.8, Path::process } },
                                                         { "Program", { 4.0 / 14.0, Path::controller } },
                                                         { "Bypass", { 1.0, Path::process } },
                                                         { "MIDI CC 0|129", { 0.75, Path::process } } };
    const std::pair<const char*, Path> paths[] = { { "controller", Path::controller }, { "process", Path::process } };
    const double values[] = { NAN, INFINITY, -INFINITY, 1.5, -0.5, 1e300 };

    for (const auto& [parameter, start] : parameters)
        for (const auto& [pathName, path] : paths)
        {
            {
                // The start value is heard: a reset to the default would not sound the same.
                SCOPED_TRACE (testing::Message() << parameter << " moved to " << start.value << ", then through " << pathName);
                Started moved, plain;
                ASSERT_TRUE (moved.ready && plain.ready) << "no processing plug-in instance";
                const auto id = host::parameterId (*moved.instance.controller, parameter);
                Vst::ParameterInfo info {};
                for (int32 i = 0; i < plain.instance.controller->getParameterCount(); ++i)
                    if (plain.instance.controller->getParameterInfo (i, info) == kResultOk && info.id == id)
                        break;
                EXPECT_FALSE (sameBits (play (moved.instance, path, id, start, std::nullopt),
                                        play (plain.instance, path, id, { info.defaultNormalizedValue, start.path }, std::nullopt)));
            }
            for (const auto value : values)
            {
                SCOPED_TRACE (testing::Message() << parameter << " = " << value << " through " << pathName);
                // What the value must act as: nothing at all, or the nearer end of 0..1.
                const auto sanitised = std::isfinite (value) ? std::optional (std::clamp (value, 0.0, 1.0)) : std::nullopt;
                Started hostile, reference;
                ASSERT_TRUE (hostile.ready && reference.ready) << "no processing plug-in instance";
                const auto id = host::parameterId (*hostile.instance.controller, parameter);
                ASSERT_NE (id, Vst::kNoParamId);

                const auto heard = play (hostile.instance, path, id, start, value);
                const auto expected = play (reference.instance, path, id, start, sanitised);
                // (A note that starts while bypassed is not heard.)
                EXPECT_TRUE (std::strcmp (parameter, "Bypass") == 0 || sounds (expected)) << "the note did not sound";
                EXPECT_TRUE (sameBits (heard, expected)) << "peak " << peak (heard) << " where " << peak (expected);

                const auto shown = hostile.instance.controller->getParamNormalized (id);
                EXPECT_TRUE (shown >= 0.0 && shown <= 1.0) << shown;
                EXPECT_EQ (shown, reference.instance.controller->getParamNormalized (id));
            }
        }
}

TEST (HostileHost, BlocksOfImpossibleLengthsAreRefusedWithSilenceAndTheVoicePlaysOn)
{
    ASSERT_NE (host::factory(), nullptr) << "the bundle did not load";
    const struct
    {
        int32 numSamples;
        tresult result;
    } blocks[] = {
        { 512, kResultTrue },            // the prepared length
        { 0, kResultTrue },              // parameters only
        { 513, kInvalidArgument },       // one sample more than prepared
        { 4096, kInvalidArgument },      // a host that changed its block size without telling
        { -1, kInvalidArgument },
        { -65536, kInvalidArgument },
    };
    for (const auto& block : blocks)
    {
        SCOPED_TRACE (testing::Message() << block.numSamples << " samples after 512 were prepared");
        Started started;
        ASSERT_TRUE (started.ready) << "no processing plug-in instance";
        auto& instance = started.instance;
        ASSERT_TRUE (sounds (instance.process (host::Block { {}, { noteOn (45) }, 512 }).left));

        const auto processed = instance.process (host::Block { {}, {}, block.numSamples });
        EXPECT_EQ (processed.result, block.result);
        if (block.result != kResultTrue)
        {
            // Silent: nothing left of what the host's buffers held, and nothing else.
            EXPECT_LE (peak (processed.left), 0.0f);
            EXPECT_LE (peak (processed.right), 0.0f);
        }

        const auto after = instance.process (host::Block { {}, {}, 512 });
        EXPECT_EQ (after.result, kResultTrue);
        EXPECT_TRUE (sounds (after.left)) << "the voice fell silent";
    }
}

TEST (HostileHost, DataEventsChangeNothingThatIsHeard)
{
    ASSERT_NE (host::factory(), nullptr) << "the bundle did not load";
    std::vector<uint8> shortSysEx { 0xf0, 0x7e, 0x7f, 0x09, 0x01, 0xf7 };
    std::vector<uint8> sysEx11 (11, 0x11), sysEx200 (200, 0x22), sysExTooLong (4000, 0x33), unterminated (20, 0x44);
    for (auto* bytes : { &sysEx11, &sysEx200, &sysExTooLong, &unterminated })
    {
        bytes->front() = 0xf0;
        bytes->back() = bytes == &unterminated ? 0x01 : 0xf7;
    }
    // SysEx that carries a note-on among its bytes must not play it.
    std::vector<uint8> noteInside { 0xf0, 0x90, 0x30, 0x7f, 0xf7 };

    Started hostile, reference;
    ASSERT_TRUE (hostile.ready && reference.ready) << "no processing plug-in instance";
    std::vector<float> heard, expected;
    for (int block = 0; block < 4; ++block)
    {
        std::vector<Vst::Event> events;
        if (block == 0)
            events.push_back (noteOn (40));
        const auto clean = events;
        for (auto* bytes : { &shortSysEx, &sysEx11, &sysEx200, &sysExTooLong, &unterminated, &noteInside })
            events.push_back (dataEvent (*bytes));
        events.push_back (dataEvent (sysEx11, Vst::DataEvent::kMidiSysEx + 1)); // not a type a host may send
        if (block == 2)
            events.push_back (noteOn (47));

        auto withEvents = clean;
        if (block == 2)
            withEvents.push_back (noteOn (47));
        const auto a = hostile.instance.process (host::Block { {}, events, 512 }).left;
        const auto b = reference.instance.process (host::Block { {}, withEvents, 512 }).left;
        heard.insert (heard.end(), a.begin(), a.end());
        expected.insert (expected.end(), b.begin(), b.end());
    }
    EXPECT_TRUE (sounds (expected));
    EXPECT_TRUE (sameBits (heard, expected));
}

TEST (HostProgram, AHostsOwnProgramChoiceIsNotSentBackAsAnEdit)
{
    ASSERT_NE (host::factory(), nullptr) << "the bundle did not load";
    // With the host's run loop the host's thread is JUCE's message thread, where a program change
    // is announced to the host.
    host::HostRunLoop loop;
    Started started;
    ASSERT_TRUE (started.ready) << "no processing plug-in instance";
    auto& instance = started.instance;
    const auto program = host::parameterId (*instance.controller, "Program");
    ASSERT_NE (program, Vst::kNoParamId);

    instance.controller->setParamNormalized (program, 5.0 / 14.0);
    instance.process (host::Block { { { program, 9.0 / 14.0 } }, {}, 512 });

    EXPECT_EQ (instance.controller->getParamNormalized (program), 5.0 / 14.0);
    for (const auto& call : instance.handler.calls())
        EXPECT_NE (call.change.id, program) << call.what << " " << call.change.value;
    EXPECT_FALSE (instance.handler.edits().empty()) << "the program's values were not reported";
}
} // namespace
