#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// The scale a user sets in one program's environment, over the desktop's, and the scale the
// editor takes from it where the host gives none: GDK_SCALE=1 is what the README advises for
// jalv.gtk3 at 200 %.
struct EnvironmentScale
{
    const char* variable;
    const char* value;
    double scale;
};

inline constexpr EnvironmentScale environmentScales[] = { { "GDK_SCALE", "1", 1.0 }, { "QT_SCALE_FACTOR", "1.25", 1.25 } };

// A variable set in the process's environment, which is the host's where the plug-in runs, for the
// object's life.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameIn, const char* value) : name (nameIn)
    {
        if (const auto* old = std::getenv (name))
            previous = old;
        setenv (name, value, 1);
    }

    ~ScopedEnvironment()
    {
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

    ScopedEnvironment (const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator= (const ScopedEnvironment&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};
