/*
 * Designs a filter stage at the host rate and, for any other rate, searches for settings whose
 * response matches it. designFor() samples the host design's response in dB with magnitudeDb(),
 * then lets minimise() vary frequency, Q and gain until the largest deviation at those points is
 * as small as the search gets it. Both the target and each candidate come from biquad(), so they
 * share one design formula. Nothing is kept between calls.
 */
#include "VoicingFit.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <complex>
#include <tuple>

namespace
{
    // Nelder-Mead simplex search for the minimum of a function of three variables.
    template <typename Function>
    std::array<double, 3> minimise (Function&& f, std::array<double, 3> start, const std::array<double, 3>& scale)
    {
        using Point = std::array<double, 3>;
        // Four corners in three dimensions: the start itself, and one more per variable, moved by
        // that variable's scale. A scale of 0 would leave the search flat in that direction.
        std::array<Point, 4> points { start, start, start, start };
        for (size_t i = 0; i < 3; ++i)
            points[i + 1][i] += scale[i];
        std::array<double, 4> values {};
        for (size_t i = 0; i < 4; ++i)
            values[i] = f (points[i]);

        // The point at t on the line from `from` (t = 0) to `to` (t = 1). With 2 and 5, t = -1
        // gives -1, t = -2 gives -4 and t = 0.5 gives 3.5.
        const auto along = [] (const Point& from, const Point& to, double t)
        {
            Point p {};
            for (size_t j = 0; j < 3; ++j)
                p[j] = from[j] + t * (to[j] - from[j]);
            return p;
        };

        // A fixed number of rounds with no tolerance test, so the work is bounded whatever f
        // returns.
        for (int iteration = 0; iteration < 400; ++iteration)
        {
            std::array<size_t, 4> order { 0, 1, 2, 3 };
            std::sort (order.begin(), order.end(), [&] (size_t a, size_t b) { return values[a] < values[b]; });
            const auto best = order[0], secondWorst = order[2], worst = order[3];

            // The mean of the three better corners; the worst is left out, as it is the one to be
            // moved through this point.
            Point centre {};
            for (size_t k = 0; k < 3; ++k)
                for (size_t j = 0; j < 3; ++j)
                    centre[j] += points[order[k]][j] / 3.0;

            const auto reflected = along (centre, points[worst], -1.0);
            const auto reflectedValue = f (reflected);
            if (reflectedValue < values[best])
            {
                const auto expanded = along (centre, points[worst], -2.0);
                const auto expandedValue = f (expanded);
                // Point and value are replaced together: values[i] must stay f (points[i]), as the
                // sort relies on it.
                std::tie (points[worst], values[worst]) = expandedValue < reflectedValue ? std::pair { expanded, expandedValue }
                                                                                       : std::pair { reflected, reflectedValue };
            }
            else if (reflectedValue < values[secondWorst])
            {
                std::tie (points[worst], values[worst]) = std::pair { reflected, reflectedValue };
            }
            else
            {
                const auto contracted = along (centre, points[worst], 0.5);
                const auto contractedValue = f (contracted);
                if (contractedValue < values[worst])
                {
                    std::tie (points[worst], values[worst]) = std::pair { contracted, contractedValue };
                }
                else
                {
                    // No step along the line helped, so the other corners move halfway towards the
                    // best, which keeps its place and value.
                    for (size_t i = 0; i < 4; ++i)
                        if (i != best)
                        {
                            points[i] = along (points[best], points[i], 0.5);
                            values[i] = f (points[i]);
                        }
                }
            }
        }
        // `order` dates from before the last replacement, so the best corner is looked up afresh.
        return points[(size_t) std::distance (values.begin(), std::min_element (values.begin(), values.end()))];
    }
}

namespace VoicingFit
{
    Biquad biquad (const Design& d, double rate, double frequency, double q, double gainDb)
    {
        using Make = juce::dsp::IIR::ArrayCoefficients<double>;
        // JUCE's designs take the gain as a factor: 0 dB is 1. The high-pass ignores it.
        const auto gain = juce::Decibels::decibelsToGain (gainDb);
        const auto c = d.kind == Design::Kind::peak      ? Make::makePeakFilter (rate, frequency, q, gain)
                     : d.kind == Design::Kind::highShelf ? Make::makeHighShelf (rate, frequency, q, gain)
                                                         : Make::makeHighPass (rate, frequency, q);
        // JUCE returns b0, b1, b2, a0, a1, a2; dividing by a0 leaves the five values of Biquad.
        const auto a0 = c[3];
        return { c[0] / a0, c[1] / a0, c[2] / a0, c[4] / a0, c[5] / a0 };
    }

    double magnitudeDb (const Biquad& b, double frequency, double rate)
    {
        // One sample of delay at this frequency, so the polynomials below rise in powers of z.
        const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * frequency / rate);
        const auto h = (b[0] + (b[1] + b[2] * z) * z) / (1.0 + (b[3] + b[4] * z) * z);
        return 20.0 * std::log10 (std::abs (h));
    }

    Biquad designFor (const Design& d, double hostRate, double rate)
    {
        // A stage at or above the host's Nyquist frequency has no design there and passes the
        // signal unchanged. Written as a negation, the test catches NaN too.
        if (! (d.frequency < hostRate * 0.5))
            return flat;

        const auto host = biquad (d, hostRate, d.frequency, d.q, d.gainDb);
        if (rate == hostRate)
            return host;

        constexpr size_t numPoints = 48;
        // At 48000 Hz the comparison ends at 16800 Hz, short of the Nyquist frequency at 24000 Hz.
        const auto top = 0.35 * hostRate;
        std::array<double, numPoints> frequencies {}, target {};
        for (size_t i = 0; i < numPoints; ++i)
        {
            // Evenly spaced in pitch, from 20 Hz at i = 0 to `top` at i = 47, so the low octaves
            // weigh as much as the high ones.
            frequencies[i] = 20.0 * std::pow (top / 20.0, (double) i / (numPoints - 1));
            target[i] = magnitudeDb (host, frequencies[i], hostRate);
        }

        // Parameters: log frequency, log Q, gain in dB.
        const auto candidate = [&] (const std::array<double, 3>& p)
        {
            // The exponentials keep frequency and Q positive wherever the simplex wanders, and the
            // cap keeps the frequency below this rate's Nyquist frequency.
            const auto frequency = std::min (std::exp (p[0]), rate * 0.45);
            return biquad (d, rate, frequency, std::exp (p[1]), p[2]);
        };
        const auto worstError = [&] (const std::array<double, 3>& p)
        {
            const auto b = candidate (p);
            double worst = 0.0;
            for (size_t i = 0; i < numPoints; ++i)
                worst = std::max (worst, std::abs (magnitudeDb (b, frequencies[i], rate) - target[i]));
            return worst;
        };

        // Starts from the design's own settings, with first steps of about 10 % in frequency and Q
        // and half a decibel in gain. The result passes through candidate() again, so the cap on
        // the frequency holds for it too.
        return candidate (minimise (worstError, { std::log (d.frequency), std::log (d.q), d.gainDb }, { 0.1, 0.1, 0.5 }));
    }
}
