/*
 * Compares the filter designFor gives at an oversampled rate with the one it gives at the host
 * rate, by their magnitude responses in dB. A stage the host rate cannot hold must come out flat
 * instead.
 */
#include "VoicingFit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using VoicingFit::Design;

TEST (VoicingFit, OversampledStagesFollowTheHostRateResponse)
{
    const Design designs[] = {
        { Design::Kind::peak, 2000.0, 0.35, 0.2 },       { Design::Kind::peak, 15000.0, 0.8, 0.5 },
        { Design::Kind::highShelf, 8000.0, 0.4, -4.0 },  { Design::Kind::highShelf, 10000.0, 0.707, -1.0 },
        { Design::Kind::highPass, 35.0, 0.85, 0.0 },
    };

    for (const auto hostRate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& d : designs)
        {
            SCOPED_TRACE (std::to_string (hostRate) + " Hz, stage at " + std::to_string (d.frequency) + " Hz");
            const auto host = VoicingFit::designFor (d, hostRate, hostRate);
            // At the host rate the result must equal the plain biquad exactly, which makes it the
            // reference for the factors below.
            EXPECT_EQ (host, VoicingFit::biquad (d, hostRate, d.frequency, d.q, d.gainDb));

            for (const auto factor : { 2, 4, 8, 16 })
            {
                const auto rate = hostRate * factor;
                const auto fitted = VoicingFit::designFor (d, hostRate, rate);
                double worst = 0.0;
                // Steps of 2% space the points evenly in pitch, up to 15435 Hz at 44100. Each
                // filter is evaluated at its own rate.
                for (double f = 20.0; f <= 0.35 * hostRate; f *= 1.02)
                    worst = std::max (worst, std::abs (VoicingFit::magnitudeDb (fitted, f, rate)
                                                       - VoicingFit::magnitudeDb (host, f, hostRate)));
                EXPECT_LT (worst, 0.1) << factor << "x";
            }
        }
}

TEST (VoicingFit, StageAtOrAboveTheHostNyquistIsFlatAtEveryRate)
{
    // 15000 Hz lies above 11025 Hz, the Nyquist frequency of the 22050 Hz host rate used below.
    const Design airPeak { Design::Kind::peak, 15000.0, 0.8, 0.5 };
    for (const auto factor : { 1, 2, 16 })
        EXPECT_EQ (VoicingFit::designFor (airPeak, 22050.0, 22050.0 * factor), VoicingFit::flat) << factor << "x";
}
