#include "Plugin.h"
#include "ReferenceTick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr double pi = 3.141592653589793;

// A voice with the default program's settings, snapped as the block loop snaps them.
struct Voice
{
    ondrel::Engine e;

    explicit Voice (double rate = 48000.0)
    {
        e.sampleRate = rate;
        e.fadeStep = 1.0 / (rate * 0.008);
        set (presets[0].values);
    }

    void set (const float (&values)[numParameters])
    {
        std::copy (std::begin (values), std::end (values), e.target);
        std::copy (std::begin (values), std::end (values), e.smoothed);
        e.smoothedReady = true;
    }

    void set (int slot, float value) { e.target[slot] = e.smoothed[slot] = value; }

    // What a fresh note-on does to the voice.
    void start (int note, double velocity = 1.0)
    {
        e.currentNote = note;
        e.targetNote = e.pitchNote = note;
        e.held[note] = true;
        e.ampEnv = e.filterEnv = 1.0;
        e.velocity = velocity;
        e.fadeFrom = e.lastOutput;
        e.fadePos = 0.0;
    }

    std::vector<float> render (int n)
    {
        std::vector<float> out ((size_t) n);
        for (auto& x : out)
            x = e.tick();
        return out;
    }
};

// Magnitude of one frequency in a signal (Goertzel), normalised to the signal's length.
double magnitudeAt (const std::vector<float>& x, double freq, double rate)
{
    const double w = 2.0 * pi * freq / rate;
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        re += x[i] * std::cos (w * (double) i);
        im -= x[i] * std::sin (w * (double) i);
    }
    return std::hypot (re, im) / (double) x.size();
}

// Master phase travelled per output sample (the sawtooth runs at twice this rate).
double phasePerSample (Voice& v, int samples = 64)
{
    v.e.phase = 0.0;
    double travelled = 0.0, last = 0.0;
    for (int i = 0; i < samples; ++i)
    {
        v.e.tick();
        travelled += v.e.phase - last + (v.e.phase < last ? 1.0 : 0.0);
        last = v.e.phase;
    }
    return travelled / samples;
}

bool sameBits (double a, double b) { return std::memcmp (&a, &b, sizeof a) == 0; }

void expectSameState (const ondrel::Engine& a, const ondrel::Engine& b, const std::string& where)
{
    EXPECT_EQ (0, std::memcmp (a.smoothed, b.smoothed, sizeof a.smoothed)) << where;
    const double fieldsA[] = { a.lastOutput, a.fadePos, a.phase, a.pitchNote, a.ampEnv, a.filterEnv,
                               a.decim1, a.decim2, a.dcIn, a.dcOut, a.stage[0], a.stage[1], a.stage[2], a.stage[3] };
    const double fieldsB[] = { b.lastOutput, b.fadePos, b.phase, b.pitchNote, b.ampEnv, b.filterEnv,
                               b.decim1, b.decim2, b.dcIn, b.dcOut, b.stage[0], b.stage[1], b.stage[2], b.stage[3] };
    for (size_t i = 0; i < std::size (fieldsA); ++i)
        EXPECT_TRUE (sameBits (fieldsA[i], fieldsB[i])) << where << ": field " << i << " " << fieldsA[i] << " vs " << fieldsB[i];
    EXPECT_EQ (a.currentNote, b.currentNote) << where;
}
} // namespace

