// The component state as a host saves and restores it, including damaged blocks and the
// reopening of a session.

#include "../Expectations.h"
#include "VstHost.h"

#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

using namespace Steinberg;

namespace
{
// Parameter titles as the controller publishes them, in parameter order; JUCE's "Program"
// parameter comes last. The VST3 IDs are JUCE's hashes of the ID strings, so they are found
// by title rather than written down.
constexpr size_t programSlot = expected::parameterCount;
constexpr size_t slotCount = programSlot + 1;
const char* title (size_t slot) { return slot < programSlot ? expected::parameters[slot].name : "Program"; }
constexpr double lastProgram = 14.0;

// JUCE's VST3 client ends the component state with a trailer:
// int64 0, private data, int64 private-data size, then this magic with no terminator.
constexpr std::string_view magic = "JUCEPrivateData";
constexpr size_t trailerOverhead = 2 * sizeof (uint64) + magic.size();

std::vector<Vst::ParamID> parameterIds (Vst::IEditController& controller)
{
    std::vector<Vst::ParamID> ids (slotCount, Vst::kNoParamId);
    for (int32 i = 0; i < controller.getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller.getParameterInfo (i, info);
        const auto published = host::toAscii (info.title);
        for (size_t slot = 0; slot < ids.size(); ++slot)
        {
            if (published != title (slot))
                continue;
            EXPECT_EQ (ids[slot], Vst::kNoParamId) << "two parameters titled \"" << published << '"';
            ids[slot] = info.id;
        }
    }
    for (size_t slot = 0; slot < ids.size(); ++slot)
        EXPECT_NE (ids[slot], Vst::kNoParamId) << "no parameter titled \"" << title (slot) << '"';
    return ids;
}

// Selects a program through the controller, as a host's program list does.
void selectProgram (host::Instance& instance, const std::vector<Vst::ParamID>& ids, int program)
{
    instance.controller->setParamNormalized (ids[programSlot], program / lastProgram);
}

// Selects a program, then moves every parameter away from the program's values.
void dial (host::Instance& instance, const std::vector<Vst::ParamID>& ids, int program, double first, double step)
{
    selectProgram (instance, ids, program);
    for (size_t slot = 0; slot < programSlot; ++slot)
        instance.controller->setParamNormalized (ids[slot], first + step * static_cast<double> (slot));
}

void expectValues (const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ (actual.size(), expected.size());
    for (size_t slot = 0; slot < actual.size(); ++slot)
        EXPECT_EQ (actual[slot], expected[slot]) << title (slot);
}

// Guards the tests against passing without anything having been restored.
void expectAllDiffer (const std::vector<double>& a, const std::vector<double>& b, const char* what)
{
    for (size_t slot = 0; slot < a.size() && slot < b.size(); ++slot)
        EXPECT_NE (a[slot], b[slot]) << title (slot) << ": " << what;
}

host::Bytes withTrailerSize (host::Bytes block, uint64 size)
{
    std::memcpy (block.data() + block.size() - magic.size() - sizeof size, &size, sizeof size);
    return block;
}

// The largest private-data size a block can hold: all of it but the leading zero, the size field
// and the magic, which leaves no room for the plug-in's own data.
uint64 room (const host::Bytes& block)
{
    return block.size() - trailerOverhead;
}

host::Bytes bytes (std::string_view text)
{
    return { text.begin(), text.end() };
}

class ComponentState : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (host::factory(), nullptr) << "the bundle did not load";
        ASSERT_NE (source.controller, nullptr) << "no plug-in instance";
        ids = parameterIds (*source.controller);
        ASSERT_FALSE (HasFailure());

        fresh = source.values (ids);
        dial (source, ids, savedProgram, 0.05, 0.06);
        saved = source.getState();
        savedValues = source.values (ids);
        ASSERT_EQ (savedValues[programSlot], savedProgram / lastProgram);
        expectAllDiffer (savedValues, fresh, "the saved value is the default");
    }

    // Changes an instance away from the saved state in every value.
    std::vector<double> changeEverything (host::Instance& instance)
    {
        dial (instance, ids, 9, 0.95, -0.06);
        auto values = instance.values (ids);
        expectAllDiffer (values, savedValues, "the changed value equals the saved one");
        return values;
    }

    static constexpr int savedProgram = 5;
    host::Instance source;
    std::vector<Vst::ParamID> ids;
    std::vector<double> fresh, savedValues;
    host::Bytes saved;
};

