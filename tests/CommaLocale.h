#pragma once

#include <string>

// The process's C locale set, for the object's life, to German's, whose decimal separator is a
// comma, as a GTK or Qt host sets the user's at its start (setlocale (LC_ALL, "")). Where the
// system has not made it, it is made into a folder of its own with localedef (from the Debian
// package `locales`), so that the tests run under it on any machine; where even that fails,
// `problem` says why.
class CommaLocale
{
public:
    CommaLocale();
    ~CommaLocale();

    CommaLocale (const CommaLocale&) = delete;
    CommaLocale& operator= (const CommaLocale&) = delete;

    bool isSet() const;
    std::string problem;

private:
    std::string previous, folder, previousLocalePath;
    bool hadLocalePath = false;
};
