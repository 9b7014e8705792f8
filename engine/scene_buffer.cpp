/*
 * Keeps one recorded scene in a flat array with a single cursor shared by writing and reading, so
 * the cursor must be moved back before a recording can be read.
 */
#include "engine/scene_buffer.h"

SceneBuffer g_scene = {{}, 0, 0};

void SceneBufferReset() {
    g_scene.cursor = 0;
    g_scene.recordedEnd = 0;
}

BOOL ScenePush(float word) {
    if (g_scene.cursor < 0 || g_scene.cursor >= SCENE_WORDS) return FALSE;
    g_scene.words[g_scene.cursor++] = word;
    return TRUE;
}

BOOL ScenePushEvent(const float* words, int count) {
    if (!words || count <= 0 || g_scene.cursor < 0) return FALSE;
    // A two-word event still fits at cursor 65530, a three-word one does not.
    if (g_scene.cursor + count > SCENE_WORDS - SCENE_TERMINATOR_WORDS) return FALSE;
    for (int i = 0; i < count; ++i) g_scene.words[g_scene.cursor++] = words[i];
    return TRUE;
}

void ScenePushEnd(float length) {
    // ScenePush may fill the last words, which the terminator then overwrites.
    if (g_scene.cursor > SCENE_WORDS - SCENE_TERMINATOR_WORDS) g_scene.cursor = SCENE_WORDS - SCENE_TERMINATOR_WORDS;
    g_scene.words[g_scene.cursor++] = SCENE_END;
    g_scene.words[g_scene.cursor++] = length;
}

BOOL ScenePop(float* word) {
    if (!word || g_scene.cursor < 0 || g_scene.cursor >= SCENE_WORDS) return FALSE;
    *word = g_scene.words[g_scene.cursor++];
    return TRUE;
}

void SceneStepBack(int count) {
    g_scene.cursor -= count;
    if (g_scene.cursor < SCENE_HEADER_WORDS) g_scene.cursor = SCENE_HEADER_WORDS;
}
