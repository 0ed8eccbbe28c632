/*
 * Writes audio blocks to a temporary WAV file and swaps it in for the destination on commit.
 * create() opens the temporary file and its writer, write() appends blocks and remembers failures,
 * and commit() closes the writer before the move. Meanwhile the temporary path sits in a file-wide
 * buffer, from which a signal handler can delete it. That buffer holds one path, so only one
 * output can be covered at a time.
 */
#include "WavOutput.h"

#include <csignal>
#include <cstring>
#include <unistd.h>

namespace
{
    // The file being written, for the signal handler: it may only make async-signal-safe calls,
    // so the path waits in a plain buffer.
    char pendingPath[4096] = {};

    void removePendingFileAndExit (int signalNumber)
    {
        if (pendingPath[0] != 0)
            ::unlink (pendingPath);
        // With the default action restored, raising the signal again ends the process as killed by
        // it, which a parent process can see.
        std::signal (signalNumber, SIG_DFL);
        std::raise (signalNumber);
    }

    void setPendingFile (const juce::File& file)
    {
        const auto path = file.getFullPathName().toStdString();
        // The terminating zero needs room too: 4095 bytes fit, 4096 do not, and then no handler is
        // installed.
        if (path.size() >= sizeof (pendingPath))
            return;

        // The path is complete before the first handler can run and read it.
        std::memcpy (pendingPath, path.c_str(), path.size() + 1);
        for (auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
            std::signal (signalNumber, removePendingFileAndExit);
    }

    void clearPendingFile()
    {
        for (auto signalNumber : { SIGINT, SIGTERM, SIGHUP })
            std::signal (signalNumber, SIG_DFL);
        pendingPath[0] = 0;
    }
}

std::unique_ptr<WavOutput> WavOutput::create (const juce::File& destination, double sampleRate, int numChannels,
                                              int bits, juce::String& error)
{
    const auto path = destination.getFullPathName();

    if (destination.isDirectory())
    {
        error = "output is a directory: " + path;
        return nullptr;
    }
    if (! destination.getParentDirectory().isDirectory())
    {
        error = "cannot write " + path + ": the folder " + destination.getParentDirectory().getFullPathName()
                + " does not exist";
        return nullptr;
    }

    auto temporary = std::make_unique<juce::TemporaryFile> (destination, juce::TemporaryFile::useHiddenFile);
    auto stream = std::make_unique<juce::FileOutputStream> (temporary->getFile());
    if (! stream->openedOk())
    {
        error = "cannot write " + path + ": " + stream->getStatus().getErrorMessage();
        return nullptr;
    }
    setPendingFile (temporary->getFile());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) numChannels, bits, {}, 0));
    if (writer == nullptr)
    {
        // On failure the stream still belongs to this function; closing it here comes before
        // `temporary` deletes the file on return.
        stream.reset();
        clearPendingFile();
        error = "cannot write a " + juce::String (bits) + "-bit, " + juce::String (numChannels) + "-channel WAV file at "
                + juce::String (sampleRate) + " Hz: " + path;
        return nullptr;
    }
    stream.release(); // the writer owns it now

    return std::unique_ptr<WavOutput> (new WavOutput (destination, std::move (temporary), std::move (writer)));
}

WavOutput::WavOutput (const juce::File& d, std::unique_ptr<juce::TemporaryFile> t, std::unique_ptr<juce::AudioFormatWriter> w)
    : destination (d), temporary (std::move (t)), writer (std::move (w))
{
}

WavOutput::~WavOutput()
{
    // The file is closed before it is deleted, and the path is forgotten last, so a signal in
    // between still finds it.
    writer.reset();
    temporary.reset();
    clearPendingFile();
}

bool WavOutput::write (const juce::AudioBuffer<float>& block)
{
    // A failure sticks: after one bad block every later call returns false and commit() refuses to
    // replace the destination.
    if (! writer->writeFromAudioSampleBuffer (block, 0, block.getNumSamples()))
        failed = true;
    return ! failed;
}

// Call it once, after the last write(), since the writer is gone afterwards.
bool WavOutput::commit (juce::String& error)
{
    writer.reset(); // writes the final header and closes the file

    if (failed || ! temporary->overwriteTargetFileWithTemporary())
    {
        error = "cannot write " + destination.getFullPathName() + " (disk full or not writable?)";
        return false;
    }
    return true;
}
