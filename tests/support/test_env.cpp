/*
 * Gives each test a temporary folder with its own registry, and helps suites run programs and
 * build WAV data. SetUp makes the folder first, because the registry path and the file helpers
 * depend on it. TearDown removes it and reloads the registry without the override.
 */
#include "tests/support/test_env.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/backend/backend.h"
#include "platform/win32/registry.h"

void TempDirTest::SetUp() {
    char tmpl[] = "/tmp/zentrova-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so tmpl has to be a writable array.
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("ZENTROVA_REGISTRY", (dir_ + "/registry").c_str(), 1);
    // Must follow setenv, or the reload would still use the former path.
    RegistryReload();
    PlatformSelectBackend("headless");
    PlatformClearMessageBoxes();
}

void TempDirTest::TearDown() {
    // With an error code remove_all reports failure without throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    unsetenv("ZENTROVA_REGISTRY");
    RegistryReload();
}

std::string TempDirTest::WinPath(const std::string& relative) const {
    std::string p = dir_ + "\\" + relative;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

void TempDirTest::WriteFile(const std::string& relative, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    std::ofstream(Path(relative), std::ios::binary) << content;
}

std::string TempDirTest::ReadFile(const std::string& relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int RunCommand(const std::string& command, std::string* output) {
    // Input from /dev/null keeps a command from waiting on the terminal.
    std::string full = command + " 2>&1 </dev/null";
    FILE* p = popen(full.c_str(), "r");
    if (!p) return -1;
    char buf[4096];
    size_t n;
    output->clear();
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) output->append(buf, n);
    int status = pclose(p);
    // A command ended by a signal has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string WavBytes(uint32_t rate, int bits, const std::string& data, uint32_t announced) {
    std::string w = "RIFF";
    auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w.push_back(char(v >> (8 * i))); };
    auto put16 = [&](uint32_t v) { for (int i = 0; i < 2; ++i) w.push_back(char(v >> (8 * i))); };
    const uint32_t frame = static_cast<uint32_t>(bits / 8);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the sound.
    put32(36 + announced), w += "WAVEfmt ", put32(16), put16(1), put16(1), put32(rate), put32(rate * frame);
    put16(frame), put16(static_cast<uint32_t>(bits));
    w += "data", put32(announced);
    return w + data;
}
