/*
 * Turns renders of short test signals into numbers: frequency response, transfer curve, harmonic
 * levels, aliasing and latency. Each measurement builds its own signal and hands it with its
 * parameter settings to render, which loads a new plug-in instance, so no state carries over from
 * one measurement to the next. The sine measurements skip a settling stretch and then correlate
 * over whole periods, which spares them a window function. Failures leave render as exceptions and
 * pass through the measurements uncaught.
 */
#include "Measurements.h"

#include "HostedPlugin.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>
#include <stdexcept>

namespace
{
    constexpr double twoPi = 2.0 * 3.141592653589793;

    // The amplitude of the component at `frequency` over a window holding whole periods of it.
    double amplitudeAt (const float* samples, int numSamples, double frequency, double rate)
    {
        // Correlating with a complex exponential gives a single DFT bin. Other components that
        // also complete whole periods in the window sum to zero, which is why callers must choose
        // the window length to suit the frequency.
        std::complex<double> sum;
        const auto step = twoPi * frequency / rate;
        for (int n = 0; n < numSamples; ++n)
            sum += (double) samples[n] * std::polar (1.0, -step * n);

        const bool edge = frequency <= 0.0 || frequency >= rate * 0.5; // DC and Nyquist are not split in two
        // A sine's energy is shared between its positive and negative frequency, hence the
        // doubling. With amplitude 0.5 over 48000 samples the sum has magnitude 12000, and 12000 /
        // 48000 * 2 gives 0.5 back.
        return std::abs (sum) / numSamples * (edge ? 1.0 : 2.0);
    }

    double toDb (double ratio)
    {
        // The floor keeps the logarithm finite: silence reads as -240 dB.
        return 20.0 * std::log10 (juce::jmax (ratio, 1.0e-12));
    }

    // A sine whose period is a whole number of samples, computed from the position within the
    // period so that rounding cannot make one period differ from the next.
    juce::AudioBuffer<float> periodicSine (int periodSamples, int cycles, int numSamples, double amplitude)
    {
        juce::AudioBuffer<float> sine (1, numSamples);
        for (int n = 0; n < numSamples; ++n)
            sine.setSample (0, n, (float) (amplitude * std::sin (twoPi * cycles * (n % periodSamples) / periodSamples)));
        return sine;
    }
}

Measurements::Measurements (juce::File b, bool q) : bundle (std::move (b)), quick (q) {}

juce::AudioBuffer<float> Measurements::render (const Settings& settings, const juce::AudioBuffer<float>& input, int* latency,
                                               double rate) const
{
    juce::String error;
    auto plugin = HostedPlugin::load (bundle, error);
    if (plugin == nullptr)
        throw std::runtime_error (error.toStdString());

    for (const auto& [name, value] : settings)
        if (const auto settingError = plugin->setParameter (name, value); settingError.isNotEmpty())
            throw std::runtime_error (settingError.toStdString());

    if (! plugin->prepare (rate, input.getNumChannels(), error))
        throw std::runtime_error (error.toStdString());

    // Read after prepare, when the settings, rate and channel count are all in place.
    if (latency != nullptr)
        *latency = plugin->getLatencySamples();
    return plugin->render (input);
}

std::vector<double> Measurements::magnitudeResponse (const juce::String& color, const juce::String& oversample,
                                                     const std::vector<double>& frequencies, double rate) const
{
    // 8192 or 32768 samples: at 48 kHz the bins are 5.86 Hz or 1.46 Hz apart.
    const int order = quick ? 13 : 15;
    const int size = 1 << order;
    constexpr double amplitude = 0.01;
    constexpr int impulseAt = 64; // room for the oversampling filters' response ahead of their latency

    juce::AudioBuffer<float> impulse (1, size);
    impulse.clear();
    impulse.setSample (0, impulseAt, (float) amplitude);

    const auto response = render ({ { "color", color }, { "oversample", oversample }, { "texture", "0" } }, impulse, nullptr, rate);

    // The transform works in place and needs room for twice its size; the magnitudes end up at the
    // front. The impulse's offset changes phase alone, so it does not show in them.
    std::vector<float> spectrum ((size_t) size * 2, 0.0f);
    std::copy (response.getReadPointer (0), response.getReadPointer (0) + size, spectrum.begin());
    juce::dsp::FFT (order).performFrequencyOnlyForwardTransform (spectrum.data(), true);

    std::vector<double> gains;
    for (auto f : frequencies)
    {
        // Interpolates linearly between two bins. For 1000 Hz at 48 kHz and size 32768 the
        // position is 682.67, so bin 682 weighs 0.33 and bin 683 weighs 0.67.
        const auto bin = f * size / rate;
        // The upper limit keeps below + 1 within the valid bins. At exactly half the rate,
        // fraction becomes 1 and the last bin is read.
        const auto below = juce::jlimit (0, size / 2 - 1, (int) bin);
        const auto fraction = bin - below;
        const auto magnitude = spectrum[(size_t) below] * (1.0 - fraction) + spectrum[(size_t) below + 1] * fraction;
        gains.push_back (toDb (magnitude / amplitude));
    }
    return gains;
}

