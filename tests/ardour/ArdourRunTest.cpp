// What Ardour produced in one run of tests/ardour/run-ardour-tests, judged. The driver asks this
// program for its plan (--plan PARAMETERS_JSON), runs it in Ardour, and then runs it again over
// the results folder (KELVO_ARDOUR_RESULTS) to judge every job.
#include "ArdourVerdicts.h"
#include "ReferenceChain.h"

#include <juce_events/juce_events.h>

#include <iostream>

namespace
{
    // What Ardour exports, or bounces with processing (as the editor's "Bounce (with processing)":
    // up to the track's outputs, before its panner, so in the track's own channels). Tracks: "Tape"
    // stereo, "Mono" a mono track with flexible I/O (the plug-in runs in stereo with the signal on
    // both inputs), "Strict" a mono track with strict I/O (the plug-in runs in mono and Ardour's pan
    // law puts -3 dB on each side), "Lv2" and "Lv2Mono" the LV2 build on a stereo and on a mono
    // track with strict I/O. Settings are kelvo-render's; the others go to their defaults.
    enum class Job
    {
        exported,
        bounced
    };

    // The Ardour versions a row runs on: every one, unless a version cannot do it, which the row
    // then says in `why`.
    constexpr const char* everyVersion = "7 8";

    struct Case
    {
        const char* name;
        const char* track;
        bool bypassed; // Ardour's own bypass: Ardour takes the plug-in out and passes the input, aligned
        float leveldB; // of each output channel against the reference
        const char* settings;
        Job job = Job::exported;
        const char* ardour = everyVersion;
        const char* why = "";

        bool runsOn (const juce::String& version) const
        {
            return juce::StringArray::fromTokens (ardour, " ", "").contains (version);
        }

        bool isMono() const { return juce::StringArray { "Mono", "Strict", "Lv2Mono" }.contains (track); }
        bool isLv2() const { return juce::String (track).startsWith ("Lv2"); }
    };

    const Case cases[] = {
        { "defaults", "Tape", false, 0.0f, "" },
        { "4x-N-drive-6", "Tape", false, 0.0f, "oversample=4x drive=6 texture=60" },
        { "4x-R", "Tape", false, 0.0f, "oversample=4x color=R drive=6 texture=60" },
        { "16x-S-driven-mixed", "Tape", false, 0.0f, "oversample=16x color=S input=3 drive=18 texture=20 mix=70 output=-4" },
        { "16x-N-hot", "Tape", false, 0.0f, "oversample=16x color=N input=6 drive=24 texture=90 output=-6" },
        { "2x-N-quiet", "Tape", false, 0.0f, "oversample=2x color=N input=-12 drive=3 texture=90 output=6" },
        { "R-mixed", "Tape", false, 0.0f, "color=R drive=12 texture=20 mix=50 output=2" },
        { "O-driven", "Tape", false, 0.0f, "color=O input=-6 drive=18 texture=75 mix=90" },
        { "ardour-bypass-8x", "Tape", true, 0.0f, "oversample=8x color=O drive=12" },
        { "mono-flexible-io", "Mono", false, 0.0f, "oversample=8x color=N drive=9 texture=30 mix=80" },
        { "mono-strict-io", "Strict", false, -3.0f, "color=S drive=9 texture=30 output=-2" },
        { "lv2-defaults", "Lv2", false, 0.0f, "" },
        { "lv2-4x-N-drive-6", "Lv2", false, 0.0f, "oversample=4x color=N input=2 drive=6" },
        // With the rows above (and "mono-strict-io" for S without oversampling), every colour at
        // every factor.
        { "2x-R-hot", "Tape", false, 0.0f, "oversample=2x color=R input=4 drive=20 texture=70 mix=85 output=-5" },
        { "2x-S", "Tape", false, 0.0f, "oversample=2x color=S drive=10 texture=40" },
        { "2x-O-mixed", "Tape", false, 0.0f, "oversample=2x color=O input=-3 drive=15 texture=55 mix=60 output=2" },
        { "4x-S", "Tape", false, 0.0f, "oversample=4x color=S input=2 drive=12 texture=85 output=-2" },
        { "4x-O", "Tape", false, 0.0f, "oversample=4x color=O drive=8 texture=10 mix=90" },
        { "8x-R-mixed", "Tape", false, 0.0f, "oversample=8x color=R input=-4 drive=16 texture=45 mix=75 output=3" },
        { "8x-S", "Tape", false, 0.0f, "oversample=8x color=S drive=6 texture=65" },
        { "8x-O-hot", "Tape", false, 0.0f, "oversample=8x color=O input=5 drive=21 texture=30 output=-6" },
        { "16x-R", "Tape", false, 0.0f, "oversample=16x color=R drive=14 texture=50 mix=95" },
        { "16x-O-driven", "Tape", false, 0.0f, "oversample=16x color=O input=-8 drive=24 texture=100 mix=65 output=4" },
        { "bounce-stereo-4x-R", "Tape", false, 0.0f, "oversample=4x color=R drive=9 texture=40", Job::bounced },
        { "bounce-mono-4x-S", "Strict", false, 0.0f, "oversample=4x color=S drive=9 texture=40 mix=80", Job::bounced },
        { "bounce-lv2-stereo-4x-O", "Lv2", false, 0.0f, "oversample=4x color=O input=2 drive=9 texture=60", Job::bounced },
        { "bounce-lv2-mono-4x-R", "Lv2Mono", false, 0.0f, "oversample=4x color=R drive=12 output=-2", Job::bounced },
    };

