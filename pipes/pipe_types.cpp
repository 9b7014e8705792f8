// The 34 pipe types in registration order: their parameters, outputs and menu order.
// "Tau\t" and "tengely\t" end in a tab, which is part of the stored name.
#include <initializer_list>
#include <string>

#include "engine/pipe_store.h"
#include "engine/pipe_types.h"
#include "pipes/pipes_frame.h"
#include "platform/diag/trace.h"

namespace {

enum : uint32_t { A = PIPE_FLAGS_AUTO, N = 0, S = PARAM_FIXED };
constexpr int P = PIPE_DIMS_FOLLOW;
constexpr int E = PIPE_PER_ELEMENT;
// These two share the range field with the discrete settings, whose upper limit n is positive, so
// the sign and zero are enough to tell them apart.
constexpr int C11 = -1, C01 = 0;  // continuous -1..1 and 0..1

// One parameter of a type. Its place in the row sets when it is registered, while slot is given
// separately: "Replaymode" of "Curve" is sixth in its row but has slot 8.
struct PipeParamDesc {
    const char* name;
    int slot;
    int range;  // C11, C01 or n (discrete 0..n)
    int dims;   // P or 1, 2, 3, 6
    int count;  // E or 0
    float def;
    uint32_t flags;
    // The option list handed over through g_pendingOptionList; -1 for a parameter without one.
    int list = -1;
};

struct PipeOutputDesc {
    int slot, range, dims, count;
};

// One row of the table. The initializer_list members only refer to their arrays, which last as
// long as TYPES because the rows are brace-initialised in place. A list assigned from a temporary
// later on would be left dangling.
struct PipeTypeDesc {
    const char* name;
    uint32_t mask;
    std::initializer_list<PipeParamDesc> params;
    std::initializer_list<PipeOutputDesc> outputs = {};
    // Sends the row's first parameter through PipeTypeAddFileParam instead of PipeTypeAddParam.
    bool curveFile = false;  // parameter 0 is the "CurveLoad" file list
};

constexpr uint32_t ALL = PIPE_DIM_ALL, D123 = PIPE_DIM1 | PIPE_DIM2 | PIPE_DIM3, D6 = PIPE_DIM6;

// A row's position is its type index, which the menu order below and PipeAddMasterFader's literal
// 2 depend on, so rows cannot be moved freely. As an example, "Freq" of "Sinus" reads: slot 2,
// range 0..1, dims following the pipe, one value rather than one per element, default 0, no flags.
// The 0..6 exponent settings that default to 3 stand for a factor of 1, since PipeF2(3) and
// PipeF10(3) are both exp(0).
const PipeTypeDesc TYPES[] = {
    {"Sinus", ALL,
     {{"Phase", 0, C01, P, E, 0, A}, {"Phase2", 1, C01, P, 0, 0, S}, {"Freq", 2, C01, P, 0, 0, N},
      {"Ampl", 3, C01, P, E, 1, N}, {"Kozosfreq", 4, 1, 1, 0, 0, S}, {"freqexp10", 5, 6, 1, 0, 3, S},
      {"Amplexp10", 6, 6, 1, 0, 3, S}}},
    {"RC/CR-filter", D123,
     {{"Bemenet", 0, C11, P, E, 0, N}, {"Tau\t", 1, C01, 1, 0, 0, A}, {"Ki:poz/neg", 2, 1, 1, 0, 0, S},
      {"Ki:2factor", 3, 6, 1, 0, 3, S}, {"Ki:RC/CR", 4, 1, 1, 0, 0, S}},
     {{5, C11, P, E}}},
    {"Sum", ALL,
     {{"Value1", 0, C11, P, E, 0, N}, {"poz/neg1", 1, 1, 1, 0, 0, A}, {"Value2", 2, C11, P, E, 0, N},
      {"poz/neg2", 3, 1, 1, 0, 0, A}, {"Value3+-", 4, C11, P, E, 0, N}, {"poz/neg3", 5, 1, 1, 0, 0, A},
      {"Ki:2factor", 6, 6, 1, 0, 3, S}, {"Ki:10factor", 7, 6, 1, 0, 3, S}}},
    {"Fader", ALL, {{"Value1", 0, C11, P, E, 0, N}, {"Value2", 1, C11, P, E, 0, N}, {"fade", 2, C01, 1, 0, 0, A}}},
    {"Switch", ALL,
     {{"Value1", 0, C11, P, E, 0, N}, {"Value2", 1, C11, P, E, 0, N}, {"Value3", 2, C11, P, E, 0, N},
      {"Value4", 3, C11, P, E, 0, N}, {"switch", 4, 3, 1, 0, 0, A}}},
    {"Product", ALL,
     {{"Value1", 0, C11, P, E, 1, N}, {"Value2", 1, C11, P, E, 1, N}, {"Value3", 2, C11, P, E, 1, N},
      {"Value4", 3, C11, P, E, 1, N}, {"Factor2", 4, 6, 1, 0, 3, S}, {"Factor10", 5, 6, 1, 0, 3, S}}},
    {"Curve", ALL,
     {{"CurveLoad", 0, 0, 1, 0, 0, S}, {"play poz", 1, C11, 1, 0, 0, S}, {"Idoszorzo", 2, C11, 1, 0, 1, A},
      {"Idofactor2", 3, 6, 1, 0, 3, S}, {"Ido:Edit/1", 4, 1, 1, 0, 0, S}, {"Replaymode", 8, 1, 1, 0, 0, A, 115},
      {"Fazis", 5, C01, 1, E, 0, A}, {"Scale", 10, C01, 1, 0, 1, A}, {"Factor2", 6, 6, 1, 0, 3, S},
      {"Factor10", 7, 6, 1, 0, 3, S}},
     {{9, C01, P, 0}},
     true},
    {"Adder", ALL,
     {{"Valtozas", 0, C11, P, 0, 0, N}, {"Valt.szorzo", 1, C01, P, 0, 1, N}, {"Replaymode", 2, 3, 1, 0, 1, A, 114},
      {"Tomb kezdet", 3, C11, P, 0, 0, N}, {"Factor2", 4, 6, 1, 0, 3, S}, {"Factor10", 5, 6, 1, 0, 3, S}}},
    {"ArrayConn.", ALL,
     {{"in 1", 0, C11, P, E, 0, N}, {"in 2", 1, C11, P, E, 0, N}, {"in 3", 2, C11, P, E, 0, N},
      {"in 4", 3, C11, P, E, 0, N}}},
    {"DimConnect", PIPE_DIM2 | PIPE_DIM3 | PIPE_DIM6,
     {{"1D a", 0, C11, 1, E, 0, A}, {"1D b", 1, C11, 1, E, 0, A}, {"1D c", 2, C11, 1, E, 0, A},
      {"2/3D a", 3, C11, 3, E, 0, A}, {"2/3D b", 4, C11, 3, E, 0, A}, {"Factor2", 5, 6, 1, 0, 3, S}}},
    {"DimSplit", ALL,
     {{"Bemenet", 0, C11, 1, E, 0, A}, {"Dim valaszto", 1, 5, 1, E, 0, A}, {"Same/Step", 2, 1, 1, 0, 0, S},
      {"Factor2", 3, 6, 1, 0, 3, S}}},
    {"Matrixsum", D6,
     {{"Alap 6d", 0, C11, 6, 0, 0, A}, {"Rel 6d", 1, C11, 6, E, 0, A}, {"Factor2", 2, 6, 1, 0, 3, S},
      {"Factor10", 3, 6, 1, 0, 3, S}},
     {{4, C11, 6, 0}}},
    {"Rotate", D6,
     {{"poz 3d", 0, C11, 3, 0, 0, A}, {"Factor10", 1, 6, 1, 0, 3, S}, {"tengely\t", 2, C11, 3, E, 0, A},
      {"alfa", 3, C11, 1, E, 0, A}, {"Sebesseg", 4, C11, 1, 0, 0, A}, {"Factor10", 5, 6, 1, 0, 3, S}},
     {{6, C11, 3, E}}},
    {"FOLLOW 3D", D6, {{"Alap 3d", 0, C11, 3, 0, 0, A}, {"Rel 3d", 1, C11, 3, E, 0, A}}},
    {"ObjectSpace", D6,
     {{"Obj.Select", 0, 7, 1, 0, 0, A}, {"UW-Z poz", 1, C11, 3, 0, 0, A}, {"Side", 5, 1, 1, 0, 0, A},
      {"Rel 6d", 2, C11, 6, E, 0, A}},
     {{3, C11, 3, 0}, {4, C11, 2, E}}},
    {"WAVESPOOL", D123,
     {{"Kad Valaszto", 0, 1, 1, 0, 0, A}, {"Ki.koord.X", 1, C01, 2, E, 0, A}, {"Ki.koord.Y", 2, C01, 2, E, 0, A},
      {"Ki.koord.Z", 3, C01, 2, E, 0, A}}},
    {"Delayline", ALL, {{"Bemenet", 0, C11, P, 0, 0, A}, {"Idoszorzo", 1, C11, 1, 0, 0, S}},
     {{2, C01, 2, 0}, {3, C01, P, 0}}},
    {"ArrayRead", ALL,
     {{"WaveTable", 0, C11, P, E, 0, N}, {"Olvasas", 1, C01, 1, E, 0, A}, {"poz tolas", 2, C11, 1, E, 0, A},
      {"interpol", 3, 2, 1, 0, 2, S}}},
    {"Eroter", PIPE_DIM3,
     {{"0DForceTyp", 0, 3, 1, 0, 0, A}, {"PointsPoz", 1, C11, 3, E, 0, A}, {"PointsQ", 2, C11, 1, E, 0, A},
      {"1dForceTyp", 3, 2, 1, 0, 0, A}, {"LinesPoz", 4, C11, 3, E, 0, A}, {"LinesDir", 5, C11, 3, E, 0, A},
      {"LinesQ", 6, C11, 1, E, 0, A}, {"2dForceTyp", 7, 1, 1, 0, 0, A}, {"PlanesPoz", 8, C11, 3, E, 0, A},
      {"PlanesQ", 9, C11, 1, E, 0, A}, {"InputP", 10, C11, 3, E, 0, A}}},
    {"Mozgas", D6,
     {{"Drag Co/Li/Sq", 0, C01, 3, 0, 0, A}, {"Mass(exp100)", 1, C11, 1, E, 0, A}, {"Ext.Force", 2, C11, 3, E, 0, A},
      {"vehicleSel.", 3, 3, 1, 0, 0, A}, {"Controlls", 7, C11, 6, 0, 0, A}, {"reset", 4, 1, 1, 0, 0, A}},
     {{5, C11, P, E}, {6, C11, 6, 0}}},
    {"Ritmfrek", ALL,
     {{"2faktor", 0, 6, 1, 0, 0, A}, {"3faktor", 1, 2, 1, 0, 0, A}, {"csillapitas", 2, 1, 1, 0, 0, A}}},
    {"Ritmfazis", ALL, {{"2faktor", 0, 6, 1, 0, 2, A}, {"3faktor", 1, 2, 1, 0, 1, A}}},
    {"BeatOption", ALL,
     {{"2faktor", 0, 4, 1, 0, 2, A}, {"3faktor", 1, 2, 1, 0, 1, A}, {"Phase Adjust", 2, C01, 1, 0, 0, A}}},
    {"SOUND WAVE", ALL,
     {{"normaljon-e", 0, 1, 1, 0, 0, A}, {"norm ido", 1, C01, 1, 0, 0, A}, {"volume", 2, C01, 1, 0, 0.2f, A}},
     {{3, C01, P, 0}}},
    {"volume", ALL,
     {{"Csillapitas", 0, C01, 1, 0, 0, A}, {"normaljon-e", 1, 1, 1, 0, 0, A}, {"norm ido", 2, C01, 1, 0, 0, A}},
     {{3, C01, P, 0}}},
    {"narrow band", ALL,
     {{"Csillapitas", 0, C01, 1, 0, 0, A}, {"normaljon-e", 1, 1, 1, 0, 0, A}, {"norm ido", 2, C01, 1, 0, 0, A}},
     {{3, C01, P, 0}}},
    {"wide band", ALL,
     {{"Csillapitas", 0, C01, 1, 0, 0, A}, {"normaljon-e", 1, 1, 1, 0, 1, A}, {"norm ido", 2, C01, 1, 0, 0, A},
      {"DC kiszurese", 3, 1, 1, 0, 1, A}, {"Erosseg", 4, C01, 3, 0, 0.5f, A}},
     {{5, C01, P, 0}, {6, C01, P, 0}}},
    {"HW input", ALL,
     {{"CHANNEL", 0, 10, 1, E, 0, S, 180}, {"Parameter", 1, C11, 3, E, 0, N}, {"Factor2", 2, 6, 1, 0, 3, S}}},
    {"~ACTION", PIPE_DIM1,
     {{"Selektor", 0, 3, 1, 0, 0, S}, {"Play", 1, 1, 1, 0, 0, N}, {"ReplayMod", 2, 1, 1, 0, 0, A},
      {"PlaySeb", 3, C11, 1, 0, 0, A}},
     {{2, C01, 6, 0}}},
    {"Timer", PIPE_DIM1,
     {{"Start", 0, 1, 1, 0, 0, N}, {"Reset", 1, 1, 1, 0, 1, A}, {"On(sec)", 2, C01, 1, 0, 0, A},
      {"Off(sec)", 3, C01, 1, 0, 0, A}, {"replay mod", 5, 1, 1, 0, 0, A}},
     {{4, C01, 2, 0}}},
    {"Function", ALL,
     {{"Arg1", 0, C11, P, E, 0, N}, {"Arg2", 1, C11, P, E, 0, N}, {"Function", 3, 20, 1, E, 0, S, 140},
      {"Factor2", 4, 6, 1, 0, 3, S}, {"Factor10", 5, 6, 1, 0, 3, S}}},
    {"STEP", PIPE_DIM1, {{"Step", 0, 2, 1, 0, 0, A}}},
    {"2fader", PIPE_DIM1, {{"Pip2Fader", 0, C11, 1, 0, 0, A}, {"Activate", 0, C01, 1, 0, 0, A}}},
    {"CLIPBOARD", ALL, {}},
};
// Catches a missing or an extra row, but not two rows that have changed places.
static_assert(sizeof TYPES / sizeof TYPES[0] == PIPE_TYPE_MAX, "one row per type, in index order");

// Each type says so on its first evaluation.
bool g_evalAnnounced[PIPE_TYPE_MAX];

}  // namespace

