// The folder tree of the player folder and its help page.
#include "assets/asset_writer.h"

// Runs before the other steps because AssetsWriteClip opens its scratch file in DATAS directly,
// without File's folder creation. Stops at the first folder that fails, whose message is then in
// w.error().
bool AssetsWriteFolders(AssetWriter& w) {
    // Folder makes the parents too, so "Lines/Zentrova" also yields Lines, and the root itself
    // comes with the first entry.
    for (const char* f : {"PROG", "PROG/Pal", "PROG/obj", "DATAS", "SHOTS", "Lines/Zentrova", "Info"})
        if (!w.Folder(f)) return false;
    return true;
}

// The text repeats file names and sizes set elsewhere, such as K_charset.bmp from
// AssetsWriteCharset, so a change there needs one here.
bool AssetsWriteHelpPage(AssetWriter& w) {
    const char* page =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Zentrova</title></head>\n<body>\n"
        "<h1>Zentrova</h1>\n"
        "<p>A real-time visual performance engine: two effect lines mixed through a mix line, driven by a\n"
        "controller network that follows the music, played live through the panel over the picture.</p>\n"
        "<h2>Start-up</h2>\n<ul>\n"
        "<li>Resolution: the size of the output window (640x480, 800x600 or 1024x768).</li>\n"
        "<li>Texture resolution: the size of the render targets (Low, Medium, High).</li>\n"
        "<li>Directories: the folder of effect lines below Lines.</li>\n</ul>\n"
        "<h2>Keys</h2>\n<ul>\n<li>Escape: quit.</li>\n<li>Print Screen: a screenshot into SHOTS.</li>\n</ul>\n"
        "<h2>The player folder</h2>\n<ul>\n"
        "<li>PROG: the panel skin (null.gui.bmp, 256 x 256), the character set (K_charset.bmp), the logo\n"
        "(zlogo.bmp, black is transparent), the light spot and film perforation pictures, the ten built-in\n"
        "palettes (Pal\\paletta0.pal to paletta9.pal: 256 red, 256 green and 256 blue bytes) and the texture\n"
        "bank t0.jpg to t9.jpg.</li>\n"
        "<li>DATAS: your own pictures (JPEG, BMP, TGA) and clips (AVI) for the texture sources.</li>\n"
        "<li>SHOTS: screenshots, ZentrovaShot0000.tga upwards (run-length TGA).</li>\n"
        "<li>Lines: one folder per set of effect lines.</li>\n</ul>\n"
        "</body></html>\n";
    // The string ends before the literal's terminating zero, so that byte stays out of the file.
    return w.File("Info/index.htm", std::string(page));
}
