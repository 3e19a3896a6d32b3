// The fuzz check without libFuzzer: real saved states, then seeded random mutations of them, both
// of the raw bytes and of the XML inside (re-wrapped so that it still reaches the parser). Files
// named on the command line (inputs libFuzzer saved) are replayed instead.
//   ondrel_state_fuzz_replay [--iterations N] [--write-seeds DIR] [FILE...]

#include "StateFuzz.h"

#include <cstdio>
#include <random>
#include <string>

namespace
{
// Texts that JUCE's number and XML parsing treat specially.
const char* const oddValues[] = {
    "nan", "-nan", "NaN", "inf", "-inf", "1e39", "-1e39", "1e400", "1e-45", "abc", "", " 7", "+3",
    "0x10", "-0", "2.5e1", "-2147483648", "2147483648", "4294967299", "99999999999999999999", "-1",
    "15", "14", "0", "&amp;", "1,5",
};
// Used both to overwrite an attribute's value and as the id of an added element. Besides the
// parameter ids there are misfits: "Cutoff", which differs from an id only in case, an empty id,
// and "program", which the saved XML uses as an attribute name.
const char* const idTexts[] = { "glide", "octave", "mix", "cutoff", "resonance", "filterDecay", "intensity",
                            "filterVelocity", "ampDecay", "ampVelocity", "overdrive", "volume", "bendUp",
                            "bendDown", "tune", "Cutoff", "", "program" };

using Rng = std::mt19937;

// Gives 0 to n - 1. For n == 0 it gives 0 without drawing a number, which avoids a division by
// zero but is no valid index, so callers that index or erase check for empty first.
size_t below (Rng& rng, size_t n) { return n == 0 ? 0 : rng() % n; }

// Rebuilds the layout main() strips: a 4-byte marker, a 4-byte length, the text and a zero byte. A
// text of 100 characters becomes a block of 109 bytes.
juce::MemoryBlock wrapText (const std::string& text, Rng& rng)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356); // JUCE's binary XML marker
    // About one block in 16 gets a random length, so that a length field at odds with the text is
    // tried as well.
    const bool wrongLength = below (rng, 16) == 0;
    out.writeInt (wrongLength ? (int) rng() : (int) text.size());
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Replaces the contents of a random attribute value.
void replaceValue (std::string& text, Rng& rng, const std::string& by)
{
    // The search runs from a random place to the end and does not wrap, so an edit may change
    // nothing. In id="mix" the match is the equals sign, at + 2 is the m, and only mix is
    // replaced. The new text goes in unescaped, so "&amp;" meets the parser as an entity.
    const size_t at = text.find ("=\"", below (rng, text.size()));
    if (at == std::string::npos)
        return;
    const size_t end = text.find ('"', at + 2);
    if (end != std::string::npos)
        text.replace (at + 2, end - at - 2, by);
}

// A random element: its start and one past its end.
std::pair<size_t, size_t> someElement (const std::string& text, Rng& rng)
{
    // When no complete element follows the random place the result is { 0, 0 }, an empty range,
    // which makes erasing or copying it harmless to the text.
    const size_t start = text.find ("<PARAM", below (rng, text.size()));
    if (start == std::string::npos)
        return { 0, 0 };
    const size_t end = text.find ("/>", start);
    return end == std::string::npos ? std::pair<size_t, size_t> { 0, 0 } : std::pair<size_t, size_t> { start, end + 2 };
}

// One to four edits, each made on the result of the one before, so that faults can combine.
std::string mutateText (std::string text, Rng& rng)
{
    const size_t edits = 1 + below (rng, 4);
    for (size_t e = 0; e < edits; ++e)
    {
        switch (below (rng, 8))
        {
            case 0: replaceValue (text, rng, oddValues[below (rng, std::size (oddValues))]); break;
            case 1: replaceValue (text, rng, idTexts[below (rng, std::size (idTexts))]); break;
            case 2: { const auto [s, t] = someElement (text, rng); text.erase (s, t - s); break; }
            // The copy goes directly after the original, giving two elements with the same id.
            case 3: { const auto [s, t] = someElement (text, rng); text.insert (t, text.substr (s, t - s)); break; }
            case 4: { const auto [s, t] = someElement (text, rng);
                      // Without this test the { 0, 0 } of a failed search would put the element in
                      // front of the whole document.
                      if (t > s) text.insert (s, "<PARAM id=\"" + std::string (idTexts[below (rng, std::size (idTexts))])
                                                  + "\" value=\"" + oddValues[below (rng, std::size (oddValues))] + "\"/>");
                      break; }
            case 5: if (! text.empty()) text.erase (below (rng, text.size()), 1 + below (rng, 16)); break;
            case 6: if (! text.empty()) text[below (rng, text.size())] = (char) rng(); break;
            // The + 1 lets the character land after the last one too; 11 is the number of
            // characters in the literal.
            default: text.insert (below (rng, text.size() + 1), 1, "<>\"/= &;#x0"[below (rng, 11)]); break;
        }
    }
    return text;
}

