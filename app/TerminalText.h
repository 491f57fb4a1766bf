#pragma once
#include <string>

// Text from files as UTF-8 (or Windows-1252 read as such), with every
// control escaped, so that a binary or hostile file name cannot scramble the
// terminal. Line feeds and tabs stay.
std::string Printable(const std::string& text);
