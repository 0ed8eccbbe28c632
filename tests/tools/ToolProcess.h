#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs one of the command-line tools as a child process (arguments passed as they are, no shell)
// and collects its exit status and everything it printed on stdout and stderr. A child that a
// signal ended gets 128 + the signal's number, as a shell reports it, so that a crash is never
// taken for success (JUCE's ChildProcess answers 0 for it).
struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

inline ToolRun runTool (const juce::String& tool, const juce::StringArray& arguments, int timeoutMs = 120000)
{
    std::vector<std::string> words { tool.toStdString() };
    for (const auto& a : arguments)
        words.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    argv.push_back (nullptr);

    int pipeEnds[2];
    if (pipe2 (pipeEnds, O_CLOEXEC) != 0)
        return { -1, "cannot make a pipe" };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], STDERR_FILENO);
    pid_t pid = -1;
    const auto spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (pipeEnds[1]);
    if (spawned != 0)
    {
        close (pipeEnds[0]);
        return { -1, "cannot start " + tool };
    }

    // Everything it prints until it closes its end, within the deadline.
    ToolRun run;
    juce::MemoryOutputStream printed;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    bool timedOut = false;
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        pollfd readable { pipeEnds[0], POLLIN, 0 };
        const auto ready = now < deadline ? poll (&readable, 1, (int) (deadline - now)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
        {
            timedOut = true;
            kill (pid, SIGKILL);
            break;
        }
        char chunk[4096];
        const auto n = read (pipeEnds[0], chunk, sizeof (chunk));
        if (n > 0)
            printed.write (chunk, (size_t) n);
        else if (n == 0 || errno != EINTR)
            break;
    }
    close (pipeEnds[0]);
    run.output = printed.toUTF8();

    int status = 0;
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    if (timedOut)
    {
        run.output << "[" << tool << " did not finish within " << timeoutMs << " ms]";
    }
    else if (WIFSIGNALED (status))
    {
        const auto signal = WTERMSIG (status);
        run.exitCode = 128 + signal;
        run.output << "[" << tool << " ended by signal " << signal << " (" << strsignal (signal) << ")]";
    }
    else
    {
        run.exitCode = WEXITSTATUS (status);
    }
    return run;
}

// A refused command line: the expected exit code and one line naming the tool and the problem.
inline void expectRefusal (const ToolRun& run, const juce::String& toolName, int exitCode, const juce::String& message)
{
    EXPECT_EQ (run.exitCode, exitCode);
    EXPECT_TRUE (run.output.startsWith (toolName + ": ")) << run.output;
    EXPECT_TRUE (run.output.contains (message)) << run.output;
    EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
}

// A fresh folder for the files of one test, removed afterwards.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        folder.createDirectory();
    }

    ~ScratchFolder()
    {
        folder.deleteRecursively();
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    juce::String path (const juce::String& name) const { return file (name).getFullPathName(); }

    // Every entry, hidden ones included, so that forgotten temporary files show.
    juce::StringArray list() const
    {
        juce::StringArray names;
        for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            names.add (entry.getFileName());
        names.sort (false);
        return names;
    }

    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("kelvo-tools-test", "", false);
};

// WAV bytes written here rather than through JUCE so that the tests can make any format, 32-bit
// integer included, and files whose header promises more frames than follow.
inline juce::MemoryBlock wavBytes (const juce::AudioBuffer<float>& audio, double sampleRate, int bits, bool floating,
                                   int declaredFrames = -1)
{
    const auto channels = audio.getNumChannels(), frames = audio.getNumSamples();
    const auto bytesPerFrame = channels * bits / 8;
    const auto dataSize = (juce::uint32) ((declaredFrames < 0 ? frames : declaredFrames) * bytesPerFrame);

    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt ((int) (36 + dataSize));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (floating ? 3 : 1);
    out.writeShort ((short) channels);
    out.writeInt ((int) sampleRate);
    out.writeInt ((int) sampleRate * bytesPerFrame);
    out.writeShort ((short) bytesPerFrame);
    out.writeShort ((short) bits);
    out.write ("data", 4);
    out.writeInt ((int) dataSize);

    for (int i = 0; i < frames; ++i)
    {
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto x = (double) audio.getSample (ch, i);
            if (floating)
            {
                out.writeFloat ((float) x);
                continue;
            }
            const auto full = std::ldexp (1.0, bits - 1);
            const auto value = (juce::int64) juce::jlimit (-full, full - 1.0, std::round (x * full));
            for (int byte = 0; byte < bits / 8; ++byte)
                out.writeByte ((char) ((value >> (8 * byte)) & 0xff));
        }
    }
    return out.getMemoryBlock();
}

inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
                      bool floating, int declaredFrames = -1)
{
    const auto bytes = wavBytes (audio, sampleRate, bits, floating, declaredFrames);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

struct Wav
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0.0;
    int bits = 0;
    bool floating = false;
};

inline Wav readWav (const juce::File& file)
{
    Wav wav;
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
    {
        ADD_FAILURE() << "cannot read " << file.getFullPathName();
        return wav;
    }

    wav.audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&wav.audio, 0, (int) reader->lengthInSamples, 0, true, true);
    wav.sampleRate = reader->sampleRate;
    wav.bits = (int) reader->bitsPerSample;
    wav.floating = reader->usesFloatingPointData;
    return wav;
}

// Music-like test material: a few unrelated sines and some noise, different in each channel.
inline juce::AudioBuffer<float> testSignal (int channels, int frames, double sampleRate, float peak)
{
    juce::AudioBuffer<float> audio (channels, frames);
    juce::Random random (7);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < frames; ++i)
        {
            const auto t = i / sampleRate;
            const auto tone = std::sin (2.0 * juce::MathConstants<double>::pi * (110.0 + 57.0 * ch) * t) * 0.6
                              + std::sin (2.0 * juce::MathConstants<double>::pi * (1234.5 + 321.0 * ch) * t) * 0.3
                              + (random.nextDouble() - 0.5) * 0.2;
            audio.setSample (ch, i, (float) (tone * peak));
        }
    return audio;
}
