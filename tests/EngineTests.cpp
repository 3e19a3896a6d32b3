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

//==============================================================================
// Each stage's law, from what the setting is documented to do, measured from the rendered sound.
// The expectations are computed here from the documented formulas (the waveforms, the saturating
// filter input, four bilinear one-pole stages, the overdrive's blend, the output gain, and the
// decimation low-passes and DC blocker every sound passes through), not from the engine's code.

namespace
{
using Complex = std::complex<double>;

// Amplitude of the partial at hz in x, through a Hann window (whose side lobes fall fast enough to
// keep the strong low partials out of the weak high ones while the envelope decays).
double partialAmplitude (const std::vector<float>& x, double hz, double rate)
{
    Complex sum;
    double weights = 0.0;
    const double n = (double) x.size();
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * ((double) i + 0.5) / n);
        sum += w * (double) x[i] * std::polar (1.0, -2.0 * pi * hz * (double) i / rate);
        weights += w;
    }
    return 2.0 * std::abs (sum) / weights;
}

// Amplitude of harmonic h of a periodic wave given over one period, t in [0, 1).
template <typename Wave>
double harmonic (Wave wave, int h)
{
    constexpr int points = 1 << 15;
    Complex sum;
    for (int i = 0; i < points; ++i)
    {
        const double t = ((double) i + 0.5) / points;
        sum += wave (t) * std::polar (1.0, -2.0 * pi * h * t);
    }
    return 2.0 * std::abs (sum) / points;
}

double fractional (double x) { return x - std::floor (x); }

// The sawtooth from twice the master phase, the square from the master phase: +1 in its first half.
double sawtooth (double masterPhase) { return 2.0 * fractional (2.0 * masterPhase) - 1.0; }
double square (double masterPhase) { return masterPhase < 0.5 ? 1.0 : -1.0; }

// Gains at hz of what every sound passes through after the voice: two one-pole low-passes at the
// oversampled rate with their corner at min(0.4 × rate, 18 kHz), then the DC blocker at the host
// rate with its pole at exp(−16π / rate).
double outputPathGain (double hz, double rate)
{
    const double osr = 4.0 * rate;
    const double cd = 1.0 - std::exp (-2.0 * pi * std::min (0.4 * rate, 18000.0) / osr);
    const Complex z1 = std::polar (1.0, -2.0 * pi * hz / osr);
    const double lowPass = std::abs (cd / (1.0 - (1.0 - cd) * z1));
    const double R = std::exp (-16.0 * pi / rate);
    const Complex z = std::polar (1.0, -2.0 * pi * hz / rate);
    return lowPass * lowPass * std::abs ((1.0 - z) / (1.0 - R * z));
}

// Four bilinear one-pole low-passes at the oversampled rate with the prewarped corner fc.
double ladderGain (double hz, double fc, double rate)
{
    const double osr = 4.0 * rate;
    const double onePole = 1.0 / std::abs (Complex (1.0, std::tan (pi * hz / osr) / std::tan (pi * fc / osr)));
    return std::pow (onePole, 4.0);
}

// A held note with the filter still (no envelope depth), after 100 ms to settle: 100 ms of it.
std::vector<float> steadyTone (Voice& v, int note, double velocity = 1.0)
{
    v.set (6, 0.0f);
    v.set (8, 10000.0f);
    v.start (note, velocity);
    v.render (4800);
    return v.render (4800);
}
} // namespace

TEST (EngineSound, MixBlendsTheOscillatorsLinearlyBeforeTheSaturatingInput)
{
    // Mix m gives m × square + (1 − m) × sawtooth, and the filter's input takes its tanh (no
    // resonance). Note 57: the sawtooth at 220 Hz, the square an octave lower at 110 Hz. With the
    // filter open, the partials at 110 and 220 Hz are those of tanh(mix) over one master period.
    const auto measure = [] (float mix)
    {
        Voice v;
        v.set (2, mix);
        v.set (3, 100.0f);
        v.set (4, 0.0f);
        const auto x = steadyTone (v, 57);
        return std::pair { partialAmplitude (x, 110.0, 48000.0), partialAmplitude (x, 220.0, 48000.0) };
    };
    const auto model = [] (double m)
    {
        const auto wave = [m] (double t) { return std::tanh (m * square (t) + (1.0 - m) * sawtooth (t)); };
        return std::pair { harmonic (wave, 1), harmonic (wave, 2) };
    };

    const double path = outputPathGain (220.0, 48000.0) / outputPathGain (110.0, 48000.0);
    const auto [squareAlone, unused] = measure (100.0f);
    const auto [squareModel, unusedModel] = model (1.0);
    for (const float mix : { 10.0f, 25.0f, 50.0f, 75.0f, 90.0f })
    {
        const auto [at110, at220] = measure (mix);
        const auto [expected110, expected220] = model (mix * 0.01);
        EXPECT_NEAR (at220 / at110, expected220 / expected110 * path, 0.01 * expected220 / expected110 * path) << "mix " << mix;
        EXPECT_NEAR (at110 / squareAlone, expected110 / squareModel, 0.01 * expected110 / squareModel) << "mix " << mix;
    }
}

