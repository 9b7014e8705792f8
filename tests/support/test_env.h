// Test fixtures shared by the suites.
#pragma once

#include <gtest/gtest.h>

#include <string>

// A fresh temporary folder, removed at the end; the registry points into it and the
// headless back end is in use.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string Path(const std::string& relative) const { return dir_ + "/" + relative; }
    // A Windows-style path ("dir\name") below the folder.
    std::string WinPath(const std::string& relative) const;
    void WriteFile(const std::string& relative, const std::string& content) const;
    std::string ReadFile(const std::string& relative) const;
    const std::string& dir() const { return dir_; }

private:
    std::string dir_, oldCwd_;
};

// Runs a command and returns its exit code; standard output and error go into *output.
int RunCommand(const std::string& command, std::string* output);
