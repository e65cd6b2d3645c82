/*
 * Gives each test program private folders. The first call to isolated_root makes a mkdtemp folder
 * under TMPDIR (or /tmp) with home and XDG subfolders, points HOME and the XDG variables at them,
 * and unsets inherited REMOTE_* and ORVI_* variables. make_temp_dir creates further folders under
 * that root, so removing the root removes them too. ScopedEnv changes one variable for a scope and
 * restores its earlier state.
 */
#include "tools/testsupport/isolated_env.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace testsupport {
namespace {

// Names are collected first and unset afterwards, because unsetenv changes environ while it is
// being walked. REMOTE_SOURCE_DIR is the one kept. An entry without '=' leaves eq at npos, so the
// whole entry becomes the name.
void clear_inherited_variables() {
    std::vector<std::string> names;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string entry = *e;
        auto eq = entry.find('=');
        std::string name = entry.substr(0, eq);
        if (name.rfind("REMOTE_", 0) == 0 || name.rfind("ORVI_", 0) == 0) {
            if (name != "REMOTE_SOURCE_DIR") names.push_back(name);
        }
    }
    for (const auto& name : names) unsetenv(name.c_str());
}

std::string create_root() {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR is treated like an unset one. mkdtemp replaces the six X's and creates the
    // folder with mode 0700.
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/remote-test-XXXXXX";
    // mkdtemp writes into its argument, so it gets a writable, NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    std::string root = buffer.data();
    for (const char* sub : {"home", "config", "data", "state", "cache", "runtime"}) {
        std::filesystem::create_directories(root + "/" + sub);
    }
    ::chmod((root + "/runtime").c_str(), 0700);
    setenv("HOME", (root + "/home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/runtime").c_str(), 1);
    clear_inherited_variables();
    return root;
}

}  // namespace

const std::string& isolated_root() {
    // A function-local static, so create_root runs once, on the first call, even when several
    // threads call at the same time.
    static const std::string root = create_root();
    return root;
}

std::string make_temp_dir(const std::string& prefix) {
    std::string pattern = isolated_root() + "/" + prefix + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return buffer.data();
}

ScopedEnv::ScopedEnv(std::string name, const char* value) : name_(std::move(name)) {
    // The old value is copied into previous_ because setenv or unsetenv below may change the
    // storage that getenv's pointer refers to. A null value unsets the variable.
    if (const char* old = std::getenv(name_.c_str())) {
        had_ = true;
        previous_ = old;
    }
    if (value != nullptr) {
        setenv(name_.c_str(), value, 1);
    } else {
        unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    // A variable that did not exist before is unset again instead of being left set or made empty.
    if (had_) {
        setenv(name_.c_str(), previous_.c_str(), 1);
    } else {
        unsetenv(name_.c_str());
    }
}

}  // namespace testsupport