    void PrintTo (const Case& c, std::ostream* out) { *out << c.name; }

    // Set on the "Tape" track and saved as snapshot "saved", which a new process reopens and exports.
    const Case saved { "reopened", "Tape", false, 0.0f,
                       "input=-2.5 drive=7.5 texture=35 color=N oversample=8x mix=80 output=1.5" };

    // A session Ardour 7.3 saved with the LV2 of an earlier build (JUCE's LV2 client), kept in
    // tests/ardour/earlier-lv2 as its snapshot and the plug-in's saved state, without its take,
    // which the driver writes. Made with luasession on the Dummy backend, the bundle built at
    // commit 60fcacf alone in LV2_PATH: create_session "earlier-lv2" at 48 kHz, a stereo track
    // "Tape" with the LV2, its ports set to these values through set_processor_param, a take of
    // 4 s recorded, the session saved; then its audio files, peaks, history and backup deleted.
    // Reopened by today's LV2 (the track column names the bundle kelvo-render runs), it keeps
    // every value and its sound. Ardour restores the saved port values after the plug-in's state,
    // so they are what sets the sound here; the state alone is tests/bundle/lv2's saved-state.lv2.
    const Case earlier { "earlier-lv2", "Lv2", false, 0.0f,
                         "input=3 drive=9 texture=70 color=R oversample=4x mix=80 output=-2" };

    // The parameter table as the bundle reports it (kelvo-render --list-parameters --json).
    struct Parameters
    {
        juce::var json;

        const juce::var* find (const juce::String& id) const
        {
            for (const auto& p : *json["parameters"].getArray())
                if (p["id"].toString() == id)
                    return &p;
            return nullptr;
        }

        const juce::var& at (const juce::String& id) const
        {
            if (const auto* p = find (id))
                return *p;
            throw std::runtime_error ("no parameter " + id.toStdString());
        }

        // "drive=6 color=R" as plain values by identifier (a choice's index), every other parameter
        // at its default.
        std::map<juce::String, double> plain (const juce::String& settings) const
        {
            std::map<juce::String, double> values;
            for (const auto& p : *json["parameters"].getArray())
                values[p["id"].toString()] = p["default"];
            for (const auto& pair : juce::StringArray::fromTokens (settings, " ", ""))
            {
                const auto id = pair.upToFirstOccurrenceOf ("=", false, false);
                const auto text = pair.fromFirstOccurrenceOf ("=", false, false);
                const auto index = texts (id).indexOf (text);
                values[at (id)["id"].toString()] = index >= 0 ? (double) index : text.getDoubleValue();
            }
            return values;
        }