// Stand-in for an evaluation that is not built: the outputs are left as they are.
int PipeEvalNotBuilt(PipeInstance* pipe) {
    // The type indexes both TYPES and g_evalAnnounced below, so a null pipe or a type outside
    // 0..PIPE_TYPE_MAX - 1 leaves here with FALSE.
    if (!pipe || pipe->type < 0 || pipe->type >= PIPE_TYPE_MAX) return FALSE;
    // One flag per type, not per pipe: ten pipes of one type evaluated every frame still give a
    // single trace entry.
    if (!g_evalAnnounced[pipe->type]) {
        g_evalAnnounced[pipe->type] = true;
        std::string name = std::string("pipe ") + TYPES[pipe->type].name;
        for (char& c : name)
            if (c == '\t') c = ' ';
        TraceNotBuilt(name.c_str());
    }
    // Reports success although nothing was computed, so the return value does not tell a caller
    // that the outputs are unchanged.
    return TRUE;
}

namespace {

// Menu position -> type: 0..21, then 24, 25, 26, 22, 23, two empty rows, then 27..32.
void MenuOrderBuild() {
    // Every row starts empty, and rows 27 and 28 stay at -1 because none of the loops below writes
    // them.
    for (int& t : g_pipeMenuOrder) t = -1;
    for (int p = 0; p <= 21; p++) g_pipeMenuOrder[p] = p;
    const int middle[5] = {24, 25, 26, 22, 23};
    // Fills rows 22..26, so type 24 stands at row 22 and type 22 at row 25.
    for (int i = 0; i < 5; i++) g_pipeMenuOrder[22 + i] = middle[i];
    // Types 27..32 land on rows 29..34, so the menu array needs at least 35 entries. Type 33,
    // "CLIPBOARD", gets no row and keeps -1 in g_pipeMenuPos.
    for (int i = 0; i < 6; i++) g_pipeMenuOrder[29 + i] = 27 + i;
    for (int& p : g_pipeMenuPos) p = -1;
    // Builds the inverse map, type to row. Empty rows are passed over, as their -1 would index in
    // front of the array.
    for (int p = 0; p < PIPE_MENU_SIZE; p++)
        if (g_pipeMenuOrder[p] >= 0) g_pipeMenuPos[g_pipeMenuOrder[p]] = p;
}

}  // namespace

