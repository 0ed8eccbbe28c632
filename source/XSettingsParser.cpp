/*
 * Walks the bytes of an XSETTINGS property once, front to back, and collects its integer settings.
 * integerSettings() takes the byte order and the header, then calls readSetting() once per counted
 * setting; all of them share one Reader, whose position is the only state. A failed read anywhere
 * discards the whole result.
 */
#include "XSettingsParser.h"

namespace xsettings
{
    namespace
    {
        enum ByteOrder : std::uint32_t { lsbFirst = 0, msbFirst = 1 };
        enum Type : std::uint32_t { integer = 0, string = 1, colour = 2 };

        // Reads fields in the property's byte order; each read fails, reading nothing, where the
        // field would end past the property's last byte.
        class Reader
        {
        public:
            // Keeps the pointer without copying, so the bytes must outlive the reader.
            Reader (const unsigned char* bytesIn, std::size_t sizeIn, bool mostSignificantFirstIn)
                : bytes (bytesIn), size (sizeIn), mostSignificantFirst (mostSignificantFirstIn)
            {
            }

            bool card8 (std::uint32_t& value) { return card (1, value); }
            bool card16 (std::uint32_t& value) { return card (2, value); }
            bool card32 (std::uint32_t& value) { return card (4, value); }

            // Text of `length` bytes, padded to a multiple of 4.
            bool text (std::uint64_t length, std::string& value)
            {
                // A length of 5 takes 8 bytes. In 64 bits, rounding up a length near the 32-bit
                // limit cannot wrap to a small number.
                const auto padded = (length + 3) / 4 * 4;
                if (! fits (padded))
                    return false;
                // Takes only the text itself; the padding is stepped over below.
                value.assign (reinterpret_cast<const char*> (bytes + position), (std::size_t) length);
                position += (std::size_t) padded;
                return true;
            }

            bool skip (std::uint64_t count)
            {
                if (! fits (count))
                    return false;
                position += (std::size_t) count;
                return true;
            }

        private:
            // `position` never passes `size`, so the subtraction cannot wrap, whereas position +
            // count might.
            bool fits (std::uint64_t count) const { return count <= size - position; }

            bool card (std::size_t count, std::uint32_t& value)
            {
                if (! fits (count))
                    return false;
                value = 0;
                for (std::size_t i = 0; i < count; ++i)
                {
                    // Takes the most significant byte first in either order: the bytes 01 02 give
                    // 0x0102 with msbFirst and, read from the back, 0x0201 with lsbFirst.
                    const auto byte = bytes[position + (mostSignificantFirst ? i : count - 1 - i)];
                    value = (value << 8) | byte;
                }
                position += count;
                return true;
            }

            const unsigned char* bytes;
            std::size_t size, position = 0;
            bool mostSignificantFirst;
        };

        bool readSetting (Reader& in, std::map<std::string, std::int32_t>& integers)
        {
            std::uint32_t type = 0, nameLength = 0, lastChange = 0, value = 0;
            std::string name, text;
            // The chain runs left to right, so its order is the layout of a setting's header. The
            // last change is read only to get past it.
            if (! (in.card8 (type) && in.skip (1) && in.card16 (nameLength) && in.text (nameLength, name)
                   && in.card32 (lastChange)))
                return false;
            switch (type)
            {
                case integer:
                    if (! in.card32 (value))
                        return false;
                    // A name that comes twice keeps its later value. The cast brings back negative
                    // numbers, sent as their 32 bits.
                    integers[name] = (std::int32_t) value;
                    return true;
                case string:
                    // Here `value` is the text's length. The text is dropped, but must be read to
                    // reach the next setting.
                    return in.card32 (value) && in.text (value, text);
                case colour:
                    // Four channels of 2 bytes each.
                    return in.skip (4 * 2);
                default:
                    // The size of an unknown type's value is unknown too, so the next setting
                    // could not be found.
                    return false;
            }
        }
    }

    std::map<std::string, std::int32_t> integerSettings (const unsigned char* bytes, std::size_t size)
    {
        // The size is tested first, as an empty property has no first byte to look at.
        if (size == 0 || (bytes[0] != lsbFirst && bytes[0] != msbFirst))
            return {};
        Reader in (bytes, size, bytes[0] == msbFirst);
        std::uint32_t serial = 0, count = 0;
        // Skips the byte order and its three bytes of padding. The serial is read only to reach
        // the count.
        if (! (in.skip (4) && in.card32 (serial) && in.card32 (count)))
            return {};

        std::map<std::string, std::int32_t> integers;
        // Each setting takes at least 12 bytes, so a count past the property's end stops at its end.
        for (std::uint32_t i = 0; i < count; ++i)
            if (! readSetting (in, integers))
                return {};
        // Bytes after the last counted setting are not looked at.
        return integers;
    }
}