        // Every parameter as Ardour's label and normalised value, at the settings or its default:
        // "Input=0.5;Drive=0.25;...". Ardour's idea of a default is not relied on.
        juce::String normalised (const juce::String& settings) const
        {
            juce::StringArray out;
            const auto values = plain (settings);
            for (const auto& p : *json["parameters"].getArray())
            {
                const double lo = p["minimum"], hi = p["maximum"];
                out.add (p["name"].toString() + "=" + juce::String ((values.at (p["id"].toString()) - lo) / (hi - lo), 9));
            }
            return out.joinIntoString (";");
        }

        juce::StringArray texts (const juce::String& id) const
        {
            juce::StringArray list;
            if (const auto* names = at (id)["texts"].getArray())
                for (const auto& t : *names)
                    list.add (t.toString());
            return list;
        }
    };

    Parameters readParameters (const juce::File& file)
    {
        Parameters parameters { juce::JSON::parse (file) };
        if (parameters.json["parameters"].getArray() == nullptr)
            throw std::runtime_error ("no parameter table in " + file.getFullPathName().toStdString());
        return parameters;
    }

    // The jobs of one Ardour version, a line each.
    void printPlan (const juce::File& parametersFile, const juce::String& version)
    {
        const auto parameters = readParameters (parametersFile);
        std::cout << "choices " << parameters.texts ("oversample").joinIntoString (",") << "\n";
        for (const auto& c : cases)
            if (c.runsOn (version))
                std::cout << (c.job == Job::bounced ? "bounce " : "case ") << c.name << "|" << c.track << "|" << (c.bypassed ? 1 : 0) << "|" << c.settings << "|"
                      << parameters.normalised (c.settings) << "\n";
        std::cout << "saved " << saved.name << "|" << saved.track << "|0|" << saved.settings << "|"
                  << parameters.normalised (saved.settings) << "\n";
        std::cout << "earlier " << earlier.name << "|" << earlier.track << "|0|" << earlier.settings << "|"
                  << parameters.normalised (earlier.settings) << "\n";
        std::cout << "rolling inserted-while-rolling|Tape|0||\n";
    }

    juce::File results()
    {
        return juce::File (juce::SystemStats::getEnvironmentVariable ("KELVO_ARDOUR_RESULTS", {}));
    }

    using Values = std::map<std::string, std::string>;

    Values job (const juce::String& name) { return ardour::readValues (results().getChildFile (name + ".kv")); }

    // The Ardour that ran, as every failure names it: "8 (1:8.12.0+ds-1)".
    juce::String ardourVersion() { return juce::String (job ("ardour")["version"]); }
    std::string ardourNamed() { return "in Ardour " + job ("ardour")["version"] + " (" + job ("ardour")["release"] + ")"; }

    std::string get (const Values& values, const std::string& key)
    {
        const auto found = values.find (key);
        return found != values.end() ? found->second : "(none)";
    }

    // Why each try ended, for a job that produced nothing, and where the driver stopped short.
    std::string tries (const Values& values)
    {
        std::string out;
        for (int t = 1; values.count ("try." + std::to_string (t) + ".outcome") > 0; ++t)
            out += "\n  try " + std::to_string (t) + ": " + values.at ("try." + std::to_string (t) + ".outcome");
        if (values.count ("driver") > 0)
            out += "\n  the driver " + values.at ("driver");
        return out;
    }

    juce::AudioBuffer<float> read (const juce::String& name)
    {
        juce::AudioBuffer<float> audio;
        EXPECT_TRUE (ardour::readWav (results().getChildFile (name), audio)) << name;
        return audio;
    }

