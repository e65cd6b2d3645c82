#pragma once
// A fresh directory under /tmp for one benchmark run, removed with everything in it at the end.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace bench {

struct TempDir {
    explicit TempDir(const std::string& prefix = "remote-bench") {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path;
};

}  // namespace bench
