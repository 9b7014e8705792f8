// The scene recorder of page "Jelen": records the fader values the mouse sets and plays them
// back when the scene time passes their stamps. Render thread only.
#pragma once

#include <cstdint>

#include "runtime/types.h"

enum : int { SCENE_OP_FADER = 1, SCENE_OP_BUTTON = 5, SCENE_OP_TAB = 6, SCENE_OP_LIST = 7, SCENE_OP_FILESEL = 76 };

struct SceneRecorderState {
    int recording, playing, paused;
    float length;          // of the last finished recording
    uint32_t startTick;
    char lengthText[16];   // "%0.3f"
    char timeText[8];      // the transport's time field
    char name[9];          // "jelenet"
    char description[129];  // "leiras"
    int saveButton, playButton;  // button indices
    int built;
};
extern SceneRecorderState g_sceneRec;
extern float g_sceneTime;

BOOL SceneRecordCb(uint32_t mode);  // 1 start, 0 stop, 2 pause
BOOL ScenePlayCb(uint32_t mode);    // 1 start, 0 stop, 2 pause toggle
BOOL SceneTimeSet(float time);
BOOL SceneSeekCb(uint32_t forward);
BOOL ScenePlayStep();
// The click dispatcher: the mouse set fader `fader` to value.
void SceneFaderSet(int fader, float value);
void SceneRecorderReset();  // tests and start-up
