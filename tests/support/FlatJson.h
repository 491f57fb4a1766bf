/*
 * Parses one flat JSON object into a map by moving a single index i through the text. Two lambdas
 * share that index: skip steps over blanks, tabs and line ends, and string reads one quoted string
 * and unescapes it. The main loop reads key, colon and value pairs separated by commas. String
 * values are stored unescaped, and bare values are stored as written once they pass a number or
 * literal check. Any step that does not match returns nullopt.
 */
#pragma once
// A reader of one JSON object whose values are strings, numbers, true,
// false or null (the update record's lines), for tests that check what a
// program wrote. Anything else, or text after the object, is a failure.
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

using CFlatJson = std::map<std::string, std::string>;  // strings unescaped; other values as written

inline std::optional<CFlatJson> ParseFlatJson(const std::string& text)
{
    size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
            ++i;
    };
    // Returns false without consuming anything when i is not on a quote. On success the unescaped
    // text is appended to out and i points just past the closing quote.
    auto string = [&](std::string& out) {
        if (i >= text.size() || text[i] != '"')
            return false;
        for (++i; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '"') {
                ++i;
                return true;
            }
            // Raw control characters, a literal newline included, fail the parse; they must arrive
            // escaped.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++i >= text.size())
                return false;
            switch (text[i]) {
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                if (i + 4 >= text.size())
                    return false;
                const long cp = std::strtol(text.substr(i + 1, 4).c_str(), nullptr, 16);
                out += cp < 0x80 ? std::string(1, static_cast<char>(cp)) : "?";  // enough for a test's checks
                i += 4;
                break;
            }
            case '"':
            case '\\':
            case '/':
                out += text[i];
                break;
            default:
                return false;
            }
        }
        // Reaching the end of the text before a closing quote means the string was never closed.
        return false;
    };
    CFlatJson object;
    skip();
    if (i >= text.size() || text[i++] != '{')
        return std::nullopt;
    skip();
    // An empty object "{}" skips the pair loop entirely.
    if (i < text.size() && text[i] == '}') {
        ++i;
    } else {
        for (;;) {
            std::string key, value;
            skip();
            if (!string(key))
                return std::nullopt;
            skip();
            if (i >= text.size() || text[i++] != ':')
                return std::nullopt;
            skip();
            if (i < text.size() && text[i] == '"') {
                if (!string(value))
                    return std::nullopt;
            } else {
                // A bare value runs up to the next comma, closing brace or space; for "n": 12} the
                // token is "12".
                const size_t start = i;
                while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ' ')
                    ++i;
                value = text.substr(start, i - start);
                char* pEnd = nullptr;
                // A token counts as a number only when strtod consumes all of it: "12" and
                // "-1.5e3" pass, "12a" stops at 'a' and fails. An empty token is rejected before
                // strtod runs.
                const bool bNumber = !value.empty() && (std::strtod(value.c_str(), &pEnd), *pEnd == '\0');
                if (!bNumber && value != "true" && value != "false" && value != "null")
                    return std::nullopt;
            }
            if (!object.emplace(key, value).second)
                return std::nullopt;  // a key twice
            skip();
            if (i < text.size() && text[i] == ',') {
                ++i;
                continue;
            }
            if (i < text.size() && text[i] == '}') {
                ++i;
                break;
            }
            return std::nullopt;
        }
    }
    // Only whitespace may follow the closing brace.
    skip();
    if (i != text.size())
        return std::nullopt;
    return object;
}