    // The chain written the plain way, the delay it measures on itself taken off. It trusts nothing
    // the plug-in reports, and throws for what it cannot model.
    juce::AudioBuffer<float> literalReference (const juce::String& settings, const juce::AudioBuffer<float>& input)
    {
        const auto v = readParameters (results().getChildFile ("parameters.json")).plain (settings);
        constexpr int blockSize = 512;
        ReferenceChain chain ({ (float) v.at ("input"), (float) v.at ("drive"), (float) v.at ("texture"), (int) v.at ("color"),
                                (int) v.at ("oversample"), (float) v.at ("mix"), (float) v.at ("output") },
                              48000.0, input.getNumChannels(), blockSize);
        const auto latency = chain.getLatencySamples();
        juce::AudioBuffer<float> run (input.getNumChannels(), input.getNumSamples() + latency + blockSize);
        run.clear();
        for (int c = 0; c < input.getNumChannels(); ++c)
            run.copyFrom (c, 0, input, c, 0, input.getNumSamples());
        for (int start = 0; start + blockSize <= run.getNumSamples(); start += blockSize)
        {
            juce::AudioBuffer<float> block (run.getArrayOfWritePointers(), run.getNumChannels(), start, blockSize);
            chain.process (block);
        }
        juce::AudioBuffer<float> out (input.getNumChannels(), input.getNumSamples());
        for (int c = 0; c < input.getNumChannels(); ++c)
            out.copyFrom (c, 0, run, c, latency, input.getNumSamples());
        return out;
    }
}

class ArdourRun : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (results().isDirectory()) << "KELVO_ARDOUR_RESULTS names no results folder of run-ardour-tests";
    }

    const testing::ScopedTrace version { __FILE__, __LINE__, ardourNamed() };
};

// A try that died with the plug-in's code on the crashed stack is the plug-in's failure, in any try
// of any job, whatever a later try gave, with one exception: glibc's heap check aborting over the
// plug-in's code (not a double free, not an invalid pointer) may only have found damage done before,
// and Ardour 7.3 damages its own heap. Such a job runs once more under glibc's malloc check, which
// fails it if the plug-in's code is on the stack again; if not, the abort is counted as Ardour's,
// and is printed here, each such try of each job. The driver's reading of each try (tries.sh)
// says which is which.
TEST_F (ArdourRun, NoTryDiedInThePlugIn)
{
    for (const auto& file : results().findChildFiles (juce::File::findFiles, false, "*.kv"))
    {
        const auto values = ardour::readValues (file);
        bool faulted = false;
        for (const auto& [key, value] : values)
            if (juce::String (key).endsWith (".plugin_fault"))
            {
                faulted = true;
                ADD_FAILURE() << "job " << file.getFileNameWithoutExtension() << " ("
                              << juce::String (key).upToFirstOccurrenceOf (".plugin_fault", false, false) << "): " << value;
            }
        for (const auto& [key, value] : values)
            if (juce::String (key).endsWith (".heap_abort"))
                std::cout << "job " << file.getFileNameWithoutExtension() << " ("
                          << juce::String (key).upToFirstOccurrenceOf (".heap_abort", false, false) << "): " << value
                          << (faulted ? "; the plug-in's fault under glibc's malloc check (above)"
                                      : "; not again under glibc's malloc check, so counted as Ardour's own heap damage")
                          << "\n";
    }
}

TEST_F (ArdourRun, ScannerReadsThePlugIn)
{
    const auto scan = job ("scan");
    ASSERT_EQ (get (scan, "found"), "true") << "Ardour's VST3 scanner wrote no cache entry" << tries (scan);
    EXPECT_EQ (get (scan, "name"), readParameters (results().getChildFile ("parameters.json")).json["plugin"].toString().toStdString());
    EXPECT_EQ (get (scan, "vendor"), "Brenwick");
    EXPECT_NE (get (scan, "category").find ("Fx"), std::string::npos) << get (scan, "category");
    EXPECT_EQ (get (scan, "inputs"), "2");
    EXPECT_EQ (get (scan, "outputs"), "2");
}