// Damages any part of the block, header included. Cutting at position 0 empties it, which ends the
// loop early.
juce::MemoryBlock mutateBytes (juce::MemoryBlock block, Rng& rng)
{
    const size_t edits = 1 + below (rng, 8);
    for (size_t e = 0; e < edits && block.getSize() > 0; ++e)
    {
        const size_t size = block.getSize();
        const size_t at = below (rng, size);
        switch (below (rng, 5))
        {
            case 0: block[at] = (char) (block[at] ^ (1 << below (rng, 8))); break;
            case 1: block[at] = (char) rng(); break;
            // Stays inside the block: with 100 bytes and at = 90, between 1 and 10 bytes go.
            case 2: block.removeSection (at, 1 + below (rng, std::min<size_t> (64, size - at))); break;
            case 3: { const char junk[4] = { (char) rng(), (char) rng(), (char) rng(), (char) rng() };
                      block.insert (junk, 1 + below (rng, 4), at); break; }
            default: block.setSize (at); break;
        }
    }
    return block;
}

void run (const juce::MemoryBlock& block)
{
    // A broken rule aborts the process in here, so returning means the input passed.
    LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (block.getData()), block.getSize());
}
} // namespace

int main (int argc, char** argv)
{
    long iterations = 20000;
    std::vector<std::string> files;
    const char* seedDir = nullptr;
    for (int a = 1; a < argc; ++a)
    {
        const std::string arg = argv[a];
        if (arg == "--iterations" && a + 1 < argc)
            iterations = std::stol (argv[++a]);
        else if (arg == "--write-seeds" && a + 1 < argc)
            seedDir = argv[++a];
        else
            files.push_back (arg);
    }

    // Building the seeds also sets up the shared harness, but counts nothing in the tally.
    const auto seeds = realSavedStates();

    if (seedDir != nullptr)
    {
        const juce::File dir (juce::File::getCurrentWorkingDirectory().getChildFile (seedDir));
        dir.createDirectory();
        for (size_t k = 0; k < seeds.size(); ++k)
            if (! dir.getChildFile ("saved-state-" + juce::String ((int) k)).replaceWithData (seeds[k].getData(), seeds[k].getSize()))
                return 1;
        return 0;
    }

    if (! files.empty())
    {
        // The files go in order through the same long-lived processors, and the tally checks
        // further down are not reached.
        for (const auto& f : files)
        {
            juce::MemoryBlock block;
            if (! juce::File::getCurrentWorkingDirectory().getChildFile (f).loadFileAsData (block))
                return 1;
            run (block);
        }
        return 0;
    }

    for (const auto& s : seeds)
        run (s);
    // A loader that refused everything would pass every check: each real saved state must load.
    if (stateFuzzTally().accepted != (long) seeds.size())
    {
        std::printf ("state fuzz: %ld of %zu real saved states loaded\n", stateFuzzTally().accepted, seeds.size());
        return 1;
    }

    // The fixed seed repeats the same sequence of mutations on each run, so an abort can be
    // reproduced by running again with the same number of iterations.
    Rng rng (1);
    for (long k = 0; k < iterations; ++k)
    {
        const auto& seed = seeds[below (rng, seeds.size())];
        if (below (rng, 2) == 0)
        {
            // The XML between the header and the terminating zero.
            const std::string text (static_cast<const char*> (seed.getData()) + 8, seed.getSize() - 9);
            run (wrapText (mutateText (text, rng), rng));
        }
        else
        {
            run (mutateBytes (seed, rng));
        }
    }
    // The tally still includes the seeds, all accepted by now, so a count above seeds.size() means
    // at least one mutation loaded. With --iterations 0 nothing is refused and the exit code is 1.
    const auto tally = stateFuzzTally();
    std::printf ("state fuzz: %zu saved states and %ld mutations loaded: %ld accepted, %ld refused\n", seeds.size(),
                 iterations, tally.accepted, tally.refused);
    // The mutations must reach both sides of the loader's decision.
    return tally.accepted > (long) seeds.size() && tally.refused > 0 ? 0 : 1;
}
