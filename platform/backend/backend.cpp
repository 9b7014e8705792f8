// Back-end selection and the records every back end shares.
#include "platform/backend/backend.h"

#include <cstdlib>
#include <cstring>

// Chooses the back end that runs and keeps the records common to both: message boxes, the last
// captured frame and the host options. The pointer to the back end in use is never null, as it
// rests on the headless table when nothing has been started. A separate flag tells whether init
// succeeded, and so whether shutdown is due. The state is shared by the whole program and has no
// locking.
extern const PlatformBackend g_headlessBackend;
extern const PlatformBackend g_sdlBackend;

namespace {

// The order is the order of preference when no name is given; the null entry ends the loop.
const PlatformBackend* const kBackends[] = {&g_sdlBackend, &g_headlessBackend, nullptr};
const PlatformBackend* g_backend = &g_headlessBackend;
bool g_started = false;
std::vector<MessageBoxRecord> g_boxes;
CapturedFrame g_frame;

// Repeats the top bits of each channel in its low bits, so that full scale stays full: 31 becomes
// 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
uint32_t Expand565(uint16_t p) {
    uint32_t r = (p >> 11) & 31, g = (p >> 5) & 63, b = p & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

uint32_t Expand555(uint16_t p) {
    uint32_t r = (p >> 10) & 31, g = (p >> 5) & 31, b = p & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 3 | g >> 2) << 8) | (b << 3 | b >> 2);
}

}  // namespace

bool PlatformSelectBackend(const char* name) {
    // The running back end is shut down before another starts, even when the same one is selected
    // again.
    if (g_started && g_backend->shutdown) g_backend->shutdown();
    g_started = false;
    for (const PlatformBackend* const* b = kBackends; *b; ++b) {
        if (name && strcmp((*b)->name, name) != 0) continue;
        if ((*b)->init()) {
            g_backend = *b;
            g_started = true;
            return true;
        }
        // A named back end that fails to start is not replaced by another.
        if (name) break;
    }
    // The headless table is in use now but not started, so no shutdown will be called on it.
    g_backend = &g_headlessBackend;
    return false;
}

const PlatformBackend& PlatformBackendInUse() { return *g_backend; }
bool PlatformIsHeadless() { return g_backend == &g_headlessBackend; }

void PlatformShutdown() {
    if (g_started && g_backend->shutdown) g_backend->shutdown();
    g_started = false;
    g_backend = &g_headlessBackend;
}

const std::vector<MessageBoxRecord>& PlatformMessageBoxes() { return g_boxes; }
void PlatformClearMessageBoxes() { g_boxes.clear(); }
void PlatformRecordMessageBox(const char* caption, const char* text, UINT type) {
    // Null strings are stored as empty, since a std::string cannot be built from null.
    g_boxes.push_back({caption ? caption : "", text ? text : "", type});
}

const CapturedFrame& PlatformLastFrame() { return g_frame; }

void PlatformStoreFrame(const PresentFrame& f) {
    // An unusable frame leaves the last capture and its serial as they were.
    if (!f.pixels || f.width <= 0 || f.height <= 0) return;
    g_frame.width = f.width;
    g_frame.height = f.height;
    g_frame.pixels.resize(static_cast<size_t>(f.width) * static_cast<size_t>(f.height));
    for (int y = 0; y < f.height; ++y) {
        // The offset is signed, so a negative pitch walks upwards through memory.
        const uint8_t* row = static_cast<const uint8_t*>(f.pixels) + static_cast<ptrdiff_t>(y) * f.pitch;
        uint32_t* out = &g_frame.pixels[static_cast<size_t>(y) * static_cast<size_t>(f.width)];
        switch (f.format) {
            case PresentFormat::X8R8G8B8:
                for (int x = 0; x < f.width; ++x) {
                    uint32_t p;
                    // Copied with memcpy because a row need not be aligned for 32-bit reads.
                    memcpy(&p, row + 4 * x, 4);
                    out[x] = p & 0xFFFFFF;
                }
                break;
            case PresentFormat::R5G6B5:
            case PresentFormat::X1R5G5B5:
                for (int x = 0; x < f.width; ++x) {
                    uint16_t p;
                    memcpy(&p, row + 2 * x, 2);
                    out[x] = f.format == PresentFormat::R5G6B5 ? Expand565(p) : Expand555(p);
                }
                break;
        }
    }
    ++g_frame.serial;
}

#include <map>
#include <string>

namespace {
std::map<std::string, std::string>& HostOptions() {
    // Built on first use, so options can be set even during static initialisation.
    static std::map<std::string, std::string> options;
    return options;
}
}  // namespace

void PlatformSetHostOption(const char* name, const char* value) { HostOptions()[name] = value ? value : ""; }

// The lookup adds no entry. The pointer returned holds until the same option is set again.
const char* PlatformHostOption(const char* name) {
    auto it = HostOptions().find(name);
    return it == HostOptions().end() ? "" : it->second.c_str();
}
