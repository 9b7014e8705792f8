// The system's texts are Windows-1250 bytes; these convert at the edges (fonts, window
// titles, terminal output).
#pragma once

#include <string>

std::string Cp1250ToUtf8(const char* text);
std::string Utf8ToCp1250(const char* text);  // characters without a code become '?'
