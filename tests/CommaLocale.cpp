/*
 * Switches the process to the German locale, making it with localedef where the system lacks it,
 * and puts everything back on destruction. The locale and LOCPATH belong to the whole process, so
 * objects of this class must not overlap.
 */
#include "CommaLocale.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace
{
    constexpr const char* name = "de_DE.UTF-8";
}

// Copied into a string, as the next setlocale() may overwrite the text returned here.
CommaLocale::CommaLocale() : previous (std::setlocale (LC_ALL, nullptr))
{
    if (std::setlocale (LC_ALL, name) != nullptr)
        return;

    if (const auto* path = std::getenv ("LOCPATH"))
    {
        hadLocalePath = true;
        previousLocalePath = path;
    }
    std::string made = (std::filesystem::temp_directory_path() / "kelvo-locale.XXXXXX").string();
    // mkdtemp() replaces the X's in place, so `made` then holds the real path.
    if (mkdtemp (made.data()) == nullptr)
    {
        problem = "no folder for the locale: " + std::string (std::strerror (errno));
        return;
    }
    folder = made;
    const auto command = "localedef -i de_DE -f UTF-8 '" + folder + "/" + name + "' >/dev/null 2>&1";
    if (std::system (command.c_str()) != 0)
        problem = "`" + command + "` failed: install the package `locales`, which holds the sources localedef reads";
    setenv ("LOCPATH", folder.c_str(), 1);
    if (std::setlocale (LC_ALL, name) == nullptr && problem.empty())
        problem = std::string (name) + " made in " + folder + ", but the C library does not take it";
}

CommaLocale::~CommaLocale()
{
    std::setlocale (LC_ALL, previous.c_str());
    // Empty where no folder was made; LOCPATH was not touched then.
    if (folder.empty())
        return;
    if (hadLocalePath)
        setenv ("LOCPATH", previousLocalePath.c_str(), 1);
    else
        unsetenv ("LOCPATH");
    // With an error code remove_all() reports a failure instead of throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all (folder, ignored);
}

bool CommaLocale::isSet() const
{
    return std::strcmp (std::localeconv()->decimal_point, ",") == 0;
}
