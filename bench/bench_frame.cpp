// Whole frames of a demonstration show, headless, in-process: the module starts in the
// player folder (build/player) at 1024 x 768, 32 bits, High textures, with a private
// registry file, builds the demo show (ZENTROVA_BENCH_DEMO, default "beat" when the module
// knows it, else "sources"), and renders frames with the clock moving one frame (1/60 s)
// each. Reports frames per second and the share of the frame time spent in the software
// Direct3D device (drawing and clearing pixels). With --page N the panel GUI is measured:
// frames with the GUI hidden and with the GUI drawn on page N, alternately, and the ratio;
// --labels K adds K labels of 32 characters to the main panel (a text-heavy page).
// --gui-passes P then times P GUI passes alone, drawn over the last frame.
//   bench_frame [--frames N] [--demo NAME] [--page N [--labels K] [--gui-passes P]] [--clips 0|1|2]
// --clips: the "sources" show plays the generated clip in LINE 1 (1) or in both lines (2).
// ZENTROVA_GUI_SORT=0 draws every GUI quad as it comes (no grouping by state), to compare.
// ZENTROVA_GUI_RECTS=0 has the device draw every GUI quad as two triangles, to compare.
// ZENTROVA_GUI_GROUPS=0 has the device draw each group of GUI quads on its own, to compare.
// ZENTROVA_GUI_THUMBS=0 scales every thumbnail from its slot texture (no sheet), to compare.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_module.h"
#include "device/display.h"
#include "engine/gui_hooks.h"
#include "gui/controls.h"
#include "gui/gui_draw.h"
#include "gui/pages.h"
#include "platform/backend/backend.h"
#include "platform/d3d/d3d7.h"
#include "platform/win32/win32.h"
#include "runtime/settings.h"
#include "runtime/vis.h"