// Ardour reads the latency kelvo-render compensates, for every oversampling choice and back.
TEST_F (ArdourRun, LatencyFollowsEveryOversamplingChoice)
{
    const auto created = job ("create");
    ASSERT_EQ (get (created, "created"), "true") << "Ardour made no session" << tries (created);
    const auto parameters = readParameters (results().getChildFile ("parameters.json"));
    const auto choices = parameters.texts ("oversample");
    const auto rendered = job ("render");
    EXPECT_TRUE (ardour::followsEveryChoice (created, rendered, "", choices));
    if (get (created, "lv2.reached") == "true") // otherwise Lv2BuildIsListedAndReached fails
        EXPECT_TRUE (ardour::followsEveryChoice (created, rendered, "lv2.", choices));
}

// Every stepped parameter as Ardour's generic UI and automation take it: in as many steps as it has,
// with its texts as scale points where Ardour lists any.
TEST_F (ArdourRun, SteppedParametersAreSteppedInArdour)
{
    const auto created = job ("create");
    const auto parameters = readParameters (results().getChildFile ("parameters.json"));
    int stepped = 0;
    for (const auto& p : *parameters.json["parameters"].getArray())
    {
        const int steps = p["steps"];
        if (steps == 0)
            continue;
        ++stepped;
        const auto key = "desc." + p["name"].toString().toStdString();
        const auto span = juce::String (get (created, key + ".upper")).getDoubleValue()
                        - juce::String (get (created, key + ".lower")).getDoubleValue() + 1.0;
        const auto isStepped = get (created, key + ".enumeration") == "true"
                            || get (created, key + ".rangesteps") == std::to_string (steps)
                            || (get (created, key + ".integer_step") == "true" && (int) span == steps);
        EXPECT_TRUE (isStepped) << key << ": enumeration " << get (created, key + ".enumeration") << ", rangesteps "
                                << get (created, key + ".rangesteps") << ", integer_step " << get (created, key + ".integer_step")
                                << ", where " << steps << " steps are due";
        const auto points = get (created, key + ".points");
        if (points != "0")
            EXPECT_EQ (points, parameters.texts (p["id"].toString()).joinIntoString (",").toStdString()) << key;
    }
    EXPECT_GT (stepped, 0) << "the parameter table lists no stepped parameter";
}

// Ardour's LV2 host (lilv) lists the LV2 build once, runs it in stereo, and reaches every parameter
// as a port control (what its generic UI, automation and control surfaces use), showing its default
// in its range, and each choice as an enumeration of the plug-in's texts.
TEST_F (ArdourRun, Lv2BuildIsListedAndReached)
{
    const auto created = job ("create");
    const auto parameters = readParameters (results().getChildFile ("parameters.json"));
    EXPECT_EQ (get (created, "lv2.listed"), "1") << "entries under the LV2's URI";
    EXPECT_EQ (get (created, "lv2.name"), parameters.json["plugin"].toString().toStdString());
    EXPECT_EQ (get (created, "lv2.maker"), "Brenwick");
    EXPECT_EQ (get (created, "lv2.inputs") + " in, " + get (created, "lv2.outputs") + " out", "2 in, 2 out");
    EXPECT_EQ (get (created, "track.Lv2.inputs") + " in, " + get (created, "track.Lv2.outputs") + " out", "2 in, 2 out")
        << "the LV2 on a stereo track with strict I/O";

    juce::StringArray names;
    for (const auto& p : *parameters.json["parameters"].getArray())
        names.add (p["name"].toString());
    names.sort (false);
    EXPECT_EQ (get (created, "lv2.parameters"), names.joinIntoString (",").toStdString())
        << "the LV2's parameters Ardour's Lua reaches as port controls (its ports: " << get (created, "lv2.ports") << ")";

    for (const auto& p : *parameters.json["parameters"].getArray())
    {
        const auto key = "lv2.desc." + p["name"].toString().toStdString();
        for (const auto& [what, expected] : { std::pair { ".shown", "default" }, { ".normal", "default" },
                                              { ".lower", "minimum" }, { ".upper", "maximum" } })
            EXPECT_NEAR (juce::String (get (created, key + what)).getDoubleValue(), (double) p[expected], 1.0e-4)
                << key << what << " reads " << get (created, key + what);
        if ((int) p["steps"] != 0)
        {
            EXPECT_EQ (get (created, key + ".enumeration"), "true") << key;
            EXPECT_EQ (get (created, key + ".points"), parameters.texts (p["id"].toString()).joinIntoString (",").toStdString()) << key;
        }
    }
}

