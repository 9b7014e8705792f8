// Container files written through the file layer (the asset generator writes its own
// files and links the writer alone).
#include "render3d/container_writer.h"
#include "runtime/files.h"

BOOL ContainerWriteFile(const char* path, const ContainerFile& file) {
    const std::vector<uint8_t> bytes = ContainerBuild(file);
    return FileCreateAll(path, bytes.data(), uint32_t(bytes.size()));
}
