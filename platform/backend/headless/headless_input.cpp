// Headless input: a scripted source for tests and demos, read from the file that the host
// passes as the "input" option (--input FILE). One event per line, '#' starts a comment:
//
//   joystick AXES BUTTONS HATS     a scripted joystick, there from the start
//   frame N EVENT                  at the module's frame N (the first frame is 0)
//   ms T EVENT                     T milliseconds after the input devices were created
//
//   EVENT:  key down|up|tap KEY            KEY: a name (A, 1, F1, ESC, SPACE, ENTER, LSHIFT,
//                                          KP7, KP*, KP/, SYSRQ, PAUSE, ...) or #CODE
//           mouse move DX DY | mouse wheel D
//           mouse down|up|click left|right|middle|x1
//           joy J axis A VALUE             VALUE -32768..32767
//           joy J button B down|up
//           joy J hat H centre|n|ne|e|se|s|sw|w|nw
//
// "tap" and "click" release on the next frame. Lines that do not parse (a NUL byte, more
// than 511 bytes, unknown words) are reported on standard error with their number and
// skipped. A script that is not a regular file of at most 4 MiB loads no events.
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/dinput/dinput_backend.h"
#include "platform/dinput/scancodes.h"

namespace dinput {
namespace {

enum class Ev { KeyDown, KeyUp, KeyTap, MouseMove, MouseWheel, MouseDown, MouseUp, MouseClick, JoyAxis, JoyButton, JoyHat };

struct ScriptEvent {
    bool byFrame;
    uint32_t when;
    Ev ev;
    int a, b, c;
};

std::vector<ScriptEvent> g_events;
size_t g_next = 0;
std::vector<ScriptEvent> g_releases;  // taps and clicks let go on the next frame
uint32_t g_start = 0;
bool g_addedJoysticks = false;

int MouseButton(const std::string& s) {
    if (strcasecmp(s.c_str(), "left") == 0 || s == "0") return 0;
    if (strcasecmp(s.c_str(), "right") == 0 || s == "1") return 1;
    if (strcasecmp(s.c_str(), "middle") == 0 || s == "2") return 2;
    if (strcasecmp(s.c_str(), "x1") == 0 || s == "3") return 3;
    return -1;
}

int HatMask(const std::string& s) {
    static const struct {
        const char* name;
        int mask;
    } hats[] = {{"centre", 0}, {"center", 0}, {"n", 1}, {"ne", 3}, {"e", 2}, {"se", 6},
                {"s", 4},      {"sw", 12},    {"w", 8}, {"nw", 9}};
    for (auto& h : hats)
        if (strcasecmp(h.name, s.c_str()) == 0) return h.mask;
    return -1;
}

bool ToInt(const std::string& s, int lo, int hi, int* out) {
    char* end = nullptr;
    long v = strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || v < lo || v > hi) return false;
    *out = static_cast<int>(v);
    return true;
}

// One line into an event (or a joystick declaration); false when it does not parse.
bool ParseLine(const std::vector<std::string>& w) {
    if (w.empty()) return true;
    if (w[0] == "joystick") {
        int ax, bt, ht;
        if (w.size() != 4 || !ToInt(w[1], 0, JOY_MAX_AXES, &ax) || !ToInt(w[2], 0, JOY_MAX_BUTTONS, &bt) ||
            !ToInt(w[3], 0, JOY_MAX_HATS, &ht))
            return false;
        if (VirtualJoystickAdd(ax, bt, ht) < 0) return false;
        g_addedJoysticks = true;
        return true;
    }
    int when;
    if (w.size() < 4 || (w[0] != "frame" && w[0] != "ms") || !ToInt(w[1], 0, 0x7FFFFFFF, &when)) return false;
    ScriptEvent e{w[0] == "frame", static_cast<uint32_t>(when), Ev::KeyDown, 0, 0, 0};
    const std::string& dev = w[2];
    const std::string& what = w[3];
    size_t n = w.size();
    if (dev == "key" && n == 5) {
        e.ev = what == "down" ? Ev::KeyDown : what == "up" ? Ev::KeyUp : what == "tap" ? Ev::KeyTap : Ev::JoyHat;
        if (e.ev == Ev::JoyHat) return false;
        e.a = DikFromName(w[4].c_str());
        if (e.a == 0) return false;
    } else if (dev == "mouse" && what == "move" && n == 6) {
        e.ev = Ev::MouseMove;
        if (!ToInt(w[4], -100000, 100000, &e.a) || !ToInt(w[5], -100000, 100000, &e.b)) return false;
    } else if (dev == "mouse" && what == "wheel" && n == 5) {
        e.ev = Ev::MouseWheel;
        if (!ToInt(w[4], -100000, 100000, &e.a)) return false;
    } else if (dev == "mouse" && n == 5 && (what == "down" || what == "up" || what == "click")) {
        e.ev = what == "down" ? Ev::MouseDown : what == "up" ? Ev::MouseUp : Ev::MouseClick;
        if ((e.a = MouseButton(w[4])) < 0) return false;
    } else if (dev == "joy" && n >= 7) {
        if (!ToInt(w[3], 0, 7, &e.a)) return false;
        const std::string& obj = w[4];
        if (obj == "axis" && n == 7) {
            e.ev = Ev::JoyAxis;
            if (!ToInt(w[5], 0, JOY_MAX_AXES - 1, &e.b) || !ToInt(w[6], -32768, 32767, &e.c)) return false;
        } else if (obj == "button" && n == 7) {
            e.ev = Ev::JoyButton;
            if (!ToInt(w[5], 0, JOY_MAX_BUTTONS - 1, &e.b) || (w[6] != "down" && w[6] != "up")) return false;
            e.c = w[6] == "down";
        } else if (obj == "hat" && n == 7) {
            e.ev = Ev::JoyHat;
            if (!ToInt(w[5], 0, JOY_MAX_HATS - 1, &e.b) || (e.c = HatMask(w[6])) < 0) return false;
        } else {
            return false;
        }
    } else {
        return false;
    }
    g_events.push_back(e);
    return true;
}

// A script is a few thousand lines at most; the cap keeps a wrong file from being read for ever.
constexpr off_t kMaxScriptBytes = 4 << 20;
constexpr size_t kMaxLineBytes = 511;

// The whole script (a regular file within the cap), or false after a message.
bool ReadScript(const char* path, std::string* text) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);  // a FIFO must not block
    if (fd < 0) {
        fprintf(stderr, "input script: cannot open %s\n", path);
        return false;
    }
    struct stat st;
    const char* problem = nullptr;
    if (fstat(fd, &st) != 0) problem = "cannot be read";
    else if (S_ISDIR(st.st_mode)) problem = "is a folder, not a file";
    else if (!S_ISREG(st.st_mode)) problem = "is not a regular file";
    else if (st.st_size > kMaxScriptBytes) problem = "is larger than 4 MiB";
    if (!problem) {
        text->resize(static_cast<size_t>(st.st_size) + 1);
        size_t got = 0;
        while (got < text->size()) {
            ssize_t n = read(fd, text->data() + got, text->size() - got);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) problem = "cannot be read";
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        if (!problem && got > static_cast<size_t>(kMaxScriptBytes)) problem = "is larger than 4 MiB";
        text->resize(got);
    }
    close(fd);
    if (problem) fprintf(stderr, "input script: %s %s; no events loaded\n", path, problem);
    return !problem;
}

