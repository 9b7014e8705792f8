// zentrova-assets DIR: writes a complete player folder into DIR, deterministically.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "assets/asset_writer.h"

// Exit status: 0 when every step succeeded, 1 when one failed, 2 for a wrong argument count.
int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: zentrova-assets PLAYER_DIR  (fonts from ZENTROVA_FONT_DIR or " ZENTROVA_FONT_DIR ")\n");
        return 2;
    }
    AssetWriter w(argv[1]);
    const char* fonts = getenv("ZENTROVA_FONT_DIR");
    // An empty variable counts as unset; both fall back to the path compiled in.
    const std::string fontDir = fonts && *fonts ? fonts : ZENTROVA_FONT_DIR;
    // The && chain stops at the first failing step; files already written stay in place.
    bool ok = AssetsWriteFolders(w) && AssetsWriteHelpPage(w) && AssetsWritePalettes(w) &&
              AssetsWritePictures(w, fontDir) && AssetsWriteAmberSkin(w) &&
              AssetsWriteCharset(w) && AssetsWriteScript(w) &&
              AssetsWriteClip(w) && AssetsWriteObjects(w) && AssetsWriteSceneFiles(w);
    if (!ok) {
        fprintf(stderr, "zentrova-assets: %s\n", w.error().c_str());
        return 1;
    }
    return 0;
}
