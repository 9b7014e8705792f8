// The script page (page 5, "Forg"): the script as two lists side by side (commands and end
// times), buttons that append commands built from the loader-slot digits, the command field
// for commands that take numbers, the script and next-script browsers, and the transport.
// Every operation works on g_script (engine/script.h). PanelScript (gui/later_steps.h)
// builds (MODE_INIT) and draws (7) it. Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

constexpr int SCRIPT_FIELD_SIZE = 17;  // "MX " and 16 characters fill a script line

struct ScriptPanel {
    int scriptList, endList;    // list indices
    int field;                  // the command field's edit index
    int jumpEdit, nameEdit;     // edit indices
    int crossfader;             // the panel's crossfader bar (fader index)
    int scriptBrowser, nextBrowser;  // file selector indices
    int built;
    char fieldText[SCRIPT_FIELD_SIZE];
    char jumpText[9];
    char name[32];
    char timeText[20];
    char editCopy[20];  // the text of the line being edited
    int editLine;       // -1 none
};
extern ScriptPanel g_scriptPanel;

// List refresh: direction 0 after an insert (the selection moves onto the new line), 1 after a
// removal (it moves up), -1 keeps it.
void ScriptListRefresh(int direction);
BOOL ScriptInsertLine(const char* text, BOOL run);

// The panel's operations (button callbacks; the argument is the line where one is named).
BOOL ScriptAddLA(uint32_t line);
BOOL ScriptAddLP(uint32_t line);
BOOL ScriptAddLM(uint32_t);
BOOL ScriptAddLS(uint32_t);
BOOL ScriptAddWT(uint32_t);
BOOL ScriptAskMX(uint32_t);
BOOL ScriptAskDO(uint32_t);
BOOL ScriptAskAP(uint32_t);
BOOL ScriptAddMX(uint32_t);
BOOL ScriptAddDO(uint32_t);
BOOL ScriptAddAP(uint32_t);
BOOL ScriptEditLine(uint32_t);
BOOL ScriptEditLineDone(uint32_t);
BOOL ScriptRemoveLine(uint32_t);
BOOL ScriptSave(uint32_t);
BOOL ScriptLoad(uint32_t);
BOOL ScriptCreate(uint32_t);
BOOL ScriptSelectNext(uint32_t);
BOOL ScriptPlay(uint32_t);
BOOL ScriptStop(uint32_t);
BOOL ScriptRewind(uint32_t);
BOOL ScriptToggle(uint32_t which);  // 0 "II" play / pause, 1 "PP" hold
BOOL ScriptSync(uint32_t);
BOOL ScriptJump(uint32_t);

// Fills the interpreter's hooks with the panel's crossfader, slots, actions and lists.
void ScriptPanelHooksInstall();