TEST_F (ComponentState, SavedStateRestoresEveryParameterAndTheProgram)
{
    host::Instance other;
    ASSERT_NE (other.controller, nullptr);
    changeEverything (source);

    const std::pair<const char*, host::Instance*> targets[] = {
        { "the instance that saved it, changed since", &source },
        { "a fresh instance", &other },
    };
    for (const auto& [label, target] : targets)
    {
        SCOPED_TRACE (label);
        EXPECT_EQ (target->setState (saved), kResultOk);
        expectValues (target->values (ids), savedValues);
    }
}

TEST_F (ComponentState, DamagedPrivateDataTrailersLoadNothing)
{
    ASSERT_GE (saved.size(), trailerOverhead);
    ASSERT_EQ (std::string (saved.end() - static_cast<long> (magic.size()), saved.end()), magic);
    uint64 storedSize = 0;
    std::memcpy (&storedSize, saved.data() + saved.size() - magic.size() - sizeof storedSize, sizeof storedSize);
    ASSERT_LE (storedSize, room (saved)) << "the saved trailer is not laid out as expected";

    struct Case
    {
        const char* name;
        std::function<host::Bytes (const host::Bytes&)> make;
        bool loads;
    };
    const Case cases[] = {
        { "the valid state", [] (auto& b) { return b; }, true },
        { "size 2^40", [] (auto& b) { return withTrailerSize (b, uint64 (1) << 40); }, false },
        { "size one byte more than fits", [] (auto& b) { return withTrailerSize (b, room (b) + 1); }, false },
        { "size that just fits, leaving no plug-in data",
          [] (auto& b) { return withTrailerSize (b, room (b)); }, false },
        { "size -1 as int64", [] (auto& b) { return withTrailerSize (b, ~uint64 (0)); }, false },
        { "size 2^63", [] (auto& b) { return withTrailerSize (b, uint64 (1) << 63); }, false },
        { "size reaching back to the block start",
          [] (auto& b) { return withTrailerSize (b, b.size() - magic.size() - sizeof (uint64)); }, false },
        { "only the magic", [] (auto&) { return bytes (magic); }, false },
        { "size field and magic, no leading zero",
          [] (auto&) { return bytes (std::string (8, '\0') + std::string (magic)); }, false },
        { "the magic without its first byte", [] (auto&) { return bytes (magic.substr (1)); }, false },
        { "the last byte of the magic", [] (auto&) { return bytes (magic.substr (magic.size() - 1)); }, false },
        { "an empty block", [] (auto&) { return host::Bytes {}; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host::Instance target;
        ASSERT_NE (target.controller, nullptr);
        const auto before = changeEverything (target);

        target.setState (c.make (saved));
        expectValues (target.values (ids), c.loads ? savedValues : before);
    }
}

//==============================================================================
// The value the saved state holds for a parameter ID, NAN if it holds none.
double savedValue (const host::Bytes& state, const std::string& id)
{
    const std::string text (state.begin(), state.end());
    const auto element = text.find ("id=\"" + id + "\"");
    const auto value = text.find ("value=\"", element == std::string::npos ? text.size() : element);
    return value == std::string::npos ? NAN : std::strtod (text.c_str() + value + 7, nullptr);
}

TEST (FactoryPrograms, EachSetsItsNameAndValues)
{
    ASSERT_NE (host::factory(), nullptr) << "the bundle did not load";
    host::Instance instance;
    ASSERT_NE (instance.controller, nullptr);
    const auto ids = parameterIds (*instance.controller);
    ASSERT_FALSE (HasFailure());
    auto units = U::cast<Vst::IUnitInfo> (instance.controller);
    ASSERT_NE (units, nullptr);
    Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), kResultOk);
    ASSERT_EQ (list.programCount, static_cast<int32> (expected::programCount));
    EXPECT_EQ (host::toAscii (list.name), "Factory Presets") << "the list's name as hosts show it";

    for (int index = 0; index < list.programCount; ++index)
    {
        const auto& program = expected::programs[index];
        SCOPED_TRACE (program.name);
        Vst::String128 name {};
        EXPECT_EQ (units->getProgramName (list.id, index, name), kResultOk);
        EXPECT_EQ (host::toAscii (name), program.name);

        selectProgram (instance, ids, index);
        const auto state = instance.getState();
        // Every value lands on its parameter's grid: the nearest hundredth, or a whole number.
        for (size_t slot = 0; slot < programSlot; ++slot)
            EXPECT_NEAR (savedValue (state, expected::parameters[slot].id), program.values[slot], 0.005 + 1e-5) << title (slot);
    }
}

