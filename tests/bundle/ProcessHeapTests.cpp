// The VST3 bundle's process(), JUCE's client included, counted for heap calls on the host's
// audio thread (HeapCounting.cpp replaces the allocation functions in this program).

#include "HeapCounting.h"
#include "VstHost.h"

#include <gtest/gtest.h>

#include <vector>

using heap::count;

TEST (BundleAudioThread, SysExTakesNoHeapCalls)
{
    // Through the bundle, JUCE's client included: a block carrying SysEx must cost no more heap
    // calls than the same block without it (the host's own calls are the same in both).
    ASSERT_NE (host::factory(), nullptr) << "the bundle did not load";
    host::Instance instance;
    ASSERT_NE (instance.controller, nullptr);
    ASSERT_TRUE (instance.startProcessing (512));

    std::vector<Steinberg::uint8> sysEx11 (11, 0x11), sysEx200 (200, 0x22);
    host::Block plain { {}, {}, 512 };
    for (Steinberg::int16 pitch : { 40, 43 })
    {
        Steinberg::Vst::Event e {};
        e.type = Steinberg::Vst::Event::kNoteOnEvent;
        e.sampleOffset = pitch;
        e.noteOn.pitch = pitch;
        e.noteOn.velocity = 0.7f;
        plain.events.push_back (e);
    }
    auto withSysEx = plain;
    for (auto* bytes : { &sysEx11, &sysEx200 })
    {
        bytes->front() = 0xf0;
        bytes->back() = 0xf7;
        Steinberg::Vst::Event e {};
        e.type = Steinberg::Vst::Event::kDataEvent;
        e.sampleOffset = 100;
        e.data.type = Steinberg::Vst::DataEvent::kMidiSysEx;
        e.data.size = static_cast<Steinberg::uint32> (bytes->size());
        e.data.bytes = bytes->data();
        withSysEx.events.push_back (e);
    }

    for (int warmUp = 0; warmUp < 4; ++warmUp)
    {
        instance.process (plain);
        instance.process (withSysEx);
    }
    const auto without = count ([&] { instance.process (plain); }).allocations;
    const auto with = count ([&] { instance.process (withSysEx); }).allocations;
    EXPECT_EQ (with, without);
}

