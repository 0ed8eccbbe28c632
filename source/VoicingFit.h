#pragma once

#include <array>

// The colour voicing's filter stages, designed for the host rate and fitted for oversampled rates.
namespace VoicingFit
{
    using Biquad = std::array<double, 5>; // b0, b1, b2, a1, a2, normalised by a0

    constexpr Biquad flat { 1.0, 0.0, 0.0, 0.0, 0.0 };

    struct Design
    {
        enum class Kind { peak, highShelf, highPass } kind;
        double frequency, q, gainDb;
    };

    // The stage's biquad at `rate` with the given frequency, Q and gain (JUCE's designs).
    Biquad biquad (const Design& d, double rate, double frequency, double q, double gainDb);

    double magnitudeDb (const Biquad& b, double frequency, double rate);

    // At the host rate a stage is its design. At a higher rate the same design would drift from
    // it towards the top of the band (the host-rate filter is squeezed below the host's Nyquist),
    // so there the stage gets the frequency, Q and gain whose response comes closest to the
    // host-rate response across the audible band: the oversampling choice must not change the tone.
    Biquad designFor (const Design& d, double hostRate, double rate);
}
