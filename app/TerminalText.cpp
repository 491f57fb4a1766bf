/*
 * Makes file text fit for a terminal by escaping each control code point except line feed and tab.
 */
#include "app/TerminalText.h"

#include "platform/FileText.h"

#include <cstdio>

std::string Printable(const std::string& text)
{
    std::string out;
    for (const char32_t cp : CodePointsOf(FileTextToUtf8(text))) {
        if (cp == '\n' || cp == '\t' || !IsControlCodePoint(cp)) {
            AppendUtf8(out, cp);
        } else {
            char esc[12];
            // Below 0x100 the escape uses two hex digits, as \x1B; above that it uses four.
            std::snprintf(esc, sizeof esc, cp < 0x100 ? "\\x%02X" : "\\u%04X", static_cast<unsigned>(cp));
            out += esc;
        }
    }
    return out;
}
