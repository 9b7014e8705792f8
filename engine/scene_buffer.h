// The scene buffer: the words of one recorded scene of GUI events, kept in memory only.
// Layout: three header words (page, dimension selection, current pipe), then events (time,
// page, opcode, arguments), then the terminator SCENE_END and the length in seconds.
// Events go in whole or not at all, and room for the terminator is always kept, so a full
// buffer still ends in a finished recording. Render thread only.
#pragma once

#include "runtime/types.h"

constexpr int SCENE_WORDS = 65534;
constexpr int SCENE_HEADER_WORDS = 3;
constexpr int SCENE_TERMINATOR_WORDS = 2;
constexpr float SCENE_END = -2.0f;

struct SceneBuffer {
    float words[SCENE_WORDS];
    int cursor;       // next word to write or read
    int recordedEnd;  // where the last finished recording stopped (0: none)
};
extern SceneBuffer g_scene;

void SceneBufferReset();  // empty, no finished recording
// Appends one word when it fits; FALSE (dropped) otherwise.
BOOL ScenePush(float word);
// Appends count words, all or none, keeping room for the terminator; FALSE when they do not fit.
BOOL ScenePushEvent(const float* words, int count);
// Writes the terminator and the length (the room is always there).
void ScenePushEnd(float length);
// Reads the word at the cursor and advances; FALSE once the cursor is at the end.
BOOL ScenePop(float* word);
// Steps back count words, never into the header.
void SceneStepBack(int count);
