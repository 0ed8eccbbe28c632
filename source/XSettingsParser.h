#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// XSETTINGS, the desktop's settings as X11 publishes them: the property _XSETTINGS_SETTINGS on the
// window that owns the selection _XSETTINGS_S<screen>. Any X client may own that selection, so the
// property's bytes are read as untrusted: every field is checked against the property's length.
namespace xsettings
{
    // The integer settings of a property's bytes, by name. A property that does not hold, in full,
    // the settings its header counts (too short, a length past its end, a type XSETTINGS has not,
    // an unknown byte order) gives none: what follows a lie cannot be told from noise.
    std::map<std::string, std::int32_t> integerSettings (const unsigned char* bytes, std::size_t size);
}
