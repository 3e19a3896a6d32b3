// A stopped thread has finished, not only left run(): a plug-in host unmaps the library as soon
// as the plug-in's last release returns, and a thread still on its way out would then resume in
// unmapped code.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using namespace std::chrono_literals;

// Work done as the thread exits, after run() has returned: here, a thread_local's destructor
// that takes 50 ms, as any slow exit of a thread does on a busy machine.
std::atomic<int> exitWorkDone { 0 };

struct SlowExitWork
{
    ~SlowExitWork()
    {
        std::this_thread::sleep_for (50ms);
        ++exitWorkDone;
    }
};

class WorkerThread final : public juce::Thread
{
public:
    explicit WorkerThread (bool untilStopped) : Thread ("Worker"), waitsForStop (untilStopped) {}
    ~WorkerThread() override { stopThread (-1); }

    void run() override
    {
        thread_local SlowExitWork exitWork;
        (void) exitWork;
        while (waitsForStop && ! threadShouldExit())
            wait (1);
    }

private:
    const bool waitsForStop;
};

struct StopCase
{
    const char* name;
    bool waitsForStop; // false: run() returns by itself before anyone stops the thread
    bool destroyOnly;  // true: the owner only destroys it, without calling stopThread first
};

class StoppedThread : public testing::TestWithParam<StopCase> {};

TEST_P (StoppedThread, HasFinishedItsExitWork)
{
    exitWorkDone = 0;
    {
        WorkerThread thread (GetParam().waitsForStop);
        ASSERT_TRUE (thread.startThread());
        if (! GetParam().waitsForStop)
            while (thread.isThreadRunning())
                std::this_thread::sleep_for (1ms);
        if (! GetParam().destroyOnly)
        {
            EXPECT_TRUE (thread.stopThread (-1));
            EXPECT_EQ (exitWorkDone, 1);
        }
    }
    EXPECT_EQ (exitWorkDone, 1);
}

INSTANTIATE_TEST_SUITE_P (Thread, StoppedThread,
                          testing::Values (StopCase { "StoppedWhileRunning", true, false },
                                           StopCase { "EndedByItself", false, false },
                                           StopCase { "DestroyedWhileRunning", true, true },
                                           StopCase { "DestroyedAfterItEnded", false, true }),
                          [] (const testing::TestParamInfo<StopCase>& row) { return std::string (row.param.name); });

TEST (StoppedThread, NeverStartedStopsAtOnce)
{
    WorkerThread thread (true);
    EXPECT_TRUE (thread.stopThread (-1));
    EXPECT_FALSE (thread.isThreadRunning());
}

// A thread that ended by itself starts again, and its first run has finished before the second.
TEST (StoppedThread, RestartsAfterItEndedByItself)
{
    exitWorkDone = 0;
    WorkerThread thread (false);
    for (int run = 1; run <= 2; ++run)
    {
        ASSERT_TRUE (thread.startThread());
        while (thread.isThreadRunning())
            std::this_thread::sleep_for (1ms);
    }
    EXPECT_GE (exitWorkDone, 1);
    EXPECT_TRUE (thread.stopThread (-1));
    EXPECT_EQ (exitWorkDone, 2);
}

// A thread that deletes itself at its end is waited for by nobody, and still runs.
TEST (StoppedThread, LaunchedThreadRuns)
{
    std::atomic<bool> ran { false };
    ASSERT_TRUE (juce::Thread::launch ([&] { ran = true; }));
    for (int i = 0; i < 5000 && ! ran; ++i)
        std::this_thread::sleep_for (1ms);
    EXPECT_TRUE (ran);
}
} // namespace
