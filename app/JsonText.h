#pragma once
#include <string>

// text as a JSON string, quotes included. Valid UTF-8 passes through as it
// is; text that is not (a file name saved in Windows-1252) has each byte
// outside ASCII escaped as the character it stands for, so the output stays
// valid UTF-8 either way.
std::string JsonQuoted(const std::string& text);
