// The controller network's view of the pipe store: names, scope lists, the evaluation
// order, and the operations of the pipe editor, the array and system panels and the effect
// copier (create, paste, copy, delete, the hidden "!FADER!" pipe, the pipe-select lists).
// The editor's choices live in g_pipeEditor, which the pipe editor panel binds to.
// Frame thread only.
#pragma once

#include <cstdint>

#include "engine/pipe_store.h"
#include "runtime/types.h"

// Scope kinds of the pipe editor.
enum : int {
    PIPE_KIND_EFFECT = 1,  // single-effect editor: no scope list
    PIPE_KIND_GROUP = 2,
    PIPE_KIND_LINE = 3,
    PIPE_KIND_GLOBAL = 6,
};

constexpr uint32_t SCOPE_MIXLINE = 0x03000000u;
constexpr int PIPE_MIXLINE_LIST = 3;
constexpr int PIPE_COUNT_ROWS = 9;  // 1, 2, 4, .. 256 elements

struct PipeEditorState {
    int32_t type;       // the type chosen in the type list (PIPE_TYPE_CLIPBOARD pastes)
    int32_t dims;       // the dims chosen in the dims list: 1, 2, 3 or 6
    int32_t countRow;   // the row chosen in the count list: 2^row elements
    int32_t scopeKind;  // PIPE_KIND_*
    int32_t hasPipes;   // the editor shows the editor rather than the chooser
    void (*listRefill)();  // the pipe instance list; may be null
    void (*panelShow)();   // the pipe panel; may be null
};
extern PipeEditorState g_pipeEditor;

// Old index -> new index for copies that renumber their links (identity outside a copy).
extern int32_t g_pipeRenumber[PIPE_TABLE_SIZE];
void PipeRenumberReset();

// The pipe being recorded into by "~ACTION" recording, or null.
extern PipeInstance* g_actionRecordPipe;
// The master panel's crossfader fader drives this value ("!FADER!"'s "Value1" base).
extern float* g_masterFaderMirror;

// The type's name and instance counter into g_newPipeName; a long name is shortened so
// that the number always fits in the 16 bytes.
void PipeMakeName(int type);
// The packed code whose bits 24..28 are a kind's scope list, or -1 (single-effect editor).
int32_t PipeScopeFromKind(int kind);
// The scope list of a kind, or -1.
int PipeScopeListOfKind(int kind);

// Mode 0: a pipe of g_pipeEditor's type, dims and count; mode -1: the type g_pipeCreateType
// with dims and count staged in g_newPipeDims/Count. Inserted after the current position.
// 1 on success, 0 when refused.
extern int32_t g_pipeCreateType;
int PipeCreate(int mode);
int PipeCreateOrPaste();
int PipeDelete();
// Copies src into the initialised pipe dst of the same type; links renumbered through
// g_pipeRenumber unless keepLinks.
int PipeCopy(int src, int dst, bool keepLinks);
// A renumbered copy of src owned by scope, appended to the order; its index in *outIndex.
int PipeInstantiate(int src, uint32_t scope, int* outIndex = nullptr);
int PipeAddMasterFader();

// A pipe-select list: "Manual" (-1), then sections of the pipes an owner can see.
constexpr int PIPE_LIST_ROWS = 1 + 4 + 4 * PIPE_TABLE_SIZE;
struct PipeSelectList {
    int32_t count;
    char text[PIPE_LIST_ROWS][PIPE_NAME_SIZE];
    int32_t value[PIPE_LIST_ROWS];  // pipe index, -1 "Manual", 0 for a header
    bool header[PIPE_LIST_ROWS];    // a section's header row
    int32_t selected;               // row of the parameter's pipe, -1 none
    int32_t scrollTo;               // row the list scrolls to, -1 unscrolled
};
extern PipeSelectList g_pipeSelectList;  // the parameter panels' list
extern PipeSelectList g_pipeEditorList;  // the pipe editor's own list
extern uint32_t g_paramPanelOwner;       // owner word of the edited effect
extern uint32_t g_pipePanelOwner;        // owner word of the pipe panel (0x10000000 on the global page)
// Fills a list (null: g_pipeSelectList) for a parameter whose pipe index is *pipe; a pipe
// the owner cannot see unlinks the parameter (*pipe := -1).
void PipeListFill(int32_t* pipe, PipeSelectList* list);
void PipeListFillForPanel(int32_t* pipe);
