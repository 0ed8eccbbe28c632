/*
 * Turns measurements of a plug-in bundle into a Markdown summary, a JSON tree and four PNG plots.
 * Report::write creates the folder, then passes one Output through the five sections, each of
 * which asks the Measurements member for numbers and appends to the shared text and tree. The four
 * plotting sections save their image as they finish, while the two text files are saved last,
 * because only then are they complete. Saving goes through writeAtomically, whose exception ends
 * the run, so images saved before a failure stay in the folder without a new summary beside them.
 */
#include "Report.h"

#include "Figure.h"

#include <cmath>
#include <iterator>
#include <stdexcept>

namespace
{
    // "N" must stay first: largestDeviation treats index 0 as the reference voicing.
    const juce::StringArray colors { "N", "R", "S", "O" };
    // "OFF" must stay first, as the baseline the other factors are compared with. The plots are
    // also laid out for five entries, see the line widths in writeVoicings and the offsets in
    // writeAliasing.
    const juce::StringArray oversampleChoices { "OFF", "2x", "4x", "8x", "16x" };

    // Up to here the voicings must not depend on the oversampling factor, at each of these host rates.
    constexpr double agreementLimitHz = 20000.0;
    // The first rate is the one that is plotted and that supplies gainAt1kHz; further rates only
    // add table rows and difference entries.
    constexpr double voicingRates[] = { Measurements::sampleRate, 44100.0 };

    // Texture 0 must stay first, since writeTransferCurves takes the slope of its dashed reference
    // line from index 0.
    const double textures[] = { 0.0, 50.0, 100.0 };
    const double drives[] = { 0.0, 9.0, 18.0 };
    constexpr int numHarmonics = 10;

    // Writes to a hidden temporary file and swaps it in only when the content is complete, so a
    // failed write leaves an existing target as it was. Throws on failure instead of returning a
    // status.
    void writeAtomically (const juce::File& file, const Report::Content& writeContent)
    {
        juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
        bool ok;
        {
            // The inner block closes the stream before the swap below; on Windows an open file
            // could not be moved over the target.
            juce::FileOutputStream stream (temporary.getFile());
            // writeContent is not called when the file failed to open, and its own false result
            // counts as a failure too.
            ok = stream.openedOk() && writeContent (stream);
            stream.flush();
            // Checked after the flush, because the stream buffers and a full disk may only show
            // when the buffer is written out.
            ok = ok && stream.getStatus().wasOk();
        }
        if (! ok || ! temporary.overwriteTargetFileWithTemporary())
            throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    }

    juce::String number (double value, int decimals)
    {
        return juce::String (value, decimals);
    }

    // Point i is from * (to / from)^(i / (count - 1)), so neighbours keep a constant ratio and
    // both ends are included. From 20 to 20000 with 300 points, each is about 1.023 times the one
    // before. count must be at least 2: with 1 the exponent is 0 / 0.
    std::vector<double> logSpaced (double from, double to, int count)
    {
        std::vector<double> values;
        for (int i = 0; i < count; ++i)
            values.push_back (from * std::pow (to / from, (double) i / (count - 1)));
        return values;
    }

    // Tick labels switch to "k" at exactly 1000 Hz: 500 stays in hertz, while 20000 is formatted
    // as 20 with a "k" behind it.
    juce::String frequencyText (double hz)
    {
        return hz >= 1000.0 ? Plot::defaultTickText (hz / 1000.0) + "k" : Plot::defaultTickText (hz);
    }

    // Four decimals are plenty for decibels and keep the JSON readable.
    double rounded (double value)
    {
        return std::round (value * 1.0e4) / 1.0e4;
    }

    // Keeps the order of the values, so a reader of the JSON finds them by index.
    juce::var array (const std::vector<double>& values)
    {
        juce::Array<juce::var> result;
        for (auto v : values)
            result.add (rounded (v));
        return result;
    }

    // The pointer is reference counted. A var built from get() shares the object, so it survives
    // in the JSON tree after the local pointer is gone.
    juce::DynamicObject::Ptr object() { return new juce::DynamicObject(); }
}

Report::Report (const juce::File& b, bool q) : bundle (b), quick (q), measurements (b, q) {}

