#pragma once
// Linux: the file system the tests use for real files.
#include "platform/linux/PosixFileSystem.h"

using CNativeFileSystem = CPosixFileSystem;