TEST (EngineTick, MatchesTheStepByStepOrderBitForBit)
{
    struct Case { const char* name; double rate; unsigned seed; };
    const Case cases[] = {
        { "44.1 kHz", 44100.0, 1 }, { "48 kHz", 48000.0, 2 }, { "96 kHz", 96000.0, 3 }, { "22.05 kHz", 22050.0, 4 },
    };

    for (const auto& c : cases)
    {
        std::mt19937 rng (c.seed);
        const auto uniform = [&] (float lo, float hi) { return std::uniform_real_distribution<float> (lo, hi) (rng); };
        const auto chance = [&] (double p) { return std::bernoulli_distribution (p) (rng); };
        Voice fast (c.rate), literal (c.rate);

        for (int block = 0; block < 300; ++block)
        {
            const float ranges[numParameters][2] = { { 0, 300 }, { 0, 2 }, { 0, 100 }, { 0, 100 }, { 0, 100 },
                                                     { 0.5f, 3000 }, { 0, 100 }, { 0, 100 }, { 0.5f, 3000 }, { 0, 100 },
                                                     { 0, 100 }, { -60, 6 }, { 0, 24 }, { -1, 24 }, { -100, 100 } };
            for (int i = 0; i < numParameters; ++i)
                fast.e.target[i] = literal.e.target[i] = uniform (ranges[i][0], ranges[i][1]);
            if (chance (0.2))
                fast.e.target[0] = literal.e.target[0] = 0.0f;

            if (chance (0.3))
            {
                const int note = std::uniform_int_distribution<int> (0, 127) (rng);
                const double velocity = uniform (0.0f, 1.0f);
                if (fast.e.currentNote < 0)
                {
                    fast.start (note, velocity);
                    literal.start (note, velocity);
                }
                else
                {
                    fast.e.currentNote = literal.e.currentNote = note;
                    fast.e.targetNote = literal.e.targetNote = note;
                }
            }
            else if (chance (0.2))
                fast.e.currentNote = literal.e.currentNote = -1;
            if (chance (0.2))
                fast.e.bend = literal.e.bend = uniform (-1.0f, 1.0f);

            for (int i = 0; i < 64; ++i)
            {
                const float a = fast.e.tick(), b = reference::tick (literal.e);
                ASSERT_EQ (0, std::memcmp (&a, &b, sizeof a)) << c.name << " block " << block << " sample " << i << ": " << a << " vs " << b;
            }
        }
        expectSameState (fast.e, literal.e, c.name);
    }
}

// The engine uses nothing but IEEE arithmetic and ondrel::exact's functions, so its samples are a
// fixed function of the settings and notes: the same bits from every compiler, for every CPU. A
// changed hash means the sound itself changed.
TEST (EngineTick, SameBitsOnEveryBuild)
{
    std::uint64_t hash = 1469598103934665603u;
    for (const double rate : { 44100.0, 96000.0 })
        for (const int program : { 0, 5, 13 })
        {
            Voice v (rate);
            v.set (presets[program].values);
            const int notes[] = { 36, 43, 48, 31 };
            for (const int note : notes)
            {
                if (v.e.currentNote < 0)
                    v.start (note, 0.8);
                else
                    v.e.currentNote = note, v.e.targetNote = note;
                for (const float x : v.render (2000))
                {
                    std::uint32_t bits;
                    std::memcpy (&bits, &x, sizeof bits);
                    hash = (hash ^ bits) * 1099511628211u;
                }
            }
        }
    EXPECT_EQ (hash, 9975238096750316040u);
}

TEST (EngineTick, CoefficientsAt48kHz)
{
    // Smoothing: a 4 ms one-pole at 192 kHz moves a float slot by k of the gap per step.
    {
        Voice v;
        v.e.smoothed[3] = 0.0f;
        v.e.target[3] = 100.0f;
        v.e.tick();
        const double k = 1.0 - std::pow (1.0 - v.e.smoothed[3] / 100.0, 0.25);
        EXPECT_NEAR (0.0013012, k, 1e-7);
    }
    // Decimation low-pass: a constant 1 fed in (a fade frozen at its start) fills the first pole.
    {
        Voice v;
        v.e.fadeFrom = 1.0;
        v.e.fadePos = 0.0;
        v.e.fadeStep = 0.0;
        v.e.tick();
        EXPECT_NEAR (0.44515, 1.0 - std::pow (1.0 - v.e.decim1, 0.25), 1e-5);
    }
    // DC blocker: with silence going in, the output is R times the previous output.
    {
        Voice v;
        v.e.dcOut = 1.0;
        EXPECT_NEAR (0.99895, v.e.tick(), 1e-5);
    }
    // Envelope decay: 1000 ms falls by 0.999964 per step; a release adds qr = 0.98964 per step.
    {
        Voice v;
        v.set (5, 1000.0f);
        v.set (8, 1000.0f);
        v.start (60);
        v.e.tick();
        EXPECT_NEAR (0.999964, std::pow (v.e.ampEnv, 0.25), 1e-6);
        EXPECT_NEAR (0.999964, std::pow (v.e.filterEnv, 0.25), 1e-6);
        v.e.currentNote = -1;
        const double before = v.e.ampEnv;
        v.e.tick();
        EXPECT_NEAR (0.999964 * 0.98964, std::pow (v.e.ampEnv / before, 0.25), 1e-5);
    }
    // Note 60 at the middle octave: the sawtooth's increment is 0.0013626 per step, and the
    // master phase moves by half of it.
    {
        Voice v;
        v.start (60);
        EXPECT_NEAR (0.0013626 * 0.5 * 4.0, phasePerSample (v), 1e-7);
    }
}

