/*
 * Advances one voice by one output sample, running four steps at four times the sample rate and
 * then filtering the result down. The engine passed in is changed in place, so comparing two
 * implementations takes a separate copy for each. Order matters within a step: parameters are
 * smoothed before they are used, while phase, envelopes and filter states move on only after the
 * step's output has been computed.
 */
#pragma once

// The voice's sample computation written as a plain loop over the four oversampled steps, one
// step after the other in the documented order. The engine computes the same numbers with the
// parameter-only work hoisted out of the loop; tests and benchmarks compare the two.

#include "ExactMath.h"
#include "Plugin.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace reference
{
// Rounds off a waveform jump at the wrap of t, with t in 0 to 1 and d the phase step. It runs from
// -1 at t = 0 up to 0 at t = d, and from 0 at 1 - d towards 1 at the wrap. Subtracted from a saw,
// it brings both sides of the jump to 0.
inline double blep (double t, double d)
{
    if (d > t)
    {
        const double u = t / d;
        return 2.0 * u - u * u - 1.0;
    }
    if (t > 1.0 - d)
    {
        const double u = (t - 1.0) / d;
        return u * u + 2.0 * u + 1.0;
    }
    return 0.0;
}

inline double frac (double x) { return x - std::floor (x); }

inline float tick (ondrel::Engine& e)
{
    float* T = e.target;
    float* S = e.smoothed;
    const double sr = e.sampleRate;
    const double osr = 4.0 * sr;
    const double k = 1.0 - ondrel::exact::exp (-1.0 / (0.004 * osr));
    const double gs = T[0] * 0.001;
    const double cg = 1.0 - ondrel::exact::exp (-1.0 / (osr * gs));
    const double cd = 1.0 - ondrel::exact::exp (-6.283185307179586 * std::min (0.4 * sr, 18000.0) / osr);
    const double qr = ondrel::exact::exp (-1.0 / (0.0005 * osr));
    const double fmax = std::min (0.44 * sr, 20000.0);
    // A negative T[13] means that downward bends share the upward range: with T[12] = 2, T[13] =
    // -1 and bend = -0.5 the result is -1 semitone.
    const double range = (e.bend < 0.0 && T[13] >= 0.0f) ? T[13] : T[12];
    const double bendSemis = range * e.bend;
    const double octSemis = (double) ((std::round (T[1]) - 1.0f) * 12.0f);
    const bool releasing = e.currentNote < 0;
    static const double s0[2] = { -1.0, 1.0 };

    double F = 0.0;
    for (int step = 0; step < 4; ++step)
    {
        // 1. glide
        if (gs > 0.0 && e.currentNote >= 0)
            e.pitchNote += (e.targetNote - e.pitchNote) * cg;
        else
            e.pitchNote = e.targetNote;

        // 2. tune smoothing
        S[14] += (float) ((double) (T[14] - S[14]) * k);

        // 3. pitch
        const double semis = ((e.pitchNote - 69.0) + octSemis) + bendSemis;
        const double freq = 440.0 * ondrel::exact::exp2 ((S[14] * 0.01 + semis) / 12.0);
        // The phase advances by half of this, so one phase cycle holds two saw cycles and one
        // square cycle, an octave lower. The 0.2 cap keeps the two blep regions apart.
        const double inc = std::min (0.2, freq / osr);

        // 4. sawtooth
        const double x = 2.0 * e.phase - std::floor (2.0 * e.phase);
        const double saw = (2.0 * x - 1.0) - blep (x, inc);

        // 5. square
        const double sq = s0[e.phase < 0.5] + blep (e.phase, inc * 0.5) - blep (frac (e.phase + 0.5), inc * 0.5);

        // 6. smoothing of the rest
        for (int i = 2; i <= 11; ++i)
            S[i] += (float) ((double) (T[i] - S[i]) * k);

        // 7. mix
        const double m = S[2] * 0.01;
        const double osc = m * sq + (1.0 - m) * saw;

        // 8. cutoff
        const double fv = S[7] * 0.01;
        const double vsF = fv * e.velocity + (1.0 - fv);
        // Spans ten octaves above 20 Hz: 50% with no envelope gives 20 * 2^5 = 640 Hz.
        const double fc = 20.0 * ondrel::exact::exp2 (10.0 * (S[3] * 0.01 + S[6] * e.filterEnv * 0.01 * vsF));
        const double angle = fc < 20.0 ? 62.83185307179586 : std::min (fmax, fc) * 3.141592653589793;
        const double g = ondrel::exact::tan (angle / osr);
        const double G = g / (1.0 + g);

        // 9. ladder
        const double kr = S[4] * 0.0396;
        const double G2 = G * G, G3 = G2 * G, G4 = G3 * G;
        // Solves the feedback loop without a one-sample delay: sigma is the part of the fed-back
        // output due to the stored states, and dividing by G4 * kr + 1 accounts for the part due
        // to the new input.
        const double sigma = (((G * e.stage[2] + (G3 * e.stage[0] + G2 * e.stage[1])) + e.stage[3]) / (1.0 + g)) * kr;
        const double u = ondrel::exact::tanh (((kr * 0.8 + 1.0) * osc - sigma) / (G4 * kr + 1.0));
        double xs = u, v[4], y[4];
        for (int i = 0; i < 4; ++i)
        {
            v[i] = (xs - e.stage[i]) * G;
            y[i] = e.stage[i] + v[i];
            xs = y[i];
        }

        // 10. amplitude
        const double fa = S[9] * 0.01;
        const double vsA = fa * e.velocity + (1.0 - fa);
        const double dry = y[3] * e.ampEnv * vsA;

        // 11. overdrive
        const double d = S[10] * 0.01;
        const double out = (1.0 - d) * dry + d * ondrel::exact::tanh ((d * 24.0 + 1.0) * dry);

        // 12. volume
        F = ondrel::exact::exp10 (S[11] / 20.0) * 0.22 * out;

        // 13. note-start fade
        if (e.fadePos < 1.0)
        {
            const double p = e.fadePos;
            F = (F - e.fadeFrom) * ((3.0 - 2.0 * p) * (p * p)) + e.fadeFrom;
            e.fadePos = std::min (p + e.fadeStep, 1.0);
        }

        // 14. phase
        e.phase = (e.phase + inc * 0.5) - std::floor (e.phase + inc * 0.5);

        // 15. decays and states
        const double coefF = ondrel::exact::exp (-6.907755 / (std::max (S[5], 1.0f) * 0.001 * osr));
        // exp(-6.907755) is 0.001, so S[8] is the time in milliseconds to fall by 60 dB. The floor
        // of 1 prevents a division by zero.
        const double coefA = ondrel::exact::exp (-6.907755 / (std::max (S[8], 1.0f) * 0.001 * osr));
        e.ampEnv *= coefA;
        if (releasing)
            e.ampEnv *= qr;
        for (int i = 0; i < 4; ++i)
            e.stage[i] = y[i] + v[i];
        e.decim1 += (F - e.decim1) * cd;
        e.decim2 += (e.decim1 - e.decim2) * cd;
        e.filterEnv *= coefF;
    }
    e.lastOutput = F;

    const double R = ondrel::exact::exp (-50.26548245743669 / sr);
    const double out = (e.decim2 - e.dcIn) + R * e.dcOut;
    e.dcIn = e.decim2;
    e.dcOut = out;
    // NaN fails this comparison as infinity does. Both would persist in the recursive states,
    // hence the reset.
    if (std::abs (out) <= (double) FLT_MAX)
        return (float) out;
    e.resetVoice();
    return 0.0f;
}
} // namespace reference