// Runs through TYPES once, registering each type, then its parameters, then its outputs, and
// closing it last. It returns FALSE if types are already registered or as soon as one step fails,
// and a failure does not undo the types registered before it.
BOOL PipeTypesRegister() {
    if (g_pipeTypeCount != 0) return FALSE;
    MenuOrderBuild();
    for (int t = 0; t < PIPE_TYPE_MAX; t++) {
        const PipeTypeDesc& s = TYPES[t];
        if (PipeTypeRegister(s.mask, t, s.name) != TRUE) return FALSE;
        g_pipeTypes[t].evaluate = PipeEvalNotBuilt;
        // Leaves the whole loop, not just this type, which works because the clipboard is the last
        // row. A row added after it would not be registered.
        if (t == PIPE_TYPE_CLIPBOARD) break;  // no parameters, not closed
        bool first = true;
        for (const PipeParamDesc& p : s.params) {
            BOOL ok;
            if (first && s.curveFile) {
                // Only the name and slot of the row are used for the file list; its range, dims,
                // count, default and flags are not read.
                ok = PipeTypeAddFileParam(p.name, p.slot, 10, "\\Zentrova\\Datas\\", 1, 0, 0, 0, 4);
                // The flags are therefore set on the type's record directly, which relies on the
                // file parameter having slot 0.
                if (ok) g_pipeTypes[t].params[0]->flags = PARAM_FIXED;
            } else {
                // Set before each call, also when it is -1. Otherwise list 115 of "Replaymode" in
                // "Curve" could still be pending when "Fazis" is added after it.
                g_pendingOptionList = p.list;
                ok = PipeTypeAddParam(p.name, p.slot, p.range, p.dims, p.count, p.def, p.flags);
            }
            if (ok != TRUE) return FALSE;
            first = false;
        }
        for (const PipeOutputDesc& o : s.outputs)
            if (PipeTypeAddOutput(o.slot, o.range, o.dims, o.count) != TRUE) return FALSE;
        // Closing comes after the last parameter and output of the type have been added.
        if (PipeTypeClose() != TRUE) return FALSE;
    }
    return TRUE;
}
