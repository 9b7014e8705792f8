// The generated script: it plays the generated lines of Lines\Zentrova (00.lin, 01.lin and
// 02.lin), crossfading from one to the next, and starts over. Written by the module's own
// script writer.
#include <cstdio>
#include <string>

#include "assets/asset_writer.h"
#include "engine/script.h"
#include "runtime/files.h"

bool AssetsWriteScript(AssetWriter& w) {
    // "LP" loads the line the crossfader is away from; each crossfade is given a moment to
    // settle before the hidden line is loaded again.
    static const char* const kLines[] = {
        "LA 00", "LP 01", "DO 2", "MX 0,1,3", "DO 0.2",  // LINE 1 -> LINE 2
        "LP 02", "DO 2",  "MX 0,1,3", "DO 0.2",          // LINE 2 -> LINE 1
        "LP 00", "DO 2",  "MX 0,1,3", "DO 0.2",          // LINE 1 -> LINE 2
        "DO 1",  "LS",    "DO 0.1",                      // and again from the top
    };
    static ScriptRecord script;
    ScriptClear(&script);
    for (const char* line : kLines) {
        ScriptInsert(&script, line, 0);
        script.selection = script.count - 1;
    }
    // The next script is this one: stored as its folder and name, found beside the lines.
    StrCopy(script.next, "Lines\\Zentrova\\zentrova.scr", sizeof script.next);
    if (!w.Folder("Lines/Zentrova")) return false;
    const std::string path = w.root() + "/Lines/Zentrova/zentrova.scr";
    if (ScriptFileWrite(&script, path.c_str()) != TRUE) {
        fprintf(stderr, "zentrova-assets: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}
