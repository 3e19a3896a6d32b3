#pragma once

// The transcendental functions the engine computes samples with, made of IEEE-754 additions,
// multiplications and divisions only, so that they give the same bits on every CPU and every
// C library. The math library's own functions do not: glibc picks code by the processor's
// features, and its exp2 on aarch64, or its exp, tanh and tan on an x86-64 without fused
// multiply-add, round a small fraction of results the other way (by 1 to 3 units in the last
// place). Each function here is within a few units in the last place of the true value.
// Compiled without contraction (cmake/Exactness.cmake), like everything that touches a sample.

#include <cstdint>
#include <cmath>
#include <cstring>
#include <limits>

namespace ondrel::exact
{
namespace detail
{
// 2^(i/32) for i = 0..31, each split into the nearest double and the rest, from 60-digit values.
inline constexpr double twoToTheI32[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0,
    0x1.172b83c7d517bp+0, 0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0,
    0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0, 0x1.3dea64c123422p+0, 0x1.44e086061892dp+0,
    0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0, 0x1.6247eb03a5585p+0,
    0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0,
    0x1.ae89f995ad3adp+0, 0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0,
    0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0, 0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0,
};
inline constexpr double twoToTheI32Rest[32] = {
    0x0.0p+0, 0x1.d73e2a475b465p-55, 0x1.8a62e4adc610bp-54, -0x1.6c51039449b3ap-54,
    -0x1.19041b9d78a76p-55, 0x1.e016e00a2643cp-54, 0x1.9b07eb6c70573p-54, 0x1.612e8afad1255p-55,
    0x1.6f46ad23182e4p-55, -0x1.63aeabf42eae2p-54, 0x1.ada0911f09ebcp-55, 0x1.89b7a04ef80d0p-59,
    0x1.d4397afec42e2p-56, -0x1.07abe1db13cadp-55, 0x1.6324c054647adp-54, -0x1.383c17e40b497p-54,
    -0x1.bdd3413b26456p-54, -0x1.16e4786887a99p-55, -0x1.41577ee04992fp-55, -0x1.d4c1dd41532d8p-54,
    0x1.6e9f156864b27p-54, -0x1.75fc781b57ebcp-57, 0x1.c7c46b071f2bep-56, -0x1.d2f6edb8d41e1p-54,
    0x1.7a1cd345dcc81p-54, -0x1.5584f7e54ac3bp-56, 0x1.11065895048ddp-55, 0x1.503cbd1e949dbp-56,
    0x1.2ed02d75b3707p-55, -0x1.1a5cd4f184b5cp-54, -0x1.e9c23179c2893p-54, 0x1.9d3e12dd8a18bp-54,
};

inline constexpr double ln2 = 0x1.62e42fefa39efp-1;
inline constexpr double thirtyTwoOverLn2 = 0x1.71547652b82fep+5;
// ln 2 / 32 in two parts; the first has 20 trailing zero bits, so that k times it is exact.
inline constexpr double ln2Over32Hi = 0x1.62e42fef00000p-6;
inline constexpr double ln2Over32Lo = 0x1.473de6af278edp-39;
// Adding and subtracting it rounds a double below 2^51 to the nearest integer.
inline constexpr double roundingShift = 0x1.8p52;

inline double fromBits (std::uint64_t bits)
{
    double d;
    std::memcpy (&d, &bits, sizeof d);
    return d;
}

// 2^m as a double, for -1022 <= m <= 1023.
inline double twoTo (std::int64_t m)
{
    return fromBits (static_cast<std::uint64_t> (m + 1023) << 52);
}

// e^r - 1 for |r| <= ln 2 / 64: the Taylor polynomial to r^6, whose remainder is below 2^-58.
inline double expm1Small (double r)
{
    return r * (1.0 + r * (1.0 / 2.0 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0 + r * (1.0 / 720.0))))));
}

// e^x - 1 = 2^(k/32) e^r - 1, given k (a whole number as a double) and r = x - k ln 2 / 32.
// Written as 2^m (T + (T e^r-1 + rest)) - 1 so that small results keep their relative precision.
inline double expm1Reduced (double kd, double r, bool minusOne)
{
    const auto k = static_cast<std::int64_t> (kd);
    const auto i = static_cast<int> (k & 31);
    const std::int64_t m = (k - i) / 32;
    const double t = twoToTheI32[i];
    const double tail = twoToTheI32Rest[i] + t * expm1Small (r);
    if (minusOne)
    {
        // Used for tanh: where m is 0 (the small results) t - 1 is exact.
        const double scale = twoTo (m);
        return (scale * t - 1.0) + scale * tail;
    }
    const double mantissa = t + tail;
    if (m >= -1020 && m <= 1020)
        return mantissa * twoTo (m);
    // Near overflow or in the subnormal range: scaled in two exact steps, the last one rounding.
    return m > 0 ? mantissa * twoTo (m - 2) * 4.0 : mantissa * twoTo (m + 1000) * 0x1p-1000;
}