void Report::write (const juce::File& folder, const std::function<void (const juce::File&)>& written) const
{
    // An existing folder counts as success, so a repeated run replaces the files in it.
    if (! folder.createDirectory())
        throw std::runtime_error ("cannot create the folder " + folder.getFullPathName().toStdString());

    // The lambda holds references to folder and written, so Output must not outlive this call.
    // written runs only after the swap succeeded, since writeAtomically throws otherwise.
    Output out { {}, new juce::DynamicObject(), [&] (const juce::String& name, const Content& content)
    {
        const auto file = folder.getChildFile (name);
        writeAtomically (file, content);
        written (file);
    } };

    out.json->setProperty ("sampleRate", Measurements::sampleRate);
    out.json->setProperty ("quick", quick);
    out.md << "# Kelvo Mastering Tape Saturator: measurements\n\n"
           << "Measured through the " << (bundle.hasFileExtension ("lv2") ? "LV2" : "VST3") << " bundle `" << bundle.getFileName() << "`, hosted as a DAW hosts it, "
           << "mono at " << number (Measurements::sampleRate / 1000.0, 0) << " kHz"
           << (quick ? ", with the short signals of a quick run" : "") << ". "
           << "Parameters not mentioned are at their defaults.\n\n";

    // The call order is the order of the chapters in the summary. The later sections start their
    // text with a newline to end the table before them; latency comes first and needs none.
    writeLatency (out);
    writeVoicings (out);
    writeTransferCurves (out);
    writeHarmonics (out);
    writeAliasing (out);

    // Both files are written as UTF-8 without a byte order mark and with "\n" line ends, so they
    // do not differ by platform.
    out.save ("summary.md", [&] (juce::OutputStream& s) { return s.writeText (out.md, false, false, "\n"); });
    out.save ("measurements.json", [&] (juce::OutputStream& s)
              { return s.writeText (juce::JSON::toString (juce::var (out.json.get())) + "\n", false, false, "\n"); });
}

void Report::writeLatency (Output& out) const
{
    auto latencyJson = object();
    out.md << "## Latency\n\n"
           << "What the plug-in reports for each oversampling factor, and the delay of a short click measured "
              "through it.\n\n"
           << "| Oversample | Reported (samples) | Measured (samples) | Milliseconds |\n|---|---|---|---|\n";
    for (const auto& choice : oversampleChoices)
    {
        const auto latency = measurements.latency (choice);
        auto entry = object();
        entry->setProperty ("reported", latency.reported);
        entry->setProperty ("measured", latency.measured);
        latencyJson->setProperty (choice, entry.get());
        // The milliseconds come from the reported latency, not the measured one: 48 samples at 48
        // kHz give 1.000.
        out.md << "| " << choice << " | " << latency.reported << " | " << latency.measured << " | "
               << number (latency.reported * 1000.0 / Measurements::sampleRate, 3) << " |\n";
    }
    out.json->setProperty ("latency", latencyJson.get());
}

