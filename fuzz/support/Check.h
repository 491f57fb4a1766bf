#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

// Ends the run when an invariant breaks: libFuzzer keeps the input that got
// here as a crash. The message is built only then, so checks cost nothing
// on the fast path.
#define FUZZ_REQUIRE(condition, message)                                                        \
    do {                                                                                        \
        if (!(condition)) {                                                                     \
            const std::string strFuzzMessage = (message);                                       \
            std::fprintf(stderr, "\nINVARIANT BROKEN at %s:%d: %s\n  %s\n", __FILE__, __LINE__, \
                         #condition, strFuzzMessage.c_str());                                   \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)

// Bytes shown as C string literal text, for messages.
inline std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            out += hex;
        }
    }
    return out + "\"";
}
