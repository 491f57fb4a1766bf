#pragma once
// Windows: the file system the tests use for real files.
#include "platform/win32/Win32FileSystem.h"

using CNativeFileSystem = CWin32FileSystem;