TEST (EngineTick, PitchFollowsNoteOctaveTuneAndBend)
{
    struct Case { const char* name; float octave, tune, bendUp, bendDown; double bend, semitones; };
    const Case cases[] = {
        { "middle octave", 1, 0, 12, -1, 0.0, 0.0 },
        { "low octave", 0, 0, 12, -1, 0.0, -12.0 },
        { "high octave", 2, 0, 12, -1, 0.0, 12.0 },
        { "tune +100 ct", 1, 100, 12, -1, 0.0, 1.0 },
        { "tune -50 ct", 1, -50, 12, -1, 0.0, -0.5 },
        { "wheel down, linked to bend up", 1, 0, 12, -1, -1.0, -12.0 },
        { "wheel down, own range", 1, 0, 12, 5, -1.0, -5.0 },
        { "wheel down, range 0", 1, 0, 12, 0, -1.0, 0.0 },
        { "wheel up uses bend up", 1, 0, 7, 2, 1.0, 7.0 },
        { "wheel half up", 1, 0, 12, 0, 0.5, 6.0 },
    };
    for (const auto& c : cases)
    {
        Voice v;
        v.set (1, c.octave);
        v.set (14, c.tune);
        v.set (12, c.bendUp);
        v.set (13, c.bendDown);
        v.e.bend = c.bend;
        v.start (69);
        const double sawHz = phasePerSample (v) * 2.0 * 48000.0;
        EXPECT_NEAR (440.0 * std::exp2 (c.semitones / 12.0), sawHz, 1e-6) << c.name;
    }
}

TEST (EngineTick, MixSelectsSawtoothOrSquareAnOctaveLower)
{
    struct Case { float mix; double at440, at220; };
    const Case cases[] = { { 0.0f, 1.0, 0.0 }, { 100.0f, 0.0, 1.0 } };
    for (const auto& c : cases)
    {
        Voice v;
        v.set (2, c.mix);
        v.set (3, 100.0f); // open filter
        v.set (4, 0.0f);
        v.set (8, 10000.0f);
        v.start (69);
        v.render (4800);
        const auto x = v.render (4800); // 100 ms: whole periods of both frequencies
        const double m440 = magnitudeAt (x, 440.0, 48000.0), m220 = magnitudeAt (x, 220.0, 48000.0);
        const double strongest = std::max (m440, m220);
        EXPECT_NEAR (c.at440, m440 / strongest, 1e-3) << "mix " << c.mix;
        EXPECT_NEAR (c.at220, m220 / strongest, 1e-3) << "mix " << c.mix;
    }
}

TEST (EngineTick, GlideIsAnExponentialApproachWithTheSettingAsTimeConstant)
{
    Voice v;
    v.set (0, 100.0f);
    v.start (48);
    v.e.targetNote = 60; // legato move: the note handler only moves the target
    v.e.currentNote = 60;
    v.render (4800); // 100 ms
    EXPECT_NEAR (1.0 - std::exp (-1.0), (v.e.pitchNote - 48.0) / 12.0, 1e-4);

    // No glide: the pitch jumps at the next step; a releasing voice jumps as well.
    for (const auto& [glide, note] : { std::pair { 0.0f, 60 }, std::pair { 100.0f, -1 } })
    {
        Voice w;
        w.set (0, glide);
        w.start (48);
        w.e.targetNote = 60;
        w.e.currentNote = note;
        w.e.tick();
        EXPECT_EQ (60.0, w.e.pitchNote) << "glide " << glide << " current note " << note;
    }
}