// Measures the full grid before writing anything, because each deviation needs the responses of
// "N" as well, and each plot title needs the largest deviation of its colour.
void Report::writeVoicings (Output& out) const
{
    const auto frequencies = logSpaced (20.0, 20000.0, quick ? 120 : 300);
    const std::vector<double> frequencyTicks { 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000 };
    // 1 kHz is appended to a copy so that it is measured exactly, not at the nearest grid point.
    // The loops below run to frequencies.size() and so leave this extra entry out of curves and
    // deviations.
    auto queried = frequencies;
    queried.push_back (1000.0);

    // gains[rate][colour][factor][frequency], the last frequency being 1 kHz.
    std::vector<std::vector<std::vector<std::vector<double>>>> gains;
    // Two rates, four colours and five factors make 40 responses. The push order here fixes the
    // index order used below.
    for (const auto rate : voicingRates)
    {
        gains.emplace_back();
        for (const auto& color : colors)
        {
            gains.back().emplace_back();
            for (const auto& choice : oversampleChoices)
                gains.back().back().push_back (measurements.magnitudeResponse (color, choice, queried, rate));
        }
    }

    // How far a voicing at one factor strays from the same voicing without oversampling, each taken
    // relative to "N" at its own factor so that the oversampling filters' passband does not count.
    // For "N" itself that passband is what remains: its row compares the plain responses.
    const auto largestDeviation = [&] (size_t rate, size_t color, size_t factor)
    {
        const auto& g = gains[rate];
        // Example at one frequency: "R" reads -3.0 dB at 8x and -2.9 dB at OFF, "N" reads -0.2 and
        // -0.1. The result is |-2.8 - (-2.8)| = 0, as the filter's 0.1 dB cancels. For "N" both
        // references are zeros, so its row shows that 0.1 dB.
        const auto reference = color == 0 ? std::vector<double> (g[0][0].size(), 0.0) : g[0][factor];
        const auto referenceOff = color == 0 ? reference : g[0][0];
        double largest = 0.0;
        // Stopping at the first frequency above the limit works because the grid ascends. The last
        // grid point, 20000 Hz, still counts.
        for (size_t i = 0; i < frequencies.size() && frequencies[i] <= agreementLimitHz; ++i)
            largest = juce::jmax (largest, std::abs ((g[color][factor][i] - reference[i]) - (g[color][0][i] - referenceOff[i])));
        return largest;
    };

    // Nested as colour, then differenceFromOff, then host rate, then factor.
    auto voicingsJson = object();
    Figure voicings ("Colour voicings at every oversampling factor (small signal, -40 dBFS, 48 kHz)", 2, 620, 400);
    out.md << "\n## Colour voicings\n\n![Colour voicings](voicings.png)\n\n"
           << "Small-signal magnitude response of each voicing, from an impulse at -40 dBFS with texture 0, at every "
              "oversampling factor. The voicings run at the host rate, ahead of the oversampled shaper, so the factor "
              "must not change them. The table gives the gain at 1 kHz without oversampling and, for each factor, the "
              "largest difference up to "
           << number (agreementLimitHz / 1000.0, 0) << " kHz between the voicing relative to \"N\" at that factor "
              "and the same without oversampling (the oversampling filters' own passband cancels out); the row of "
              "\"N\" gives that passband itself, its plain difference from \"OFF\".\n\n"
           << "| Color | Host rate (kHz) | Gain at 1 kHz (dB) |";
    for (int f = 1; f < oversampleChoices.size(); ++f)
        out.md << " " << oversampleChoices[f] << " vs OFF (dB) |";
    // Three fixed columns plus one for each factor except OFF. This count must match the header
    // above, or the table does not render.
    out.md << "\n|---|---|---|" << juce::String::repeatedString ("---|", oversampleChoices.size() - 1) << "\n";

    for (size_t c = 0; c < (size_t) colors.size(); ++c)
    {
        const auto& color = colors[(int) c];
        auto entry = object();
        // back() is the appended 1 kHz entry, here for the first host rate without oversampling.
        entry->setProperty ("gainAt1kHz", rounded (gains[0][c][0].back()));
        auto differences = object();
        // Collects the maximum over both host rates for the plot title, although the curves are
        // drawn for the first rate only.
        double largestOfAll = 0.0;
        for (size_t r = 0; r < std::size (voicingRates); ++r)
        {
            out.md << "| " << color << " | " << number (voicingRates[r] / 1000.0, 1) << " | " << number (gains[r][c][0].back(), 3) << " |";
            auto atRate = object();
            for (size_t f = 1; f < (size_t) oversampleChoices.size(); ++f)
            {
                const auto largest = largestDeviation (r, c, f);
                atRate->setProperty (oversampleChoices[(int) f], rounded (largest));
                out.md << " " << number (largest, 4) << " |";
                largestOfAll = juce::jmax (largestOfAll, largest);
            }
            out.md << "\n";
            // The key is the rate in whole hertz, so 44100.0 becomes "44100".
            differences->setProperty (juce::String ((int) voicingRates[r]), atRate.get());
        }
        entry->setProperty ("differenceFromOff", differences.get());
        voicingsJson->setProperty (color, entry.get());

        Plot plot ("Color " + color + ": factors within " + number (largestOfAll, 3) + " dB up to "
                       + number (agreementLimitHz / 1000.0, 0) + " kHz",
                   { "frequency (Hz)", 20.0, 20000.0, frequencyTicks, true, frequencyText },
                   { "gain (dB)", -18.0, 3.0, { -18, -15, -12, -9, -6, -3, 0, 3 } });
        plot.setLegendPlace (Plot::LegendPlace::bottomRight);
        // The widths run 9, 7, 5, 3, 1 for the five factors; a sixth would come out at -1.
        for (size_t f = 0; f < (size_t) oversampleChoices.size(); ++f)
        {
            // Widest first, so that curves lying on top of each other all stay visible.
            Plot::Series series { oversampleChoices[(int) f], Plot::seriesColour ((int) f), {}, Plot::Style::line, 9.0f - 2.0f * (float) f };
            for (size_t i = 0; i < frequencies.size(); ++i)
                series.points.push_back ({ frequencies[i], gains[0][c][f][i] });
            plot.add (std::move (series));
        }
        voicings.add (std::move (plot));
    }
    out.json->setProperty ("voicings", voicingsJson.get());
    out.save ("voicings.png", [&] (juce::OutputStream& s) { return voicings.writePng (s); });
}

