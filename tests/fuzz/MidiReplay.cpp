// The MIDI fuzz check without libFuzzer: the seeds, every file or folder of files named on the
// command line (inputs the fuzzer found), then seeded random mutations of the seeds.
//   ondrel_midi_fuzz_replay [--iterations N] [--write-seeds DIR] [FILE|DIR...]

#include "MidiFuzz.h"

#include <cstdio>
#include <random>
#include <string>

namespace
{
using Rng = std::mt19937;

size_t below (Rng& rng, size_t n) { return n == 0 ? 0 : rng() % n; }

// Byte edits, and the numbers that matter in a MIDI file: lengths, delta times, tempos, divisions.
juce::MemoryBlock mutate (juce::MemoryBlock block, Rng& rng)
{
    static const std::uint8_t odd[] = { 0x00, 0x7f, 0x80, 0xff, 0xf0, 0xf7, 0x2f, 0x51, 0x58, 0x90, 0xe0 };
    for (size_t e = 1 + below (rng, 8); e > 0 && block.getSize() > 0; --e)
    {
        const size_t size = block.getSize(), at = below (rng, size);
        switch (below (rng, 5))
        {
            case 0: block[at] = (char) (block[at] ^ (1 << below (rng, 8))); break;
            case 1: block[at] = (char) odd[below (rng, std::size (odd))]; break;
            case 2: block.removeSection (at, 1 + below (rng, std::min<size_t> (16, size - at))); break;
            case 3: { const char run[4] = { (char) 0xff, (char) 0xff, (char) 0xff, (char) 0x7f }; // a long delta time
                      block.insert (run, 1 + below (rng, 4), at); break; }
            default: block.setSize (at); break;
        }
    }
    return block;
}

void run (const juce::MemoryBlock& block)
{
    LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (block.getData()), block.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    long iterations = 20000;
    juce::Array<juce::File> files;
    const char* seedDir = nullptr;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    for (int a = 1; a < argc; ++a)
    {
        const std::string arg = argv[a];
        if (arg == "--iterations" && a + 1 < argc)
            iterations = std::stol (argv[++a]);
        else if (arg == "--write-seeds" && a + 1 < argc)
            seedDir = argv[++a];
        else if (const auto f = cwd.getChildFile (arg); f.isDirectory())
            files.addArray (f.findChildFiles (juce::File::findFiles, false));
        else
            files.add (f);
    }

    const auto seeds = midiSeeds();
    if (seedDir != nullptr)
    {
        const auto dir = cwd.getChildFile (seedDir);
        dir.createDirectory();
        for (size_t k = 0; k < seeds.size(); ++k)
            if (! dir.getChildFile ("seed-" + juce::String ((int) k) + ".mid").replaceWithData (seeds[k].getData(), seeds[k].getSize()))
                return 1;
        return 0;
    }

    for (const auto& s : seeds)
        run (s);
    for (const auto& f : files)
    {
        juce::MemoryBlock block;
        if (! f.loadFileAsData (block))
            return 1;
        run (block);
    }

    Rng rng (1);
    for (long k = 0; k < iterations; ++k)
        run (mutate (seeds[below (rng, seeds.size())], rng));
    std::printf ("MIDI fuzz: %zu seeds, %d found inputs and %ld mutations read\n", seeds.size(), files.size(), iterations);
    return 0;
}
