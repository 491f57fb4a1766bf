#pragma once
#include "platform/FileSystem.h"

#include <string>

// Why a file the user named for output (the record, a trace) cannot be
// written, as the end of a sentence: "it is a folder".
std::string WhyNotWritable(EFileError error);