namespace {

void Pump() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// Starts the module with a demo show; false when it does not start.
bool StartWith(VisModule* mod, const char* demo) {
    PlatformSetHostOption("demo", demo);
    if (mod->Init(mod) == 0) return true;
    Pump();
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 300;
    bool gui = false;
    int page = 0, labels = 0, passes = 0;
    std::string demo = getenv("ZENTROVA_BENCH_DEMO") ? getenv("ZENTROVA_BENCH_DEMO") : "";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--frames") == 0) frames = std::max(1, atoi(argv[i + 1]));
        else if (strcmp(argv[i], "--demo") == 0) demo = argv[i + 1];
        else if (strcmp(argv[i], "--page") == 0) gui = true, page = atoi(argv[i + 1]);
        else if (strcmp(argv[i], "--labels") == 0) labels = std::max(0, atoi(argv[i + 1]));
        else if (strcmp(argv[i], "--clips") == 0) PlatformSetHostOption("clips", argv[i + 1]);
        else if (strcmp(argv[i], "--gui-passes") == 0) passes = std::max(0, atoi(argv[i + 1]));
    }
    if (const char* sort = getenv("ZENTROVA_GUI_SORT")) g_guiSortQuads = atoi(sort);
    if (const char* rects = getenv("ZENTROVA_GUI_RECTS")) g_guiRectQuads = atoi(rects);
    if (const char* groups = getenv("ZENTROVA_GUI_GROUPS")) g_guiGroupQuads = atoi(groups);
    if (const char* thumbs = getenv("ZENTROVA_GUI_THUMBS")) g_guiThumbSheet = atoi(thumbs);
    bench::Session session = bench::ModuleForBench("bench_frame");
    VisModule* mod = session.mod;
    if (!mod) return 2;
    bool started = false;
    if (demo.empty()) {
        demo = "beat";
        started = StartWith(mod, "beat");
        if (!started) demo = "sources", started = StartWith(mod, "sources");
    } else {
        started = StartWith(mod, demo.c_str());
    }
    if (!started) {
        fprintf(stderr, "bench_frame: the module did not start with the demo show \"%s\"\n", demo.c_str());
        return 1;
    }
    uint32_t clock = 1000;
    auto frame = [&] {
        // A moving tone, signed samples stored as bytes.
        for (int i = 0; i < 576; ++i)
            mod->waveformData[0][i] = mod->waveformData[1][i] =
                static_cast<unsigned char>(static_cast<signed char>(100 * std::sin(i * 0.05 + clock * 0.01)));
        mod->Render(mod);
        clock += 17;
        PlatformClockSet(clock);
        Pump();
    };
    struct Run {
        double median, mean, p90, device;
    };
    struct Times {
        std::vector<double> ms, share;
        void Add(double t, double s) { ms.push_back(t), share.push_back(s); }
        Run Summary() const {
            std::vector<double> sorted = ms;
            std::sort(sorted.begin(), sorted.end());
            double total = 0, busy = 0;
            for (size_t i = 0; i < ms.size(); ++i) total += ms[i], busy += ms[i] * share[i];
            return Run{sorted[sorted.size() / 2], total / ms.size(), sorted[sorted.size() * 9 / 10], busy / total};
        }
    };
    auto timed = [&](Times& out) {
        const uint64_t busy0 = D3DBusyNanoseconds();
        const auto t0 = std::chrono::steady_clock::now();
        frame();
        const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        out.Add(t, (D3DBusyNanoseconds() - busy0) / 1e6 / t);
    };
    Run hidden{}, shown{};
    if (gui) {
        GuiSetPage(page);
        // Text-heavy rows on the page: 32 characters each, in columns down the screen.
        static char text[] = "0123456789 abcdefghij KLMNOPQRST";
        const int keep = g_guiPage;
        g_guiPage = g_guiPage ? g_guiPage : page;
        // The label table is shared with every panel: as many as still fit are added.
        int added = 0;
        while (added < labels && GuiAddLabel(static_cast<float>(added / 44 * 330),
                                             static_cast<float>(30 + added % 44 * 16), -1, -1, text, 1, 1))
            ++added;
        labels = added;
        g_guiPage = keep;
        // The labels are drawn with the main panel, on every page: its range grows to them (and
        // so also takes in the panels built after it, which makes this case heavier still).
        if (labels > 0) g_guiPanelRange[0].end = GuiCountsNow();
    }
    for (int i = 0; i < 20; ++i) frame();  // warm-up: textures loaded, caches full
    Times hiddenTimes, shownTimes;
    for (int i = 0; i < frames; ++i) {
        // With the GUI measured, hidden and shown frames alternate: a load on the machine
        // that changes during the run weighs on both alike.
        if (gui) {
            g_guiHidden = 1;
            timed(hiddenTimes);
            g_guiHidden = 0;
        }
        timed(shownTimes);
    }
    shown = shownTimes.Summary();
    // The GUI pass alone, over the last frame's picture.
    std::vector<double> passMs;
    for (int i = 0; gui && i < passes; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        GuiRender();
        passMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(passMs.begin(), passMs.end());
    if (gui) hidden = hiddenTimes.Summary();
    const int width = g_renderWidth, height = g_renderHeight;
    session.End();
    printf("demo \"%s\", %dx%d %s-bit, textures %s, %d frames\n", demo.c_str(), width, height,
           i32 ? "32" : "16", TextureResolution == 2 ? "High" : "not High", frames);
    printf("frame time: median %.3f ms (%.1f frames per second), mean %.3f ms, p90 %.3f ms\n", shown.median,
           1000.0 / shown.median, shown.mean, shown.p90);
    printf("device share of the frame: %.1f %%\n", 100.0 * shown.device);
    if (gui) {
        printf("GUI on page %d (%d labels added): hidden %.3f ms, shown %.3f ms, ratio %.2f (medians)\n", page, labels,
               hidden.median, shown.median, shown.median / hidden.median);
        if (!passMs.empty()) printf("GUI pass alone: median %.3f ms over %zu passes\n", passMs[passMs.size() / 2], passMs.size());
    }
    return 0;
}