std::vector<double> Measurements::transferCurve (double texturePercent, const std::vector<double>& inputs) const
{
    // The inputs are played as consecutive samples. Output n answers input n because render
    // compensates the latency.
    juce::AudioBuffer<float> ramp (1, (int) inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i)
        ramp.setSample (0, (int) i, (float) inputs[i]);

    const auto out = render ({ { "color", "N" }, { "oversample", "OFF" }, { "drive", "0" },
                               { "texture", juce::String (texturePercent) } },
                             ramp);

    return { out.getReadPointer (0), out.getReadPointer (0) + out.getNumSamples() };
}

std::vector<double> Measurements::harmonics (double texturePercent, double driveDb, int count) const
{
    // 48 samples a period, so both settle and window hold whole periods: 4800 samples to settle,
    // then 4800 or 48000 to analyse.
    const auto period = (int) (sampleRate / harmonicSineHz);
    const auto settle = 100 * period;
    const auto window = (quick ? 100 : 1000) * period;

    const auto out = render ({ { "color", "N" }, { "oversample", "8x" }, { "drive", juce::String (driveDb) },
                               { "texture", juce::String (texturePercent) } },
                             periodicSine (period, 1, settle + window, 0.5));

    const auto* analysed = out.getReadPointer (0, settle);
    const auto fundamental = amplitudeAt (analysed, window, harmonicSineHz, sampleRate);

    std::vector<double> levels;
    // The first level is 0 dB by definition. Harmonic 24 sits at half the rate; a higher count
    // would read folded frequencies, 25 kHz showing what lies at 23 kHz.
    for (int h = 1; h <= count; ++h)
        levels.push_back (toDb (amplitudeAt (analysed, window, h * harmonicSineHz, sampleRate) / fundamental));
    return levels;
}

Measurements::Aliasing Measurements::aliasing (const juce::String& oversample) const
{
    // 15 kHz at 48 kHz: five cycles in every 16 samples.
    constexpr int period = 16, cycles = 5;
    const auto spacing = sampleRate / period;
    // Settle and window must stay multiples of the 16-sample period, or the products would leak
    // into one another.
    const auto settle = 4096;
    const auto window = quick ? 4096 : 16384;

    Aliasing result;
    const auto out = render ({ { "color", "N" }, { "oversample", oversample }, { "drive", "24" } },
                             periodicSine (period, cycles, settle + window, 0.5), &result.latency);

    const auto* analysed = out.getReadPointer (0, settle);
    const auto sine = amplitudeAt (analysed, window, aliasingSineHz, sampleRate);

    double aliasPower = 0.0;
    // Covers 3 to 24 kHz in 3 kHz steps, without DC. The second harmonic, 30 kHz, folds to 18 kHz
    // (k = 6) and the third, 45 kHz, to 3 kHz (k = 1). The sine itself is k = 5: listed, but kept
    // out of the sum.
    for (int k = 1; k <= period / 2; ++k)
    {
        const auto frequency = k * spacing;
        const auto level = amplitudeAt (analysed, window, frequency, sampleRate) / sine;
        result.products.push_back ({ frequency, toDb (level) });
        if (k != cycles)
            aliasPower += level * level;
    }
    // This is a sum of squares, hence 10 rather than 20; the floor matches toDb's -240 dB.
    result.totalDb = 10.0 * std::log10 (juce::jmax (aliasPower, 1.0e-24));
    return result;
}

Measurements::Latency Measurements::latency (const juce::String& oversample) const
{
    // A raised-cosine click: short, yet with little energy near the top of the band, where the
    // oversampling filters delay a signal more than the low-frequency latency they report.
    constexpr int width = 32, centre = 256;
    juce::AudioBuffer<float> click (1, 1024);
    click.clear();
    // Runs from sample 240 to 272 and peaks at 0.5 on sample 256.
    for (int k = 0; k <= width; ++k)
        click.setSample (0, centre - width / 2 + k, (float) (0.25 * (1.0 - std::cos (twoPi * k / width))));

    Latency result;
    const auto out = render ({ { "oversample", oversample } }, click, &result.reported);

    const auto* y = out.getReadPointer (0);
    // Compares magnitudes, so a click that comes out inverted is found too.
    const auto peak = (int) (std::max_element (y, y + out.getNumSamples(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - y);
    // If the plug-in reports 100 samples but delays by 103, render drops 100 and the peak lands on
    // 259: 100 + 259 - 256 = 103.
    result.measured = result.reported + peak - centre;
    return result;
}
