// The player's command line.
#pragma once

#include <string>

struct PlayerOptions {
    bool headless = false;
    bool trace = false;
    bool config = false;      // call the module's configure entry point and stop
    std::string music;        // empty: the built-in synthetic beat
    long frames = -1;         // -1: until the quit message (headless: until the music ends)
    double fps = 60.0;
    std::string outDir;       // headless frames as PNG
    long every = 1;
    std::string playerDir;
    std::string module;       // path of vis_zentrova.so; default beside the player
    std::string dialog;       // headless answers to the start-up dialog
    std::string input;        // headless input script
};

// Parses argv; on a bad command line writes the reason into *error and returns false.
// Paths stay as given; MakePathsAbsolute turns the relative ones into paths from `folder`.
bool ParseOptions(int argc, char** argv, PlayerOptions* options, std::string* error);
const char* OptionsUsage();
void MakePathsAbsolute(PlayerOptions* options, const std::string& folder);