inline double roundToWhole (double x)
{
    return (x + roundingShift) - roundingShift;
}
} // namespace detail

// e^x.
inline double exp (double x)
{
    if (std::isnan (x))
        return x;
    if (x > 709.782712893384)
        return std::numeric_limits<double>::infinity();
    if (x < -745.2)
        return 0.0;
    const double kd = detail::roundToWhole (x * detail::thirtyTwoOverLn2);
    const double r = (x - kd * detail::ln2Over32Hi) - kd * detail::ln2Over32Lo;
    return detail::expm1Reduced (kd, r, false);
}

// 2^x.
inline double exp2 (double x)
{
    if (std::isnan (x))
        return x;
    if (x >= 1024.0)
        return std::numeric_limits<double>::infinity();
    if (x < -1075.0)
        return 0.0;
    const double kd = detail::roundToWhole (x * 32.0);
    // x - kd / 32 is exact: both are within a factor of two of each other, or kd is zero.
    const double r = (x - kd * (1.0 / 32.0)) * detail::ln2;
    return detail::expm1Reduced (kd, r, false);
}

// 10^x = e^(x ln 10), with the rounding error of the product x ln 10 (found exactly by splitting
// both factors into halves, as no fused multiply-add may be used) applied as e^p (1 + error).
inline double exp10 (double x)
{
    constexpr double ln10 = 0x1.26bb1bbb55516p+1, ln10Rest = -0x1.f48ad494ea3e9p-53;
    const auto split = [] (double a, double& high, double& low)
    {
        const double c = 134217729.0 * a; // 2^27 + 1
        high = c - (c - a);
        low = a - high;
    };
    const double p = x * ln10;
    if (! (p > -745.0 && p < 709.0))
        return exact::exp (p);
    double xh, xl, lh, ll;
    split (x, xh, xl);
    split (ln10, lh, ll);
    const double error = (((xh * lh - p) + xh * ll) + xl * lh) + xl * ll + x * ln10Rest;
    const double e = exact::exp (p);
    return e + e * error;
}

// tanh x = (e^2|x| - 1) / (e^2|x| + 1), with the sign of x.
inline double tanh (double x)
{
    if (std::isnan (x))
        return x;
    const double a = x < 0.0 ? -x : x;
    double t;
    if (a > 22.0)
        t = 1.0; // e^-44 is below half a unit in the last place of 1
    else if (a < 0x1p-28)
        return x; // tanh x = x - x^3/3 + ..., and x^3/3 is below half a unit in the last place
    else
    {
        const double y = 2.0 * a;
        const double kd = detail::roundToWhole (y * detail::thirtyTwoOverLn2);
        const double r = (y - kd * detail::ln2Over32Hi) - kd * detail::ln2Over32Lo;
        const double em1 = detail::expm1Reduced (kd, r, true);
        t = em1 / (em1 + 2.0);
    }
    return x < 0.0 ? -t : t;
}

// tan x for |x| <= pi/4 (the engine's prewarped cutoff stays below 0.35): sine and cosine from
// their Taylor polynomials, whose remainders there are below 2^-53 of the result.
inline double tan (double x)
{
    const double x2 = x * x;
    const double s = x * (1.0 + x2 * (-1.0 / 6.0 + x2 * (1.0 / 120.0 + x2 * (-1.0 / 5040.0 + x2 * (1.0 / 362880.0
                         + x2 * (-1.0 / 39916800.0 + x2 * (1.0 / 6227020800.0 + x2 * (-1.0 / 1307674368000.0))))))));
    const double c = 1.0 + x2 * (-1.0 / 2.0 + x2 * (1.0 / 24.0 + x2 * (-1.0 / 720.0 + x2 * (1.0 / 40320.0
                         + x2 * (-1.0 / 3628800.0 + x2 * (1.0 / 479001600.0 + x2 * (-1.0 / 87178291200.0
                         + x2 * (1.0 / 20922789888000.0))))))));
    return s / c;
}
} // namespace ondrel::exact