class ArdourExport : public ArdourRun, public testing::WithParamInterface<Case>
{
};

TEST_P (ArdourExport, MatchesKelvoRenderAndItsInput)
{
    const auto& c = GetParam();
    if (! c.runsOn (ardourVersion()))
        GTEST_SKIP() << c.name << " does not run in Ardour " << ardourVersion() << ": " << c.why;
    const auto bounced = c.job == Job::bounced;
    const auto values = job (c.name);
    ASSERT_NE (get (values, "file"), "(none)") << "Ardour " << (bounced ? "bounced" : "exported") << " nothing" << tries (values);

    juce::AudioBuffer<float> exported;
    ASSERT_TRUE (ardour::readWav (results().getChildFile (get (values, "file")), exported));
    const auto input = read (c.isMono() ? "mono.wav" : "in.wav");
    // An export spans the session's range, a bounce the take's.
    const auto range = bounced ? input.getNumSamples() : juce::String (get (values, "range")).getIntValue();
    ASSERT_GE (range, input.getNumSamples()) << "the session's range ends inside the take";
    ASSERT_TRUE (ardour::hasLength (exported, bounced ? input.getNumChannels() : 2, range));
    // Ardour 8 ends the session's range a few samples past the take; the take's part is what the
    // references, as long as the take, hold.
    exported.setSize (exported.getNumChannels(), input.getNumSamples(), true);

    EXPECT_EQ (get (values, "latency"), get (values, "render.latency"))
        << "Ardour compensates this latency at " << (bounced ? "the bounce" : "export")
        << (get (values, "settled") == "true" ? "" : ", read when its wait for the plug-in's report ran out")
        << "; kelvo-render compensates " << get (values, "render.latency") << " at these settings";
    EXPECT_TRUE (ardour::isAudible (exported));

    const auto gain = juce::Decibels::decibelsToGain (c.leveldB);
    if (c.bypassed)
        EXPECT_TRUE (ardour::matches (exported, input, gain, ardour::roundingTolerance)) << "against the input";
    else
        EXPECT_TRUE (ardour::matches (exported, read (juce::String (c.name) + ".ref.wav"), gain, ardour::roundingTolerance))
            << "against kelvo-render";
    if (c.isLv2())
        EXPECT_TRUE (ardour::matches (exported, read (juce::String (c.name) + ".vst3.ref.wav"), gain, ardour::roundingTolerance))
            << "against kelvo-render of the VST3";
    // Alignment against the input, where the plain chain shows where its colour filters put the
    // sound (or the bypass leaves it), since the plug-in's report of its latency is not trusted.
    const auto reference = c.bypassed ? input : literalReference (c.settings, input);
    EXPECT_TRUE (ardour::isAlignedWith (exported, input, ardour::lagAgainst (reference, input)));
    if (! c.bypassed)
        EXPECT_TRUE (ardour::matches (exported, reference, gain, ardour::roundingTolerance))
            << "against the chain written the plain way, with oversamplers of the same design";
}

// Ardour runs what it inserts to learn its latency: each format inserted while the transport rolls,
// run and removed again, with no message from Ardour (a crash is NoTryDiedInThePlugIn's).
TEST_F (ArdourRun, PlugInInsertedAndRemovedWhileRolling)
{
    const auto values = job ("inserted-while-rolling");
    ASSERT_EQ (get (values, "rolling.done"), "true") << "Ardour did not get through" << tries (values);
    for (const std::string format : { "VST3", "LV2" })
        for (const auto* step : { "inserted", "ran", "removed", "rolled_on" })
            EXPECT_EQ (get (values, "rolling." + format + "." + step), "true") << "Kelvo Mastering Tape Saturator's " << format << ": " << step;
    EXPECT_EQ (get (values, "message"), "(none)") << "Ardour's message while it inserted or removed the plug-in";
}