//==============================================================================
// Reopening a session. The host creates the instance, starts processing, and then, in an order of
// its own, selects the program it remembers, sets its own record of the values and hands back the
// saved state; all on its main thread, which need not be the plug-in's message thread.
enum class Step
{
    program,
    values,
    state,
};

class Reopen : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (host::factory(), nullptr) << "the bundle did not load";
        host::Instance source;
        ASSERT_NE (source.controller, nullptr) << "no plug-in instance";
        ids = parameterIds (*source.controller);
        ASSERT_FALSE (HasFailure());

        // The user's session: a program from the host's list, then every control moved off it.
        dial (source, ids, savedProgram, 0.9, -0.05);
        saved = source.getState();
        savedValues = source.values (ids);
        ASSERT_EQ (savedValues[programSlot], savedProgram / lastProgram);

        programValues = valuesOfProgram (savedProgram);
        expectAllDiffer ({ savedValues.begin(), savedValues.begin() + programSlot }, programValues,
                         "the session keeps the program's value");
    }

    // The fifteen values a program sets, as a fresh instance reads after selecting it.
    std::vector<double> valuesOfProgram (int program)
    {
        host::Instance instance;
        selectProgram (instance, ids, program);
        auto values = instance.values (ids);
        values.resize (programSlot);
        return values;
    }

    // Runs the host's steps in order on a fresh, processing instance, then blocks until the saved
    // values are reported (see run). Returns every value the plug-in reported through its output
    // parameter changes or performEdit.
    std::vector<host::Change> reopen (host::Instance& target, const std::vector<Step>& steps)
    {
        EXPECT_TRUE (target.startProcessing());
        std::vector<host::Change> hostValues;
        for (auto step : steps)
        {
            switch (step)
            {
                case Step::program:
                {
                    // The host may hold a lock here that its restartComponent handler takes too.
                    const auto thread = std::this_thread::get_id();
                    const auto restarts = target.handler.restartsOn (thread);
                    selectProgram (target, ids, savedProgram);
                    EXPECT_EQ (target.handler.restartsOn (thread), restarts) << "restart inside the program change";
                    break;
                }
                case Step::values:
                    // The host hands its record to the controller now and to the processor with
                    // the next block.
                    for (size_t slot = 0; slot < programSlot; ++slot)
                    {
                        target.controller->setParamNormalized (ids[slot], savedValues[slot]);
                        hostValues.push_back ({ ids[slot], savedValues[slot] });
                    }
                    break;
                case Step::state:
                {
                    EXPECT_EQ (target.setState (saved), kResultOk);
                    auto stream = owned (new host::ByteStream (saved));
                    EXPECT_EQ (target.controller->setComponentState (stream), kResultOk);
                    break;
                }
            }
        }
        return run (target, { savedValues.begin(), savedValues.begin() + programSlot }, Reports::none, hostValues);
    }

    enum class Reports
    {
        everyParameter, // the plug-in reports each value itself
        none,           // the host set the values itself and shows them
    };

    // Processes blocks, letting the plug-in's message thread run between them, until the host has
    // the expected values, told or shown (or a generous deadline has passed), then a few blocks more
    // for anything reported late.
    std::vector<host::Change> run (host::Instance& target, const std::vector<double>& expected, Reports reports,
                                   const std::vector<host::Change>& in = {})
    {
        auto reported = target.process (in);
        const auto told = [&]
        {
            auto all = reported;
            append (all, target.handler.edits());
            const auto last = lastReported (all);
            for (size_t slot = 0; slot < programSlot; ++slot)
            {
                const auto value = reports == Reports::none ? target.controller->getParamNormalized (ids[slot]) : last[slot];
                if (! (std::abs (value - expected[slot]) <= 1e-6))
                    return false;
            }
            return true;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (! told() && std::chrono::steady_clock::now() < deadline)
        {
            if (runLoop != nullptr)
                runLoop->runMessages (std::chrono::milliseconds (10));
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            append (reported, target.process());
        }
        for (int block = 0; block < 3; ++block)
            append (reported, target.process());
        append (reported, target.handler.edits());
        return reported;
    }

    static void append (std::vector<host::Change>& to, const std::vector<host::Change>& more)
    {
        to.insert (to.end(), more.begin(), more.end());
    }

    // The last value reported for each of the fifteen parameters, NAN where none was.
    std::vector<double> lastReported (const std::vector<host::Change>& reported) const
    {
        std::vector<double> last (programSlot, NAN);
        for (const auto& change : reported)
            for (size_t slot = 0; slot < programSlot; ++slot)
                if (change.id == ids[slot])
                    last[slot] = change.value;
        return last;
    }

    // Runs a check twice: with JUCE's messages on a thread of the plug-in's own, as in a Linux
    // host without a plug-in window, and on the host's thread, as in a macOS host.
    template <typename Check>
    void onBothMessageThreads (Check&& check)
    {
        {
            SCOPED_TRACE ("JUCE's message thread is the plug-in's own");
            check();
        }
        {
            SCOPED_TRACE ("JUCE's message thread is the host's");
            host::HostRunLoop loop;
            runLoop = &loop;
            check();
            runLoop = nullptr;
        }
    }

    static constexpr int savedProgram = 5;
    std::vector<Vst::ParamID> ids;
    std::vector<double> savedValues, programValues;
    host::Bytes saved;
    host::HostRunLoop* runLoop = nullptr;
};

