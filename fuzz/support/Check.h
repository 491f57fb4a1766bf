#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Ends the run when an invariant breaks: libFuzzer keeps the input that got
// here as a crash. The message is built only then, so checks cost nothing
// on the fast path.
#define FUZZ_REQUIRE(condition, message)                                                                               \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            const std::string strFuzzMessage = (message);                                                              \
            std::fprintf(stderr, "\nINVARIANT BROKEN at %s:%d: %s\n  %s\n", __FILE__, __LINE__, #condition,            \
                         strFuzzMessage.c_str());                                                                      \
            std::abort();                                                                                              \
        }                                                                                                              \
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

// An argument list from fuzzed bytes: the pieces between NUL bytes (one
// empty piece for no bytes).
inline std::vector<std::string> SplitAtNul(const uint8_t* data, size_t size)
{
    std::vector<std::string> pieces;
    const std::string input(reinterpret_cast<const char*>(data), size);
    for (size_t nStart = 0;;) {
        const size_t nEnd = input.find('\0', nStart);
        pieces.push_back(input.substr(nStart, nEnd - nStart));
        if (nEnd == std::string::npos)
            return pieces;
        nStart = nEnd + 1;
    }
}

inline std::string ShowArgs(const std::vector<std::string>& args)
{
    std::string text;
    for (const auto& arg : args)
        text += Quoted(arg) + " ";
    return text;
}