INSTANTIATE_TEST_SUITE_P (Cases, ArdourExport, testing::ValuesIn (cases),
                          [] (const auto& info) { return juce::String (info.param.name).replaceCharacter ('-', '_').toStdString(); });

// A snapshot reopened in a process of its own (its job named after the case): every value it was
// saved with, the plug-in not bypassed, and its export of the take against kelvo-render's. `input`
// is what the take's file holds: the take, or the signal and `silence` frames past the take's end.
void expectReopenedWithEveryValueAndItsSound (const Case& c, const juce::String& input, int silence)
{
    const auto values = job (c.name);
    const auto parameters = readParameters (results().getChildFile ("parameters.json"));
    ASSERT_EQ (get (values, "active"), "true") << "Ardour reopened no snapshot, or with the plug-in bypassed" << tries (values);
    for (const auto& pair : juce::StringArray::fromTokens (parameters.normalised (c.settings), ";", ""))
    {
        const auto label = pair.upToFirstOccurrenceOf ("=", false, false);
        const auto got = get (values, "value." + label.toStdString());
        EXPECT_NEAR (juce::String (got).getDoubleValue(), pair.fromFirstOccurrenceOf ("=", false, false).getDoubleValue(), 1.0e-6)
            << label << " came back as " << got;
    }
    ASSERT_NE (get (values, "file"), "(none)") << "Ardour exported nothing" << tries (values);
    juce::AudioBuffer<float> exported;
    ASSERT_TRUE (ardour::readWav (results().getChildFile (get (values, "file")), exported));
    auto in = read (input);
    auto rendered = read (juce::String (c.name) + ".ref.wav");
    const auto range = juce::String (get (values, "range")).getIntValue();
    ASSERT_GE (range, in.getNumSamples() - silence) << "the session's range ends inside the take's signal";
    ASSERT_TRUE (ardour::hasLength (exported, 2, range));
    // The take's part, as above, or of the longer file, the part the session's range plays.
    const auto frames = juce::jmin (range, in.getNumSamples());
    exported.setSize (2, frames, true);
    in.setSize (2, frames, true);
    rendered.setSize (2, frames, true);
    EXPECT_TRUE (ardour::isAlignedWith (exported, in, ardour::lagAgainst (literalReference (c.settings, in), in)));
    EXPECT_TRUE (ardour::matches (exported, rendered, 1.0f, ardour::roundingTolerance)) << "against kelvo-render";
    if (c.isLv2())
    {
        auto vst3 = read (juce::String (c.name) + ".vst3.ref.wav");
        vst3.setSize (2, frames, true);
        EXPECT_TRUE (ardour::matches (exported, vst3, 1.0f, ardour::roundingTolerance)) << "against kelvo-render of the VST3";
    }
}

TEST_F (ArdourRun, ReopenedSessionKeepsEveryValueAndItsSound)
{
    EXPECT_EQ (get (job (saved.name), "value.Bypass"), "0");
    expectReopenedWithEveryValueAndItsSound (saved, "in.wav", 0);
}

TEST_F (ArdourRun, SessionSavedWithTheEarlierLv2ReopensWithEveryValueAndItsSound)
{
    expectReopenedWithEveryValueAndItsSound (earlier, juce::String (earlier.name) + ".in.wav", 2 * 48000);
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    if (argc == 4 && juce::String (argv[1]) == "--plan")
    {
        try
        {
            printPlan (juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (argv[2])), argv[3]);
            return 0;
        }
        catch (const std::exception& e)
        {
            std::cerr << argv[0] << ": " << e.what() << "\n";
            return 2;
        }
    }
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