void Report::writeTransferCurves (Output& out) const
{
    std::vector<double> inputs;
    // The counts are odd so that the ramp from -2 to 2 passes through 0 at its middle index. With
    // an even count smallIndex would land on the second positive input.
    const int rampPoints = quick ? 201 : 801;
    for (int i = 0; i < rampPoints; ++i)
        inputs.push_back (-2.0 + 4.0 * i / (rampPoints - 1));
    // With 201 points the step is 0.02, index 100 holds 0 and index 101 holds 0.02; with 801
    // points index 401 holds 0.005.
    const auto smallIndex = (size_t) (rampPoints / 2 + 1); // the smallest positive input

    Figure transfer ("Static transfer curve (color N, no drive, no oversampling)", 1, 760, 520);
    Plot transferPlot ("Output sample against input sample", { "input sample", -2.0, 2.0, { -2, -1.5, -1, -0.5, 0, 0.5, 1, 1.5, 2 } },
                       { "output sample", -1.75, 1.75, { -1.5, -1, -0.5, 0, 0.5, 1, 1.5 } });
    transferPlot.setLegendPlace (Plot::LegendPlace::topLeft);

    auto transferJson = object();
    out.md << "\n## Static transfer curve\n\n![Static transfer curve](transfer.png)\n\n"
           << "Each output sample against its input sample (color N, drive 0 dB, no oversampling). Texture straightens "
              "the positive half-wave only; the shaper clips hard from 4 dB above full scale.\n\n"
           << "| Texture (%) | Output at -2 | Output at +2 | Small-signal gain |\n|---|---|---|---|\n";
    double linearGain = 1.0;
    for (size_t t = 0; t < std::size (textures); ++t)
    {
        const auto outputs = measurements.transferCurve (textures[t], inputs);
        Plot::Series series { "texture " + number (textures[t], 0) + " %", Plot::seriesColour ((int) t), {}, Plot::Style::line, 2.5f };
        for (size_t i = 0; i < inputs.size(); ++i)
            series.points.push_back ({ inputs[i], outputs[i] });
        transferPlot.add (std::move (series));

        // The slope from the origin to the first positive point, which stands for the gain at
        // small levels. The input here is 0.02 or 0.005, so the division is never by zero.
        const auto smallSignalGain = outputs[smallIndex] / inputs[smallIndex];
        auto entry = object();
        // These three go into the JSON unrounded, unlike the decibel values; only the table
        // shortens them.
        entry->setProperty ("atMinus2", outputs.front());
        entry->setProperty ("atPlus2", outputs.back());
        entry->setProperty ("smallSignalGain", smallSignalGain);
        transferJson->setProperty (number (textures[t], 0), entry.get());
        out.md << "| " << number (textures[t], 0) << " | " << number (outputs.front(), 4) << " | "
               << number (outputs.back(), 4) << " | " << number (smallSignalGain, 4) << " |\n";
        if (t == 0)
            linearGain = smallSignalGain;
    }
    // Two end points are enough for a straight line through the origin, drawn with the gain found
    // at texture 0.
    transferPlot.add ({ "small-signal gain", juce::Colour (0xff8a9099),
                        { { -2.0, -2.0 * linearGain }, { 2.0, 2.0 * linearGain } }, Plot::Style::dashed, 1.5f });
    out.json->setProperty ("transfer", transferJson.get());
    transfer.add (std::move (transferPlot));
    out.save ("transfer.png", [&] (juce::OutputStream& s) { return transfer.writePng (s); });
}

