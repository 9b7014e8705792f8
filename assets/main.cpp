// zentrova-assets DIR: writes a complete player folder into DIR, deterministically.
#include <cstdio>
#include <string>

#include "assets/asset_writer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: zentrova-assets PLAYER_DIR\n");
        return 2;
    }
    AssetWriter w(argv[1]);
    bool ok = AssetsWriteFolders(w) && AssetsWriteHelpPage(w);
    if (!ok) {
        fprintf(stderr, "zentrova-assets: %s\n", w.error().c_str());
        return 1;
    }
    return 0;
}
