// Windows paths on a Linux file system. The system builds names such as
// "PROG\Pal\paletta0.pal"; here "\" becomes "/" and, when the exact name does not exist,
// each component is looked up without regard to (ASCII) case. One function serves file
// opens, folder scans and the dialogs' folder lists.
#pragma once

#include <string>

// The native path for a Windows path. Components that exist in another case are replaced
// by their name on disk; components that do not exist are kept as written (so the result
// can name a file about to be created).
std::string PathToNative(const char* windowsPath);

// A path as a user reads it: the system's "\" separators shown as "/", doubled separators
// as one, nothing looked up on disk. For texts on screen and in messages only; the
// system's own paths keep their "\" inside.
std::string PathForDisplay(const char* windowsPath);
