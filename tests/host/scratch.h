// The host tests' temporary folder: one per test process, made on first use
// under the system's temporary folder and removed with everything in it when
// the process ends, whether its tests passed or failed (ctest runs each test
// case as a process of its own, so cases never share it).  A child that is
// forked ends with exec or _exit and does not remove it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace lumbra::host::test {

class Scratch {
public:
    static const std::string& dir() {
        static Scratch scratch;
        return scratch.dir_;
    }

private:
    Scratch() {
        std::string pattern = testing::TempDir() + "/lumbra_host_test_XXXXXX";
        if (char* made = ::mkdtemp(pattern.data())) dir_ = made;
    }
    ~Scratch() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    std::string dir_;
};

}  // namespace lumbra::host::test
