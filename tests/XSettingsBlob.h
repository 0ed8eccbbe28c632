/*
 * Builds the bytes of an XSETTINGS property in either byte order. Calls chain and append to one
 * body; integer, text and colour write a whole setting and count it, while the raw fields leave
 * the count alone. property() puts a header in front.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An XSETTINGS property's bytes, written as a settings daemon writes them: whole settings, or raw
// fields for settings that lie about themselves.
class XSettingsBlob
{
public:
    explicit XSettingsBlob (bool mostSignificantFirst = false) : msbFirst (mostSignificantFirst) {}

    XSettingsBlob& integer (const std::string& name, std::uint32_t value)
    {
        return head (0, name).card32 (value).counted();
    }

    XSettingsBlob& text (const std::string& name, const std::string& value)
    {
        // The length is that of the unpadded text: abc is announced as 3 bytes but takes 4.
        return head (1, name).card32 ((std::uint32_t) value.size()).padded (value).counted();
    }

    XSettingsBlob& colour (const std::string& name)
    {
        return head (2, name).card16 (0xffff).card16 (0x8000).card16 (0).card16 (0xffff).counted();
    }

    XSettingsBlob& card8 (std::uint8_t value) { return field (value, 1); }
    XSettingsBlob& card16 (std::uint16_t value) { return field (value, 2); }
    XSettingsBlob& card32 (std::uint32_t value) { return field (value, 4); }

    XSettingsBlob& padded (const std::string& text)
    {
        body.insert (body.end(), text.begin(), text.end());
        // Rounds the whole body up to a multiple of 4, so 9 bytes become 12.
        body.resize ((body.size() + 3) / 4 * 4, 0);
        return *this;
    }

    // The header, counting `count` settings (by default the whole ones written), then the settings.
    std::vector<unsigned char> property (std::optional<std::uint32_t> count = {}) const
    {
        // Shares the byte order and leaves the body untouched, so property() can be called
        // repeatedly. A given count may contradict the settings present.
        XSettingsBlob header (msbFirst);
        header.card8 (msbFirst ? 1 : 0).card8 (0).card16 (0).card32 (7).card32 (count.value_or (settings));
        auto bytes = header.body;
        bytes.insert (bytes.end(), body.begin(), body.end());
        return bytes;
    }

private:
    XSettingsBlob& head (std::uint8_t type, const std::string& name)
    {
        return card8 (type).card8 (0).card16 ((std::uint16_t) name.size()).padded (name).card32 (3);
    }

    XSettingsBlob& counted()
    {
        ++settings;
        return *this;
    }

    XSettingsBlob& field (std::uint32_t value, int size)
    {
        // With size 2, 0x1234 becomes 12 34 most significant byte first, otherwise 34 12.
        for (int i = 0; i < size; ++i)
            body.push_back ((unsigned char) (value >> (8 * (msbFirst ? size - 1 - i : i))));
        return *this;
    }

    bool msbFirst;
    std::uint32_t settings = 0;
    std::vector<unsigned char> body;
};
