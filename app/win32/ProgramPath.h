#pragma once
// Windows: the program's own path as its command line gives it.
#include <string>

// The program path at the start of a full command line: the text between a
// leading double quote and the next one (empty when there is none), else
// the text before the first space, else the whole line.
std::string ProgramPathOfCommandLine(const std::string& strCommandLine);

// The folder of a program path, up to and including its last backslash;
// empty when it holds none.
std::string ProgramDirOfPath(const std::string& strPath);

// The file name of a program path without its folder and extension.
std::string ProgramNameOfPath(const std::string& strPath);