TEST (EngineTick, NoteStartFadeLasts96SamplesAt48kHz)
{
    Voice v;
    v.start (60);
    v.render (95);
    EXPECT_LT (v.e.fadePos, 0.99);
    v.e.tick();
    EXPECT_NEAR (1.0, v.e.fadePos, 1e-12) << "384 increments of 1/384, give or take their rounding";

    // The fade starts at the voice's previous output value and eases out of it.
    Voice w;
    w.e.lastOutput = 0.5;
    w.start (60);
    w.e.ampEnv = 0.0; // keep the new signal silent so only the fade shows
    w.e.tick();
    EXPECT_NEAR (0.5, w.e.lastOutput, 1e-3);
    EXPECT_LT (w.e.lastOutput, 0.5);
}

TEST (EngineTick, ReleaseFallsSixtyDecibelsWithinAboutThreeAndAHalfMilliseconds)
{
    Voice v;
    v.set (8, 10000.0f);
    v.set (5, 1000.0f);
    v.start (60);
    v.e.currentNote = -1;
    const double filterBefore = v.e.filterEnv;
    v.render (48); // 1 ms
    EXPECT_NEAR (std::exp (-2.0), v.e.ampEnv, 2e-3);
    EXPECT_NEAR (std::exp (-6.907755 / 1000.0), v.e.filterEnv / filterBefore, 1e-6) << "filter envelope has no release";
    v.render (120); // 3.5 ms in all
    EXPECT_LT (v.e.ampEnv, 0.001);
}

TEST (EngineTick, CutoffLimits)
{
    // With resonance 0 and a steady input of +1 (square, mid-cycle, lowest pitch) the first
    // ladder stage moves by 2G(u - s) per step, which gives away the prewarped cutoff.
    struct Case { double rate; float cutoff, intensity; double expectedHz; };
    const Case cases[] = {
        { 44100.0, 100, 0, 19404.0 }, { 48000.0, 100, 0, 20000.0 }, { 96000.0, 100, 0, 20000.0 },
        { 48000.0, 50, 0, 640.0 },    { 48000.0, 0, 0, 20.0 },      { 48000.0, 0, 50, 640.0 },
    };
    for (const auto& c : cases)
    {
        Voice v (c.rate);
        v.set (1, 0.0f);
        v.set (2, 100.0f);
        v.set (3, c.cutoff);
        v.set (4, 0.0f);
        v.set (5, 10000.0f);
        v.set (6, c.intensity);
        v.set (7, 0.0f);
        v.start (0);
        v.e.phase = 0.25;
        v.e.tick();
        const double u = std::tanh (1.0);
        const double G = (1.0 - std::pow (1.0 - v.e.stage[0] / u, 0.25)) / 2.0;
        const double hz = std::atan (G / (1.0 - G)) * 4.0 * c.rate / pi;
        EXPECT_NEAR (c.expectedHz, hz, c.expectedHz * 2e-4) << c.rate << " Hz, cutoff " << c.cutoff << ", intensity " << c.intensity;
    }
}

TEST (EngineTick, DecimationCorner)
{
    struct Case { double rate, cornerHz; };
    for (const auto& c : { Case { 44100.0, 17640.0 }, Case { 48000.0, 18000.0 }, Case { 96000.0, 18000.0 } })
    {
        Voice v (c.rate);
        v.e.fadeFrom = 1.0;
        v.e.fadePos = 0.0;
        v.e.fadeStep = 0.0;
        v.e.tick();
        const double cd = 1.0 - std::pow (1.0 - v.e.decim1, 0.25);
        EXPECT_NEAR (c.cornerHz, -std::log (1.0 - cd) * 4.0 * c.rate / (2.0 * pi), 1e-6 * c.cornerHz) << c.rate;
    }
}

