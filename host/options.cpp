/*
 * Fills PlayerOptions from the command line. ParseOptions walks the arguments once from left to
 * right, so a repeated option overrides the earlier one, and stops at the first mistake. A false
 * result with an empty error text means that help was asked for, and the caller picks exit code
 * and output stream by that. MakePathsAbsolute is a separate step, to be run before the current
 * folder changes.
 */
#include "host/options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/backend/backend.h"

namespace {
// The shows the module can build in code (engine/demo_show.cpp); one list for the usage and the check.
constexpr const char* kDemoNames[] = {"sources", "clips", "beat", "effects", "looks", "music", "pictures", "3d", "pipes"};
bool IsDemoName(const char* v) {
    for (const char* name : kDemoNames)
        if (strcmp(v, name) == 0) return true;
    return false;
}

std::string DemoNamesText() {
    std::string text;
    for (const char* name : kDemoNames) text += (text.empty() ? "" : ", ") + std::string(name);
    return text;
}
}  // namespace

const char* OptionsUsage() {
    // Static, because the returned pointer refers to this string's buffer; it is built on the
    // first call.
    static const std::string usage = "usage: zentrova-player [options]\n"
           "  --headless          no window: fixed frame rate, frames to --out\n"
           "  --music FILE        play FILE (default: a built-in synthetic beat)\n"
           "  --frames N          stop after N frames\n"
           "  --fps F             frames per second (default 60)\n"
           "  --out DIR           write frames as PNG into DIR (headless)\n"
           "  --every K           write every K-th frame (default 1)\n"
           "  --player-dir DIR    the player folder (default: the current directory)\n"
           "  --dialog ANSWERS    answers to the start-up dialog (headless)\n"
           "  --input FILE        scripted keyboard, mouse and joystick events (headless)\n"
           "  --demo NAME         start with a show built in code (" + DemoNamesText() + ")\n"
           "  --config            open the module's configuration dialog and stop\n"
           "  --module FILE       the module to load (default: vis_zentrova.so beside the player)\n"
           "  --trace             list start-up and frame steps on standard error\n";
    return usage.c_str();
}

bool ParseOptions(int argc, char** argv, PlayerOptions* o, std::string* error) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the following argument whatever it looks like, so in `--out --trace` the folder is
        // named --trace. Advancing i keeps the loop from reading that argument as an option.
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                *error = a + " needs " + what;
                return nullptr;
            }
            return argv[++i];
        };
        // Counts and rates: finite, at least lo, and small enough for any count the player keeps.
        auto number = [&](const char* v, double lo, double* out) {
            char* end = nullptr;
            // strtod stops at the first character it cannot use, so 12x leaves *end at x and is
            // refused; an empty text is caught by v[0]. *out is written on success alone.
            double d = strtod(v, &end);
            if (!v[0] || *end || !std::isfinite(d) || !(d >= lo) || d > 2147483647.0) {
                *error = a + ": not a valid number: " + v;
                return false;
            }
            *out = d;
            return true;
        };
        double d;
        const char* v;
        // Counts lose their fraction in the cast: --frames 2.9 stops after 2. For --fps the
        // message from `number` is kept if there is one; a valid number above 1000 gets the range
        // message instead.
        if (a == "--headless") o->headless = true;
        else if (a == "--trace") o->trace = true;
        else if (a == "--config") o->config = true;
        else if (a == "--music") { if (!(v = value("a file"))) return false; o->music = v; }
        else if (a == "--frames") { if (!(v = value("a count")) || !number(v, 0, &d)) return false; o->frames = static_cast<long>(d); }
        else if (a == "--fps") { if (!(v = value("a rate")) || !number(v, 1, &d) || d > 1000) { if (error->empty()) *error = "--fps: 1..1000"; return false; } o->fps = d; }
        else if (a == "--out") { if (!(v = value("a folder"))) return false; o->outDir = v; }
        else if (a == "--every") { if (!(v = value("a count")) || !number(v, 1, &d)) return false; o->every = static_cast<long>(d); }
        else if (a == "--player-dir") { if (!(v = value("a folder"))) return false; o->playerDir = v; }
        else if (a == "--module") { if (!(v = value("a file"))) return false; o->module = v; }
        else if (a == "--dialog") { if (!(v = value("answers"))) return false; o->dialog = v; }
        else if (a == "--input") { if (!(v = value("a file"))) return false; o->input = v; }
        else if (a == "--demo") {
            if (!(v = value("a name"))) return false;
            if (!IsDemoName(v)) {
                *error = std::string("--demo: no demo show named \"") + v + "\" (" + DemoNamesText() + ")";
                return false;
            }
            // The name goes straight to the platform's host options, not into PlayerOptions, so it
            // is set even if a later argument is refused.
            PlatformSetHostOption("demo", v);
        }
        else if (a == "--help" || a == "-h") { *error = ""; return false; }
        else {
            *error = "unknown option " + a;
            return false;
        }
    }
    return true;
}

void MakePathsAbsolute(PlayerOptions* o, const std::string& folder) {
    auto absolute = [&](std::string& path) {
        // Empty stays empty, since it means that the option was not given. From /home/a, x.wav
        // becomes /home/a/x.wav.
        if (!path.empty() && path[0] != '/') path = folder + "/" + path;
    };
    absolute(o->music);
    absolute(o->input);
    absolute(o->outDir);
    // playerDir is not converted: the caller passes it to chdir while still in the starting
    // folder, where a relative path is right.
    if (o->module.find('/') != std::string::npos) absolute(o->module);  // a bare name is searched for by the loader
}
