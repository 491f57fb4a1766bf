/*
 * Converts file text to UTF-8 and decodes it into code points. FileTextToUtf8 passes text through
 * when IsValidUtf8 accepts it; otherwise it maps each byte through the Windows-1252 table, or as
 * Latin-1, and encodes the result with AppendUtf8. CodePointsOf decodes text already known to be
 * valid. IsControlCodePoint classifies one code point, so callers decode first and then test each
 * point.
 */
#include "platform/FileText.h"

#include <cstdint>

namespace {

// Windows-1252 bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr char16_t WINDOWS_1252_HIGH[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

// Emits one to four bytes chosen by range; U+00E9 gives 0xC3 0xA9 (0xC0|3, then 0x80|0x29).
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Trusts its input: the byte count comes from the lead byte alone, any lead below 0xE0 counting as
// a two-byte form, and a sequence cut short at the end is built from the bytes that remain.
std::u32string CodePointsOf(std::string_view utf8)
{
    std::u32string cps;
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<uint8_t>(utf8[i]);
        const size_t nMore = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t cp = nMore == 0 ? lead : nMore == 1 ? (lead & 0x1F) : nMore == 2 ? (lead & 0x0F) : (lead & 0x07);
        for (size_t k = 1; k <= nMore && i + k < utf8.size(); ++k)
            cp = (cp << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
        cps += cp;
        i += nMore + 1;
    }
    return cps;
}

bool IsControlCodePoint(char32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

bool IsValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t nMore = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if ((lead & 0xE0) == 0xC0) {
            nMore = 1, cp = lead & 0x1F, min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            nMore = 2, cp = lead & 0x0F, min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            nMore = 3, cp = lead & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // Fewer than nMore bytes follow the lead: a 0xE2 that is second to last leaves size minus
        // i equal to 2, so the text fails.
        if (text.size() - i <= nMore)
            return false;
        for (size_t k = 1; k <= nMore; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Rejects overlong forms (0xC0 0x80 decodes to 0, below the 0x80 minimum), values past
        // U+10FFFF and surrogate halves.
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += nMore + 1;
    }
    return true;
}

std::string FileTextToUtf8(std::string_view text)
{
    if (IsValidUtf8(text))
        return std::string(text);
    std::string out;
    // Each byte of 0x80 or above grows to two or three bytes, so this is only a starting size;
    // 0xE9 becomes 0xC3 0xA9.
    out.reserve(text.size() * 2);
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte >= 0x80 && byte < 0xA0)
            AppendUtf8(out, WINDOWS_1252_HIGH[byte - 0x80]);
        else
            AppendUtf8(out, byte);
    }
    return out;
}
