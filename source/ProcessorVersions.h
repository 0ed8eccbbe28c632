#pragma once

// A kernel compiled for several x86-64 levels (x86-64-v4, AVX2, the baseline), as a table from the
// widest version to the baseline, each entry with its `name` and its `available` test (null: every
// processor runs it). Elsewhere (arm64, other compilers) the table holds the baseline alone.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#if defined (__x86_64__) && defined (__GNUC__) && ! defined (__clang__)
 #define KELVO_X86_64_VERSIONS 1
#else
 #define KELVO_X86_64_VERSIONS 0
#endif

namespace processorversions
{
   #if KELVO_X86_64_VERSIONS
    inline bool hasX86_64_v4() noexcept { return __builtin_cpu_supports ("x86-64-v4"); }
    inline bool hasAvx2() noexcept { return __builtin_cpu_supports ("avx2"); }
   #endif

    template <typename Version>
    bool runsHere (const Version& v) noexcept
    {
        return v.available == nullptr || v.available();
    }

    // The widest version this processor runs; the baseline, last, runs everywhere.
    template <typename Version, size_t n>
    size_t widest (const Version (&versions)[n]) noexcept
    {
        size_t v = 0;
        while (v + 1 < n && ! runsHere (versions[v]))
            ++v;
        return v;
    }

    // The names of the versions this processor runs, widest first.
    template <typename Version, size_t n>
    std::vector<const char*> namesHere (const Version (&versions)[n])
    {
        std::vector<const char*> names;
        for (const auto& v : versions)
            if (runsHere (v))
                names.push_back (v.name);
        return names;
    }

    // The version of that name, if this processor runs it.
    template <typename Version, size_t n>
    std::optional<size_t> find (const Version (&versions)[n], const std::string& name) noexcept
    {
        for (size_t v = 0; v < n; ++v)
            if (name == versions[v].name && runsHere (versions[v]))
                return v;
        return std::nullopt;
    }
}
