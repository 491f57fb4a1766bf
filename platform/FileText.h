#pragma once
#include <string>
#include <string_view>

// Text read from files (the description file's lines, file names) is shown
// as UTF-8. Files written on the Base's home platform are often in its ANSI
// code page, Windows-1252, so text that is not valid UTF-8 is read as that.

// True when text is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// text unchanged when it is valid UTF-8, else each byte read as
// Windows-1252 and written as UTF-8. The five bytes that code page leaves
// undefined become the C1 controls of the same number, as Windows does.
std::string FileTextToUtf8(std::string_view text);

// The code points of text that is valid UTF-8 (see IsValidUtf8).
std::u32string CodePointsOf(std::string_view utf8);

// Code points that must not reach a terminal or a log unescaped: C0 and C1
// controls and DEL, and the bidirectional overrides that can make a file
// name read as another.
bool IsControlCodePoint(char32_t cp);

void AppendUtf8(std::string& out, char32_t cp);