TEST (EngineTick, NonFiniteValuesResetTheVoiceAndYieldSilence)
{
    const double huge = 1e39; // finite as a double, infinite as a float sample
    struct Case { const char* name; double ondrel::Engine::* field; double value; };
    const Case cases[] = {
        { "NaN in the DC blocker", &ondrel::Engine::dcOut, std::nan ("") },
        { "infinite decimation state", &ondrel::Engine::decim2, INFINITY },
        { "NaN envelope", &ondrel::Engine::ampEnv, std::nan ("") },
        { "NaN fade start", &ondrel::Engine::fadeFrom, std::nan ("") },
        { "output beyond the float range", &ondrel::Engine::dcOut, huge },
    };
    for (const auto& c : cases)
    {
        Voice v;
        v.start (60);
        v.render (10);
        v.e.*c.field = c.value;
        EXPECT_EQ (0.0f, v.e.tick()) << c.name;
        EXPECT_EQ (-1, v.e.currentNote) << c.name;
        EXPECT_FALSE (v.e.smoothedReady) << c.name;
        EXPECT_EQ (0.0, v.e.ampEnv) << c.name;
        EXPECT_EQ (0.0f, v.e.tick()) << c.name << ": silent after the reset";
    }

    Voice v;
    v.start (60);
    v.e.stage[2] = std::nan ("");
    EXPECT_EQ (0.0f, v.e.tick());
    EXPECT_EQ (0.0, v.e.stage[2]);
}

TEST (EngineTick, ResetVoiceKeepsSettingsAndPitch)
{
    Voice v (96000.0);
    v.start (64, 0.3);
    v.e.sustainDown = true;
    v.e.pressOrder[64] = 7;
    v.e.pressCounter = 7;
    v.render (10);
    v.e.resetVoice();
    EXPECT_EQ (-1, v.e.currentNote);
    EXPECT_FALSE (v.e.held[64]);
    EXPECT_FALSE (v.e.sustainDown);
    EXPECT_EQ (0u, v.e.pressOrder[64]);
    EXPECT_EQ (0u, v.e.pressCounter);
    EXPECT_EQ (1.0, v.e.fadePos);
    EXPECT_EQ (0.0, v.e.phase);
    EXPECT_EQ (64.0, v.e.targetNote);
    EXPECT_EQ (0.3, v.e.velocity);
    EXPECT_EQ (96000.0, v.e.sampleRate);
    EXPECT_EQ (presets[0].values[3], v.e.target[3]);
}

TEST (EngineTick, FreshEngineMatchesItsDocumentedStart)
{
    const ondrel::Engine e;
    EXPECT_EQ (48000.0, e.sampleRate);
    EXPECT_EQ (0.0026041666666666665, e.fadeStep);
    EXPECT_EQ (1.0, e.fadePos);
    EXPECT_EQ (60.0, e.pitchNote);
    EXPECT_EQ (60.0, e.targetNote);
    EXPECT_EQ (1.0, e.velocity);
    EXPECT_EQ (-1, e.currentNote);
    EXPECT_FALSE (e.smoothedReady);
}

//==============================================================================
// What the level-shaping settings do to a steady tone, measured from the sound against what the
// settings mean, not against the formulas of the tick.

namespace
{
// The fundamental's magnitude of 100 ms of a tone, after 100 ms to settle.
double levelAt (Voice& v, int note, double hz)
{
    v.start (note);
    v.render (4800);
    return magnitudeAt (v.render (4800), hz, 48000.0);
}
} // namespace

TEST (EngineSound, VolumeScalesTheAmplitudeByItsDecibels)
{
    // 6.02 dB is a factor of two in amplitude, 20 dB a factor of ten.
    struct Case { float dB; double factor; };
    const Case cases[] = { { -6.0206f, 0.5 }, { -20.0f, 0.1 }, { -60.0f, 0.001 }, { 6.0f, 1.9953 } };

    const auto level = [] (float dB)
    {
        Voice v;
        v.set (11, dB);
        return levelAt (v, 57, 220.0);
    };
    const double atZero = level (0.0f);
    ASSERT_GT (atZero, 0.01);
    for (const auto& c : cases)
        EXPECT_NEAR (level (c.dB) / atZero, c.factor, c.factor * 1e-4) << c.dB << " dB";
}

