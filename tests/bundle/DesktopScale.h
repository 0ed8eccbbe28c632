#pragma once

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

// What the scale tests share: the desktop's scale, which tests/hidpi/on-desktop publishes to them in
// KELVO_DESKTOP_SCALE (1 without it), sizes at a scale, and the scales a host gives in turn as a
// trace names them.
inline double desktopScale()
{
    const auto* scale = std::getenv ("KELVO_DESKTOP_SCALE");
    return scale != nullptr ? std::atof (scale) : 1.0;
}

inline int scaled (double logical, double scale) { return (int) std::lround (logical * scale); }

inline std::string scalesText (const std::vector<float>& scales)
{
    std::string text;
    for (const auto s : scales)
        text += (text.empty() ? "" : " ") + std::to_string (s);
    return text.empty() ? "none" : text;
}