// In levels, harmonic h sits at index h - 1, so index 0 is the sine itself and at least
// numHarmonics entries are needed.
void Report::writeHarmonics (Output& out) const
{
    Figure harmonicsFigure ("Harmonics of a 1 kHz sine at -6 dBFS (color N, 8x oversampling)", 3, 560, 420);
    auto harmonicsJson = object();
    out.md << "\n## Harmonics\n\n![Harmonics](harmonics.png)\n\n"
           << "A 1 kHz sine at -6 dBFS (color N, oversample 8x), levels of its harmonics relative to it. At texture 0 "
              "the shaper is symmetric and makes odd harmonics only; texture adds the even ones.\n\n"
           << "| Texture (%) | Drive (dB) | H2 (dB) | H3 (dB) | H4 (dB) | H5 (dB) |\n|---|---|---|---|---|---|\n";
    std::vector<double> harmonicTicks;
    for (int h = 2; h <= numHarmonics; ++h)
        harmonicTicks.push_back (h);

    for (auto texture : textures)
    {
        // The axis reaches half a step past harmonics 2 and 10, which leaves room for the stems
        // that are shifted sideways.
        Plot plot ("Texture " + number (texture, 0) + " %", { "harmonic", 1.5, numHarmonics + 0.5, harmonicTicks },
                   { "level (dB relative to the sine)", -140.0, 0.0, { -140, -120, -100, -80, -60, -40, -20, 0 } });
        plot.setLegendPlace (Plot::LegendPlace::outsideRight);
        auto perDrive = object();
        for (size_t d = 0; d < std::size (drives); ++d)
        {
            const auto levels = measurements.harmonics (texture, drives[d], numHarmonics);
            // The JSON array starts with the sine, so H2 is its second element, while plot and
            // table begin at H2.
            perDrive->setProperty (number (drives[d], 0), array (levels));

            Plot::Series series { "drive " + number (drives[d], 0) + " dB", Plot::seriesColour ((int) d), {}, Plot::Style::stems, 3.0f };
            // The shift keeps the stems of the three drives apart: those of H3 stand at 2.78, 3
            // and 3.22.
            for (int h = 2; h <= numHarmonics; ++h)
                series.points.push_back ({ h + 0.22 * ((double) d - 1.0), levels[(size_t) h - 1] });
            plot.add (std::move (series));

            out.md << "| " << number (texture, 0) << " | " << number (drives[d], 0);
            for (int h = 2; h <= 5; ++h)
                out.md << " | " << number (levels[(size_t) h - 1], 1);
            out.md << " |\n";
        }
        harmonicsJson->setProperty (number (texture, 0), perDrive.get());
        harmonicsFigure.add (std::move (plot));
    }
    out.json->setProperty ("harmonics", harmonicsJson.get());
    out.save ("harmonics.png", [&] (juce::OutputStream& s) { return harmonicsFigure.writePng (s); });
}

void Report::writeAliasing (Output& out) const
{
    Figure aliasingFigure ("Aliasing of a 15 kHz sine at -6 dBFS with 24 dB of drive", 1, 1000, 520);
    // Ticks are 3 kHz apart because the folded products fall on that grid at 48 kHz: the second
    // harmonic, 30 kHz, folds to 18 kHz and the third, 45 kHz, to 3 kHz.
    Plot aliasingPlot ("Products inside the band and their total, by oversampling factor",
                       { "frequency (kHz)", 0.0, 25000.0, { 0, 3000, 6000, 9000, 12000, 15000, 18000, 21000, 24000 },
                         false, [] (double hz) { return Plot::defaultTickText (hz / 1000.0); } },
                       { "level (dB relative to the sine)", -120.0, 5.0, { -120, -100, -80, -60, -40, -20, 0 } });
    aliasingPlot.setLegendPlace (Plot::LegendPlace::outsideRight);
    auto aliasingJson = object();
    out.md << "\n## Aliasing\n\n![Aliasing](aliasing.png)\n\n"
           << "A 15 kHz sine at -6 dBFS with 24 dB of drive (color N). All its harmonics lie above 24 kHz, so whatever "
              "appears inside the band besides the sine is aliasing; the total is the power of those products relative "
              "to the sine.\n\n"
           << "| Oversample | Aliasing (dB) | Latency (samples) |\n|---|---|---|\n";
    for (int f = 0; f < oversampleChoices.size(); ++f)
    {
        const auto result = measurements.aliasing (oversampleChoices[f]);
        // Only the total reaches the JSON; the single products appear in the plot alone.
        aliasingJson->setProperty (oversampleChoices[f], rounded (result.totalDb));
        out.md << "| " << oversampleChoices[f] << " | " << number (result.totalDb, 1) << " | " << result.latency << " |\n";

        Plot::Series series { oversampleChoices[f] + ": " + number (result.totalDb, 1) + " dB, latency " + juce::String (result.latency),
                              Plot::seriesColour (f), {}, Plot::Style::stems, 3.0f };
        // Shifts each factor's stems by -520 to 520 Hz in steps of 260, so that equal products
        // stand side by side. Those at 3 kHz are drawn from 2480 to 3520 Hz, and the tick marks
        // the true frequency.
        for (const auto& p : result.products)
            series.points.push_back ({ p.x + 260.0 * (f - 2), p.y });
        aliasingPlot.add (std::move (series));
    }
    out.json->setProperty ("aliasing", aliasingJson.get());
    aliasingFigure.add (std::move (aliasingPlot));
    out.save ("aliasing.png", [&] (juce::OutputStream& s) { return aliasingFigure.writePng (s); });
}