TEST_F (Reopen, TheSavedValuesWinWhateverTheHostsOrder)
{
    struct Order
    {
        const char* label;
        std::vector<Step> steps;
        bool stateFirst;
    };
    const Order orders[] = {
        { "program, state", { Step::program, Step::state }, false },
        { "program, values, state", { Step::program, Step::values, Step::state }, false },
        { "values, program, state", { Step::values, Step::program, Step::state }, false },
        { "state, program", { Step::state, Step::program }, true },
        { "state, program, values", { Step::state, Step::program, Step::values }, true },
        { "state, values, program", { Step::state, Step::values, Step::program }, true },
    };
    onBothMessageThreads ([&]
    {
        for (const auto& [label, steps, stateFirst] : orders)
        {
            // On the host's message thread a program the host selects is reported at once with
            // performEdit, as the host asked for it; a host that then restores a state has to drop
            // the edits it queued itself.
            if (runLoop != nullptr && ! stateFirst)
                continue;
            SCOPED_TRACE (label);
            host::Instance target;
            ASSERT_NE (target.controller, nullptr);
            const auto reported = reopen (target, steps);

            // Nothing from before the restore reaches the host as a change of the plug-in's own.
            for (const auto& change : reported)
            {
                for (size_t slot = 0; slot < programSlot; ++slot)
                {
                    if (change.id == ids[slot])
                    {
                        EXPECT_NEAR (change.value, savedValues[slot], 1e-6) << title (slot) << " reported";
                    }
                }
            }

            std::vector<double> shown;
            for (auto id : ids)
                shown.push_back (target.controller->getParamNormalized (id));
            SCOPED_TRACE ("what the host shows");
            expectValues (shown, savedValues);
            SCOPED_TRACE ("what the processor holds");
            expectValues (target.values (ids), savedValues);
        }
    });
}

TEST_F (Reopen, HostProgramChangesAreStillReported)
{
    const auto reportsProgram = [&] (host::Instance& target, int program)
    {
        selectProgram (target, ids, program);
        const auto expected = valuesOfProgram (program);
        const auto last = lastReported (run (target, expected, Reports::everyParameter));
        for (size_t slot = 0; slot < programSlot; ++slot)
            EXPECT_NEAR (last[slot], expected[slot], 1e-6) << title (slot);
        auto held = target.values (ids);
        held.resize (programSlot);
        expectValues (held, expected);
    };

    onBothMessageThreads ([&]
    {
        {
            SCOPED_TRACE ("a fresh instance");
            host::Instance target;
            ASSERT_NE (target.controller, nullptr);
            ASSERT_TRUE (target.startProcessing());
            reportsProgram (target, savedProgram);
        }
        {
            SCOPED_TRACE ("after a reopen");
            host::Instance target;
            ASSERT_NE (target.controller, nullptr);
            reopen (target, { Step::program, Step::state });
            reportsProgram (target, 9);
        }
    });
}
} // namespace