TEST (EngineSound, FilterFallsAsFourBilinearPolesAboveTheCutoff)
{
    // A sawtooth at 110 Hz into the saturating input (tanh) and the ladder at 320 Hz (cutoff 40 %)
    // without resonance: each harmonic keeps tanh(saw)'s share times four poles' response, about
    // 24 dB less per octave above the corner.
    Voice v;
    v.set (2, 0.0f);
    v.set (3, 40.0f);
    v.set (4, 0.0f);
    const auto x = steadyTone (v, 45);
    const auto input = [] (double t) { return std::tanh (2.0 * t - 1.0); };
    const auto expected = [&] (int n)
    {
        const double hz = 110.0 * n;
        return harmonic (input, n) * ladderGain (hz, 320.0, 48000.0) * outputPathGain (hz, 48000.0);
    };
    const double fundamental = partialAmplitude (x, 110.0, 48000.0);
    for (const int n : { 2, 3, 4, 6, 8, 12 })
    {
        const double relative = partialAmplitude (x, 110.0 * n, 48000.0) / fundamental;
        const double want = expected (n) / expected (1);
        EXPECT_NEAR (20.0 * std::log10 (relative), 20.0 * std::log10 (want), 0.2) << "harmonic " << n << " at " << 110 * n << " Hz";
    }
}

TEST (EngineSound, OverdriveCurveThenVolumeScaleTheFilteredSignal)
{
    // A square at 55 Hz (mix 100 %, note 45) through the saturating input and the open filter is a
    // square of height tanh(1); Volume Velocity at 100 % scales it by the velocity, the amplitude
    // envelope by 10^(−3 t / 10 s) (10 s to fall 60 dB). Overdrive d maps each level a to
    // (1 − d) a + d tanh((24 d + 1) a), and only then does the volume scale it by 10^(dB / 20) × 0.22.
    // Every square stays a square, so its fundamental follows those numbers.
    struct Case { float drive; double velocity; float volume; };
    const Case cases[] = {
        { 0, 1.0, 0 },    { 0, 0.5, 0 },    { 0, 1.0, -12 },  { 25, 1.0, 0 },    { 50, 0.25, 0 },
        { 100, 1.0, 0 },  { 100, 1.0, -12 }, { 100, 0.1, -6 }, { 75, 0.05, 6 },   { 93, 0.8, -5.2f },
    };
    const auto measure = [] (const Case& c)
    {
        Voice v;
        v.set (2, 100.0f);
        v.set (3, 100.0f);
        v.set (4, 0.0f);
        v.set (9, 100.0f);
        v.set (10, c.drive);
        v.set (11, c.volume);
        return partialAmplitude (steadyTone (v, 45, c.velocity), 55.0, 48000.0);
    };
    const auto model = [] (const Case& c)
    {
        // The same 100 ms after 100 ms, one value per output sample.
        const double d = c.drive * 0.01, gain = std::pow (10.0, c.volume / 20.0) * 0.22;
        std::vector<float> y (4800);
        for (size_t i = 0; i < y.size(); ++i)
        {
            const double t = (4800.0 + (double) i) / 48000.0;
            const double a = std::tanh (1.0) * c.velocity * std::pow (10.0, -3.0 * t / 10.0);
            const double driven = (1.0 - d) * a + d * std::tanh ((24.0 * d + 1.0) * a);
            y[i] = (float) (gain * driven * square (fractional (55.0 * t)));
        }
        return partialAmplitude (y, 55.0, 48000.0) * outputPathGain (55.0, 48000.0);
    };

    for (const auto& c : cases)
    {
        const double measured = measure (c), expected = model (c);
        EXPECT_NEAR (measured, expected, 0.01 * expected)
            << "overdrive " << c.drive << " %, velocity " << c.velocity << ", volume " << c.volume << " dB";
    }
}

TEST (EngineSound, GlideApproachesTheNewPitchWithTheSettingAsTimeConstant)
{
    // A legato move from 110 Hz to 220 Hz (a sawtooth through the open filter) with glide 200 ms:
    // the pitch in semitones above the old note is 12 (1 − e^(−t / 200 ms)). Between two rising zero
    // crossings of the sawtooth lies exactly one cycle, so the frequency that pitch gives, integrated
    // from one crossing to the next, must come to 1 all the way through the glide.
    Voice v;
    v.set (0, 200.0f);
    v.set (2, 0.0f);
    v.set (3, 100.0f);
    v.set (4, 0.0f);
    v.set (6, 0.0f);
    v.set (8, 10000.0f);
    v.start (45);
    v.render (4800);
    v.e.targetNote = 57; // what a legato note-on does
    v.e.currentNote = 57;
    const auto x = v.render (48000);

    const auto hz = [] (double t) { return 110.0 * std::exp2 (1.0 - std::exp (-t / 0.2)); };
    std::vector<double> crossings; // seconds after the legato note
    for (size_t i = 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back (((double) i - 1.0 + x[i - 1] / (x[i - 1] - x[i])) / 48000.0);
    ASSERT_GT (crossings.size(), 150u);
    for (size_t k = 1; k < crossings.size(); ++k)
    {
        const double from = crossings[k - 1], to = crossings[k];
        double cycles = 0.0;
        constexpr int steps = 200;
        for (int s = 0; s < steps; ++s)
            cycles += hz (from + (to - from) * (s + 0.5) / steps) * (to - from) / steps;
        EXPECT_NEAR (cycles, 1.0, 0.003) << "cycle from " << from << " s to " << to << " s after the legato note";
    }
}
