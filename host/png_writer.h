// A small PNG writer for the frames the headless player saves.
#pragma once

#include <cstdint>
#include <string>

// pixels: rows of 0x00RRGGBB. Writes through a temporary file and a rename.
bool PngWrite(const std::string& path, const uint32_t* pixels, int width, int height);
