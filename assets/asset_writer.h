// The generator's output: files below the player folder, each written whole through a
// temporary file and a rename.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class AssetWriter {
public:
    explicit AssetWriter(std::string root) : root_(std::move(root)) {}
    // relative uses "/" separators; folders on the way are created.
    bool Folder(const std::string& relative);
    bool File(const std::string& relative, const void* data, size_t size);
    bool File(const std::string& relative, const std::vector<uint8_t>& data) { return File(relative, data.data(), data.size()); }
    bool File(const std::string& relative, const std::string& text) { return File(relative, text.data(), text.size()); }
    const std::string& error() const { return error_; }
    const std::string& root() const { return root_; }

private:
    bool Fail(const std::string& what);
    std::string root_, error_;
};

bool AssetsWriteFolders(AssetWriter& w);
bool AssetsWriteHelpPage(AssetWriter& w);
bool AssetsWritePalettes(AssetWriter& w);
// fontDir: the folder of the DejaVu fonts (fonts-dejavu-core).
bool AssetsWritePictures(AssetWriter& w, const std::string& fontDir);
bool AssetsWriteAmberSkin(AssetWriter& w);  // the second panel skin
bool AssetsWriteCharset(AssetWriter& w);
// Lines\Zentrova\zentrova.scr, through the module's script writer.
bool AssetsWriteScript(AssetWriter& w);
// DATAS/clip.avi: 100 frames of 320 x 240 at 25 per second (MPEG-4).
bool AssetsWriteClip(AssetWriter& w);
// The built-in 3D objects (container files below PROG/obj).
bool AssetsWriteObjects(AssetWriter& w);
// DATAS/scene_cube.msh and DATAS/scene_circle.pth for the scene renderer.
bool AssetsWriteSceneFiles(AssetWriter& w);
