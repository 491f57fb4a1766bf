/*
 * Turns text into a quoted JSON string by walking its code points and escaping each one that JSON
 * or JavaScript cannot carry raw.
 */
#include "app/JsonText.h"

#include "platform/FileText.h"

#include <cstdio>

std::string JsonQuoted(const std::string& text)
{
    const bool bUtf8 = IsValidUtf8(text);
    std::string out = "\"";
    for (const char32_t cp : CodePointsOf(FileTextToUtf8(text))) {
        switch (cp) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (IsControlCodePoint(cp) || cp == 0x2028 || cp == 0x2029 || (!bUtf8 && cp >= 0x80)) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned>(cp));
                out += esc;
            } else {
                AppendUtf8(out, cp);
            }
        }
    }
    return out + "\"";
}
