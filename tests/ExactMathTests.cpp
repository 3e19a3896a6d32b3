/*
 * Checks the ondrel::exact functions three ways: by distance from the C library, by exact results
 * at special arguments, and by a hash of result bits. One table of functions drives both the
 * distance sweep and the NaN check. The tests share only that constant table, so they can run in
 * any order.
 */
#include "ExactMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// Maps doubles to integers that rise with the value, so neighbouring doubles differ by 1. Negative
// doubles have the sign bit set and their raw bits grow with magnitude, so they are mirrored below
// zero: -0.0 gives 0, the same as +0.0, and the smallest negative subnormal gives -1.
std::int64_t orderedBits (double x)
{
    std::int64_t i;
    std::memcpy (&i, &x, sizeof i);
    return i < 0 ? std::numeric_limits<std::int64_t>::min() - i : i;
}

std::int64_t ulpsApart (double a, double b)
{
    const auto d = orderedBits (a) - orderedBits (b);
    return d < 0 ? -d : d;
}

struct Function
{
    const char* name;
    double (*exact) (double);
    double (*library) (double);
    double lo, hi;
    // Inclusive limit on the distance, counted by ulpsApart.
    std::int64_t maxUlps;
};

double libraryExp10 (double x) { return std::pow (10.0, x); }

// The lambdas pick the double overloads of the library functions and, capturing nothing, convert
// to plain function pointers.
const Function functions[] = {
    { "exp", ondrel::exact::exp, [] (double x) { return std::exp (x); }, -745.0, 709.7, 2 },
    { "exp near 0", ondrel::exact::exp, [] (double x) { return std::exp (x); }, -1.0, 1.0, 2 },
    { "exp2", ondrel::exact::exp2, [] (double x) { return std::exp2 (x); }, -1074.0, 1023.9, 2 },
    { "exp2 of pitches", ondrel::exact::exp2, [] (double x) { return std::exp2 (x); }, -12.0, 12.0, 2 },
    { "exp10 of decibels", ondrel::exact::exp10, libraryExp10, -3.0, 0.3, 2 },
    { "tanh", ondrel::exact::tanh, [] (double x) { return std::tanh (x); }, -25.0, 25.0, 4 },
    { "tanh near 0", ondrel::exact::tanh, [] (double x) { return std::tanh (x); }, -0.02, 0.02, 4 },
    { "tan", ondrel::exact::tan, [] (double x) { return std::tan (x); }, -0.7853981633974483, 0.7853981633974483, 3 },
};
} // namespace

// Within a few units in the last place of the C library's results, which are within one of the
// true values, across each function's range.
TEST (ExactMath, AgreesWithTheLibraryToAFewUnitsInTheLastPlace)
{
    constexpr int n = 100000;
    for (const auto& f : functions)
    {
        std::int64_t worst = 0;
        double worstAt = 0.0;
        // Takes n + 1 points so that both ends are tried; "exp near 0" reaches x = 0 at i = 50000.
        for (int i = 0; i <= n; ++i)
        {
            const double x = f.lo + (f.hi - f.lo) * i / n;
            const auto apart = ulpsApart (f.exact (x), f.library (x));
            if (apart > worst)
                worst = apart, worstAt = x;
        }
        EXPECT_LE (worst, f.maxUlps) << f.name << " at " << worstAt;
    }
}

TEST (ExactMath, SpecialValues)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& f : functions)
        EXPECT_TRUE (std::isnan (f.exact (nan))) << f.name;

    EXPECT_EQ (1.0, ondrel::exact::exp (0.0));
    EXPECT_EQ (inf, ondrel::exact::exp (710.0));
    EXPECT_EQ (inf, ondrel::exact::exp (inf));
    EXPECT_EQ (0.0, ondrel::exact::exp (-746.0));
    EXPECT_EQ (0.0, ondrel::exact::exp (-inf));
    EXPECT_EQ (inf, ondrel::exact::exp2 (1024.0));
    EXPECT_EQ (0.0, ondrel::exact::exp2 (-inf));
    for (int k = -1074; k <= 1023; ++k)
        ASSERT_EQ (std::ldexp (1.0, k), ondrel::exact::exp2 (k)) << k;
    EXPECT_EQ (1.0, ondrel::exact::tanh (inf));
    EXPECT_EQ (-1.0, ondrel::exact::tanh (-inf));
    EXPECT_EQ (1.0, ondrel::exact::tanh (30.0));
    // -0.0 compares equal to 0.0, so only signbit can tell that the sign of zero is kept.
    EXPECT_TRUE (std::signbit (ondrel::exact::tanh (-0.0)));
    EXPECT_EQ (0.0, ondrel::exact::tanh (0.0));
    EXPECT_EQ (0.0, ondrel::exact::tan (0.0));
}

// The results are a fixed function of the inputs: the same bits whatever compiled them, for
// whichever CPU. A changed hash means the functions were changed or compiled differently
// (contracted, for instance), and with them every render.
TEST (ExactMath, SameBitsOnEveryBuild)
{
    std::uint64_t hash = 1469598103934665603u;
    const auto add = [&] (double y)
    {
        std::uint64_t bits;
        std::memcpy (&bits, &y, sizeof bits);
        // Mixes in a whole 64-bit word at a time and wraps modulo 2^64. The result depends on
        // order, so reordering the add calls or changing the step count changes the expected hash
        // too.
        hash = (hash ^ bits) * 1099511628211u;
    };
    for (int i = 0; i <= 20000; ++i)
    {
        const double u = i / 20000.0;
        add (ondrel::exact::exp (-20.0 + 21.0 * u));
        add (ondrel::exact::exp2 (-12.0 + 24.0 * u));
        add (ondrel::exact::exp10 (-3.0 + 3.3 * u));
        add (ondrel::exact::tanh (-8.0 + 16.0 * u));
        add (ondrel::exact::tan (0.35 * u));
    }
    EXPECT_EQ (hash, 1092976501266716225u);
}
