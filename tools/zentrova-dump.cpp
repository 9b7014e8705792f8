// Prints the registered effect and pipe types with their parameters, outputs and option
// texts, so that the tables can be read against their descriptions.
//   zentrova-dump --effects | --pipes
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/effect_types.h"
#include "engine/pipe_types.h"
#include "engine/wingui.h"
#include "platform/win32/codepage.h"

namespace {

// Converts from code page 1250 to UTF-8, with null read as empty. A tab is printed as a visible
// \t.
std::string Text(const char* s) {
    std::string u = Cp1250ToUtf8(s ? s : "");
    std::string out;
    for (char c : u) out += c == '\t' ? std::string("\\t") : std::string(1, c);
    return out;
}

// Strips the trailing spaces before the conversion. Unlike Text, it needs a non-null s.
std::string Trimmed(const char* s) {
    std::string t = s;
    while (!t.empty() && t.back() == ' ') t.pop_back();
    return Text(t.c_str());
}

// Writes into the caller's buffer and returns it, so the call can stand directly among printf
// arguments. -1 and 0 are special ranges; any other value is the upper end, so 3 gives "0..3".
const char* RangeText(int range, char* buf, size_t n) {
    if (range == -1)
        snprintf(buf, n, "-1..1");
    else if (range == 0)
        snprintf(buf, n, "0..1");
    else
        snprintf(buf, n, "0..%d", range);
    return buf;
}

void Values(const float* v, int n) {
    printf("(");
    for (int i = 0; i < n; i++) printf("%s%g", i ? ", " : "", v[i]);
    printf(")");
}

// The range is the highest choice, not the count: range 3 prints four texts, 0 to 3. Ranges 0 and
// -1 have no numbered choices and print nothing.
void Options(int list, int range) {
    if (list < 0 || range < 1) return;
    printf("      list %d:", list);
    for (int v = 0; v <= range; v++) printf(" %d \"%s\"", v, Trimmed(OptionListText(list, v)).c_str());
    printf("\n");
}

void DumpEffects() {
    for (int t = 0; t < g_effectTypeCount; t++) {
        const EffectType& e = g_effectTypes[t];
        // The menu table can be shorter than the type table; types past its end show -1. A missing
        // render function is checked before the stub test, so a type gets one remark at most.
        printf("%2d \"%s\"  in %u out %u aux %u  masks %03X %03X %03X  state %d  values %d  rows %d  menu %d%s\n", t,
               Text(e.name).c_str(), e.inputCount, e.outputCount, e.auxCount, e.inputMask[0], e.outputMask,
               e.auxMask[0], e.stateWords, e.valueCount, e.panel.rowCount, t < EFFECT_MENU_POS_SIZE ? g_effectMenuPos[t] : -1,
               !e.renderFn ? "  (no render function)" : EffectTypeIsStub(t) ? "  (render: not yet built)" : "");
        for (int i = 0; i < e.paramCount; i++) {
            const ParamRecord* p = e.params[i];
            // 16 bytes are enough for any int: "0..-2147483648" takes 14 characters and the
            // terminator.
            char r[16];
            printf("    %2d slot %2d \"%s\"", i, g_effectSlotMap[t][i], Text(e.paramNames[i]).c_str());
            if (p->fileSlots) {
                printf(" file list: folder \"%s\" ext %u rows %u tag %d+%u\n", Text(p->fileSlots->folder).c_str(),
                       p->fileSlots->extensionSet, p->fileSlots->selectorRows, p->fileSlots->tagRow,
                       p->fileSlots->tagCount);
                // A file list is described by its folder and rows, so the range, base values and
                // options are skipped.
                continue;
            }
            printf(" range %s dims %d flags %u base ", RangeText(p->range, r, sizeof r), p->dims, p->flags);
            // Three values are printed even for one or two dimensions. The upper three follow as
            // "second" only if one of them is not zero: base 1, 0, 0, 0.5, 0, 0 with three
            // dimensions prints (1, 0, 0) second (0.5, 0, 0).
            Values(p->base, p->dims == 6 ? 6 : 3);
            if (p->dims < 6 && (p->base[3] || p->base[4] || p->base[5])) {
                printf(" second ");
                Values(p->base + 3, 3);
            }
            printf(" scale %g\n", p->scale);
            Options(e.optionList[i], p->range);
        }
    }
}

void DumpPipes() {
    for (int t = 0; t < g_pipeTypeCount; t++) {
        const PipeType& e = g_pipeTypes[t];
        printf("%2d \"%s\"  dims", t, Text(e.name).c_str());
        // Bit b of the mask stands for dims[b], so a mask of 9 (bits 0 and 3) prints 1D 6D.
        const int dims[4] = {1, 2, 3, 6};
        for (int b = 0; b < 4; b++)
            if (e.dimMask & (1u << b)) printf(" %dD", dims[b]);
        printf("  menu %d  panel rows %d/%d/%d/%d\n", g_pipeMenuPos[t], e.panels[1].rowCount, e.panels[2].rowCount,
               e.panels[3].rowCount, e.panels[4].rowCount);
        for (int i = 0; i < e.paramCount; i++) {
            const ParamRecord* p = e.params[i];
            char r[16];
            printf("    %2d slot %2d \"%s\"", i, g_pipeSlotMap[t][i], Text(e.paramNames[i]).c_str());
            if (p->fileSlots) {
                printf(" file list: folder \"%s\" ext %u rows %u tag %d+%u\n", Text(p->fileSlots->folder).c_str(),
                       p->fileSlots->extensionSet, p->fileSlots->selectorRows, p->fileSlots->tagRow,
                       p->fileSlots->tagCount);
                continue;
            }
            // The strings made by to_string live until the end of the whole printf statement, so
            // their c_str pointers stay valid during the call. A dims of 0 is shown as "pipe".
            printf(" range %s dims %s count %s default %g flags %s\n", RangeText(p->range, r, sizeof r),
                   p->dims == 0 ? "pipe" : std::to_string(p->dims).c_str(), p->count == 1 ? "per element" : "one",
                   p->base[0],
                   p->flags == PIPE_FLAGS_AUTO ? "auto" : p->flags == PARAM_FIXED ? "setting" : std::to_string(p->flags).c_str());
            Options(e.optionList[i], p->range);
        }
        for (int o = 0; o < e.outputCount; o++) {
            const ParamRecord* p = e.outputs[o];
            char r[16];
            // Outputs follow the parameters in the slot map: with 4 parameters, OUT1 reads entry
            // 5.
            printf("    OUT%d slot %2d range %s dims %s %s\n", o, g_pipeSlotMap[t][e.paramCount + o],
                   RangeText(p->range, r, sizeof r), p->dims == 0 ? "pipe" : std::to_string(p->dims).c_str(),
                   p->count == 1 ? "per element" : "one");
        }
    }
}

}  // namespace

// Both options may be given, and effects then come first. An unknown argument ends the run before
// anything is registered. Exit codes are 2 for wrong usage and 1 for a failed registration.
int main(int argc, char** argv) {
    bool effects = false, pipes = false;
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "--effects"))
            effects = true;
        else if (!strcmp(argv[i], "--pipes"))
            pipes = true;
        else {
            fprintf(stderr, "usage: zentrova-dump --effects | --pipes\n");
            return 2;
        }
    }
    if (!effects && !pipes) {
        fprintf(stderr, "usage: zentrova-dump --effects | --pipes\n");
        return 2;
    }
    // Has to come before the dumps, which read the type tables it registers. The matching shutdown
    // runs only after a successful start.
    if (WinGui(MODE_INIT) != TRUE) {
        fprintf(stderr, "zentrova-dump: registration failed\n");
        return 1;
    }
    if (effects) DumpEffects();
    if (pipes) DumpPipes();
    WinGui(MODE_SHUTDOWN);
    return 0;
}
