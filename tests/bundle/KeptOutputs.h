#pragma once

// What a test rendered or saved, written as raw bytes into the folder KELVO_KEEP_OUTPUTS names (if
// it names one), so that the same test run by another build (the Windows one under Wine) can be
// held against it byte for byte.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

inline void keepOutput (const std::string& name, const void* data, size_t size)
{
    const auto* folder = std::getenv ("KELVO_KEEP_OUTPUTS");
    if (folder == nullptr || *folder == '\0')
        return;
    auto* file = std::fopen ((std::string (folder) + "/" + name).c_str(), "wb");
    const auto written = file != nullptr && std::fwrite (data, 1, size, file) == size;
    if (file == nullptr || std::fclose (file) != 0 || ! written)
        std::fprintf (stderr, "cannot keep %s in %s\n", name.c_str(), folder);
}

inline void keepOutput (const std::string& name, const std::vector<std::vector<float>>& channels)
{
    for (size_t c = 0; c < channels.size(); ++c)
        keepOutput (name + "-channel" + std::to_string (c) + ".f32", channels[c].data(), channels[c].size() * sizeof (float));
}