void Load(const char* path) {
    std::string text;
    if (!ReadScript(path, &text)) return;
    int number = 0;
    for (size_t at = 0; at < text.size() && number < 100000;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++number;
        if (line.size() > kMaxLineBytes) {
            fprintf(stderr, "input script %s:%d: line too long, skipped\n", path, number);
            continue;
        }
        if (line.find('\0') != std::string::npos) {
            fprintf(stderr, "input script %s:%d: a NUL byte in the line, skipped\n", path, number);
            continue;
        }
        // '#' starts a comment, except "#CODE" as a word of its own (a scan code)
        for (size_t hash = line.find('#'); hash != std::string::npos; hash = line.find('#', hash + 1)) {
            if (hash > 0 && (line[hash - 1] == ' ' || line[hash - 1] == '\t') && hash + 1 < line.size() &&
                line[hash + 1] >= '0' && line[hash + 1] <= '9')
                continue;
            line.resize(hash);
            break;
        }
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (!ParseLine(words)) fprintf(stderr, "input script %s:%d: not understood, skipped\n", path, number);
    }
    std::stable_sort(g_events.begin(), g_events.end(), [](const ScriptEvent& x, const ScriptEvent& y) {
        return x.byFrame != y.byFrame ? x.byFrame > y.byFrame : x.when < y.when;
    });
}

void Play(const ScriptEvent& e) {
    switch (e.ev) {
        case Ev::KeyDown: FeedKey(static_cast<uint8_t>(e.a), true); break;
        case Ev::KeyUp: FeedKey(static_cast<uint8_t>(e.a), false); break;
        case Ev::KeyTap:
            FeedKey(static_cast<uint8_t>(e.a), true);
            g_releases.push_back({true, 0, Ev::KeyUp, e.a, 0, 0});
            break;
        case Ev::MouseMove: FeedMouseMove(e.a, e.b); break;
        case Ev::MouseWheel: FeedMouseWheel(e.a); break;
        case Ev::MouseDown: FeedMouseButton(e.a, true); break;
        case Ev::MouseUp: FeedMouseButton(e.a, false); break;
        case Ev::MouseClick:
            FeedMouseButton(e.a, true);
            g_releases.push_back({true, 0, Ev::MouseUp, e.a, 0, 0});
            break;
        case Ev::JoyAxis: VirtualJoystickSetAxis(e.a, e.b, e.c); break;
        case Ev::JoyButton: VirtualJoystickSetButton(e.a, e.b, e.c != 0); break;
        case Ev::JoyHat: VirtualJoystickSetHat(e.a, e.b, e.c); break;
    }
}

void Attach() {
    g_events.clear();
    g_releases.clear();
    g_next = 0;
    g_addedJoysticks = false;
    g_start = GetTickCount();
    const char* path = PlatformHostOption("input");
    if (path && path[0]) Load(path);
}

void Detach() {
    if (g_addedJoysticks) VirtualJoysticksClear();
    g_addedJoysticks = false;
    g_events.clear();
    g_releases.clear();
}

// Frame events come first in the list (by frame), then the timed ones (by time): two
// cursors over one sorted list.
void Frame(uint32_t index) {
    std::vector<ScriptEvent> releases;
    releases.swap(g_releases);
    for (const ScriptEvent& r : releases) Play(r);
    uint32_t now = GetTickCount() - g_start;
    for (const ScriptEvent& e : g_events) {
        if (e.byFrame ? e.when == index : false) Play(e);
    }
    // timed events play once each, in order
    while (g_next < g_events.size()) {
        const ScriptEvent& e = g_events[g_next];
        if (e.byFrame) {
            ++g_next;
            continue;
        }
        if (e.when > now) break;
        Play(e);
        ++g_next;
    }
}

}  // namespace

extern const InputBackend g_headlessInputBackend = {
    "headless", Attach, Detach, Frame, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace dinput
