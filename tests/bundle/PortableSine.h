#pragma once

#include <cmath>

// The bare hosts' test tone, sin (x), from additions, multiplications, divisions and floor alone,
// which every IEEE 754 machine rounds alike: the same bits on Linux and Windows whatever their
// maths libraries (glibc's and MinGW's sinf differ in the last bit), so that what the plug-in makes
// of it can be held against another system's build byte for byte. Taylor's series to x^21 after
// reduction to [-pi, pi]: within 1e-10 of the sine.
inline float portableSine (double x)
{
    constexpr double twoPi = 6.283185307179586476925;
    x -= twoPi * std::floor (x / twoPi + 0.5);
    const auto x2 = x * x;
    double series = 1.0;
    for (int n = 21; n > 1; n -= 2)
        series = 1.0 - x2 / (double) (n * (n - 1)) * series;
    return (float) (x * series);
}