TEST (EngineSound, OverdriveLiftsQuietTonesAndSquaresLoudOnes)
{
    // A tone at a given level before the drive: Volume Velocity at 100 % makes the velocity the
    // amplitude stage's gain, and a square at 55 Hz through a filter open to 640 Hz stays close to
    // a square of amplitude 1.
    const auto level = [] (float drive, double velocity)
    {
        Voice v;
        v.set (2, 100.0f);
        v.set (3, 50.0f);
        v.set (4, 0.0f);
        v.set (6, 0.0f);
        v.set (9, 100.0f);
        v.set (10, drive);
        v.start (45, velocity);
        v.render (4800);
        return magnitudeAt (v.render (4800), 55.0, 48000.0);
    };

    // Quiet: the drive's curve is a straight line through zero of slope 1 + 24 d^2 for drive d.
    struct Case { float drive; double gain; };
    for (const auto& c : { Case { 25.0f, 2.5 }, Case { 50.0f, 7.0 }, Case { 100.0f, 25.0 } })
        EXPECT_NEAR (level (c.drive, 0.001) / level (0.0f, 0.001), c.gain, c.gain * 2e-3) << "drive " << c.drive;

    // Loud: full drive clips the tone to a square of the full output level, 0.22, whose
    // fundamental has the amplitude 4 / pi times that (half of it in this measure): the level
    // hardly moves when the input halves, where without drive it halves too.
    const double full = level (100.0f, 1.0);
    EXPECT_NEAR (full, 0.5 * 0.22 * 4.0 / pi, 0.03 * full);
    EXPECT_NEAR (level (100.0f, 0.5) / full, 1.0, 0.02);
    EXPECT_NEAR (level (0.0f, 0.5) / level (0.0f, 1.0), 0.5, 1e-4);
}

TEST (EngineSound, ResonanceKeepsTheLevelBelowTheCutoffAndRaisesItThere)
{
    // A sawtooth at 55 Hz with the cutoff on its eighth harmonic, 440 Hz. Each pole of a four-pole
    // low-pass passes H = 1 / (1 + j tan(pi f / osr) / tan(pi fc / osr)) at f; feedback k around
    // the four gives H^4 / (1 + k H^4), and the input makes up 0.8 k + 1, so that the fundamental,
    // far below the cutoff, keeps about its level: (0.8 k + 1) / |1 + k H^4| of it. (The input
    // saturates on the full-scale oscillator, which lifts that a little.) At the cutoff the same
    // sum would give 4 (0.8 k + 1) / (4 - k), 104 at full resonance; the saturation holds the peak
    // far lower, but full resonance still lifts the harmonic at the cutoff several times.
    const double cutoffHz = 440.0;
    const auto levels = [&] (float resonance)
    {
        Voice v;
        v.set (3, (float) (100.0 * std::log2 (cutoffHz / 20.0) / 10.0));
        v.set (4, resonance);
        v.set (6, 0.0f);
        v.start (33);
        v.render (4800);
        const auto x = v.render (4800);
        return std::pair { magnitudeAt (x, 55.0, 48000.0), magnitudeAt (x, cutoffHz, 48000.0) };
    };

    const auto [fundamental, atCutoff] = levels (0.0f);
    for (float resonance : { 25.0f, 50.0f, 75.0f, 100.0f })
    {
        const double k = resonance * 0.0396;
        const auto h = 1.0 / std::complex<double> (1.0, std::tan (pi * 55.0 / 192000.0) / std::tan (pi * cutoffHz / 192000.0));
        const double expected = (0.8 * k + 1.0) / std::abs (1.0 + k * h * h * h * h);
        EXPECT_NEAR (levels (resonance).first / fundamental, expected, 0.07 * expected) << "resonance " << resonance;
    }
    EXPECT_GT (levels (100.0f).second / atCutoff, 4.0);
}
