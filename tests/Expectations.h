#pragma once

// What the fifteen parameters and the fifteen factory programs are, written down once for every
// test that checks them, in process or through a bundle: the product's own tables are checked
// against these, never used as their own expectation. Plain data, no JUCE.

#include <cstddef>
#include <iterator>

namespace expected
{
struct Parameter
{
    const char* id;
    const char* name;
    float min, max, interval;
    const char* label;
    float defaultValue; // octave: the choice index
};

// In parameter order.
inline constexpr Parameter parameters[] = {
    { "glide", "Glide", 0, 2000, 0.01f, "ms", 22.6f },
    { "octave", "Octave", 0, 2, 1, "", 1 },
    { "mix", "Saw / Square Mix", 0, 100, 0.01f, "%", 0 },
    { "cutoff", "Cutoff", 0, 100, 0.01f, "%", 34.645668f },
    { "resonance", "Resonance", 0, 100, 0.01f, "%", 50.3937f },
    { "filterDecay", "Filter Decay", 1, 10000, 0.01f, "ms", 2400 },
    { "intensity", "Filter Intensity", 0, 100, 0.01f, "%", 27 },
    { "filterVelocity", "Filter Velocity", 0, 100, 0.01f, "%", 65 },
    { "ampDecay", "Volume Decay", 1, 10000, 0.01f, "ms", 6050 },
    { "ampVelocity", "Volume Velocity", 0, 100, 0.01f, "%", 9 },
    { "overdrive", "Overdrive", 0, 100, 0.01f, "%", 0 },
    { "volume", "Volume", -60, 6, 0.01f, "dB", 0 },
    { "bendUp", "Pitch Bend Up", 0, 24, 1, "st", 12 },
    { "bendDown", "Pitch Bend Down", -1, 24, 1, "st", -1 },
    { "tune", "Tune", -100, 100, 0.01f, "ct", 0 },
};
inline constexpr std::size_t parameterCount = std::size (parameters);

struct Program
{
    const char* name;
    float values[parameterCount]; // in parameter order, in each parameter's own units
};

// clang-format off
inline constexpr Program programs[] = {
    //                        glide oct mix  cutoff      resonance   fDecay intens fVel aDecay aVel drive volume bendUp bendDown tune
    { "Default Preset",     { 22.6f, 1, 0,   34.645668f, 50.3937f,   2400, 27,  65,  6050,  9,  0,  0,     12, -1, 0 } },
    { "Initialize Setting", { 0,     1, 0,   100,        50.3937f,   1,    0,   0,   10000, 0,  0,  0,     12, -1, 0 } },
    { "Analog Bass 01",     { 22.6f, 1, 0,   34.645668f, 50.3937f,   2400, 27,  65,  6050,  9,  0,  0,     12, -1, 0 } },
    { "Analog Bass 02",     { 22.6f, 1, 7,   37.007874f, 64.566925f, 230,  36,  40,  568,   22, 0,  0,     12, -1, 0 } },
    { "Bass Bleep",         { 0,     1, 100, 11.811024f, 68.50394f,  150,  75,  40,  3400,  0,  0,  -1.4f, 12, -1, 0 } },
    { "Classic Acid Bass",  { 42.9f, 0, 0,   16.535433f, 52.755905f, 1300, 51,  54,  645,   22, 39, -3.4f, 12, -1, 0 } },
    { "Clean Bass",         { 0,     0, 0,   34.645668f, 25.984251f, 220,  100, 57,  3840,  21, 0,  0,     12, -1, 0 } },
    { "Dub Bass",           { 0,     1, 100, 11.023622f, 10.23622f,  700,  36,  28,  2520,  22, 2,  -1.4f, 12, -1, 0 } },
    { "Hollow Bass",        { 14.2f, 1, 100, 37.795273f, 61.41732f,  430,  36,  40,  2640,  22, 0,  0,     12, -1, 0 } },
    { "House Organ",        { 0,     2, 100, 44.88189f,  62.992126f, 5000, 0,   0,   3840,  0,  0,  0,     12, -1, 0 } },
    { "Mister Q",           { 16.7f, 1, 100, 49.6063f,   82.67716f,  18,   75,  100, 10000, 19, 19, -4.6f, 12, -1, 0 } },
    { "Overdrive Bass",     { 0,     1, 0,   55.11811f,  100,        230,  13,  17,  4500,  0,  93, -5.2f, 12, -1, 0 } },
    { "Plug Bass",          { 0,     1, 9,   32.283463f, 18.110235f, 99,   36,  40,  352,   22, 4,  0,     12, -1, 0 } },
    { "Resonant Bass",      { 42.9f, 1, 50,  52.755905f, 88.18897f,  62,   24,  100, 10000, 27, 5,  -0.6f, 12, -1, 0 } },
    { "Subsonic Bass",      { 0,     1, 48,  41.73228f,  13.385826f, 660,  0,   54,  2100,  22, 5,  -1.6f, 12, -1, 0 } },
};
// clang-format on
inline constexpr std::size_t programCount = std::size (programs);
} // namespace expected
