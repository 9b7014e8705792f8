// Parameter records: the one value type of every adjustable quantity (effect and pipe
// parameters, texture-source slots, the selector of a version head), and their evaluation.
// Everything runs on the render thread; the evaluation context below is global and callers
// that evaluate array elements or version heads set and restore it around the call.
#pragma once

#include <cstdint>

#include "render3d/container.h"
#include "runtime/types.h"

struct FileSlotBlock;
struct EffectInstance;

// Flag word bits.
enum : uint32_t {
    PARAM_RELATIVE = 2,  // base taken as zero and scale as one
    PARAM_FIXED = 4,     // no pipe list and no scale control in the automatic panels
    PARAM_CLAMP = 8,     // current value clamped to the range
};

// Ranges: 0 continuous 0..1, -1 continuous -1..1, n > 0 discrete 0..n; 7 marks a file list.
constexpr int PARAM_DIMS_MAX = 6;

// The in-memory record (native pointers; the show files serialise it field by field).
struct ParamRecord {
    int32_t sourcePipe;  // driving pipe index, -1 when unlinked
    int32_t range;
    uint32_t flags;
    int32_t dims;   // 1..6
    int32_t count;  // element count, above 1 = array parameter
    void* data;     // owned heap buffer (text of the text effects), or null
    float current[6];
    float base[6];  // for dims <= 3 words 3..5 hold a second default vector
    float scale;    // gain of a linked pipe's value
    FileSlotBlock* fileSlots;  // owned, file-list parameters only
};

// One loaded file of a file slot (render3d/container.h); a file is loaded when its root is
// set; what it owns is freed with the slot.
inline uint32_t Obj3dKeyCount(const Obj3dRecord& r) { return r.keyCount; }
inline uint32_t Obj3dValueCount(const Obj3dRecord& r) { return r.valueCount; }

constexpr int VERSION_MAX = 16;

// The version head: all of a file-list parameter's version block, and the start of an
// effect's VersionBlock.
struct FileVersionBlock {
    float mode;         // blend mode 0..7
    float interpolate;  // non-zero: cubic blending
    ParamRecord selector;  // base 0..2 position, base[3] selected version, scale = volume
    int32_t count;         // versions, at most 16
};

constexpr int FILE_SLOT_COUNT = 8;
constexpr int FILE_NAME_SIZE = 256;
extern const char* const FILE_EMPTY_MARK;  // "--empty--."

struct FileSlotBlock {
    char folder[FILE_NAME_SIZE];
    char fileNames[FILE_SLOT_COUNT][FILE_NAME_SIZE];
    uint32_t selectorFlag;
    uint32_t extensionSet;  // 0 " .c?d", 1 " .cb?", 2 " .ttf", 3 " .pal"
    uint32_t selectorRows;
    int32_t tagRow;  // -1 = read raw
    uint32_t tagCount;
    Obj3dRecord files[FILE_SLOT_COUNT];
    FileVersionBlock* versionHead;  // owned
};

// Evaluation context.
extern int32_t g_paramElement;    // array element being evaluated, 0 outside
extern int32_t g_paramOffsetMode;  // 1: read the source array at g_paramOffset + element
extern int32_t g_paramOffset;
extern float g_activityFloor;  // 1.0 outside the pipe evaluator

// The empty head of a new file-list parameter.
void FileVersionHeadInit(FileVersionBlock* head);
// A new file-slot block: every name is the folder followed by the empty mark.
void FileSlotBlockInit(FileSlotBlock* block, const char* folder, uint32_t selectorFlag, uint32_t extensionSet,
                       uint32_t selectorRows, int32_t tagRow, uint32_t tagCount);
// Frees the loaded buffer of every slot and clears the records.
void FileSlotBlockClearFiles(FileSlotBlock* block);
// Allocates a block with its version head (FALSE with MEMALLOC when either fails).
FileSlotBlock* FileSlotBlockAlloc();
// Frees a record with everything it owns (data buffer, file slots, version head, loaded files).
void ParamRecordFree(ParamRecord** record);
// Copies the values of src into dst; dst keeps its own data buffer and file-slot block.
void ParamCopyValues(ParamRecord* dst, const ParamRecord* src);

// Evaluates one record in place (null is ignored).
void ParamUpdate(ParamRecord* p);
// Advances phase parameter i of the instance by g_frameDt x the current value of parameter j.
void ParamAdvancePhase(EffectInstance* instance, int i, int j);
void ParamInit(ParamRecord* p, float value, int32_t range, int32_t dims, int32_t count, uint32_t flags, float scale);
// rand() x a / 32767: a value in [0, a].
float RandF(float a);

// The morph blend of a file parameter's selected slot once its selector is evaluated: set by
// the version players; null until then (the slot's keys are then left as loaded).
using ParamKeyBlendFn = void (*)(ParamRecord* p, int slot);
extern ParamKeyBlendFn g_paramKeyBlend;

// Loads the named file of slot k of a block again (the container loader); null until it is
// built, when copied slots stay empty.
using FileSlotLoadFn = BOOL (*)(FileSlotBlock* block, int k);
extern FileSlotLoadFn g_fileSlotLoad;
