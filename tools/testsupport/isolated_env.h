#pragma once
// Every test program runs in a world of its own: HOME and the XDG directories point into a
// fresh temporary folder, and no REMOTE_* or ORVI_* variable leaks in from the caller.
#include <string>

namespace testsupport {

// Sets up the isolated environment once per process; returns its root folder.
const std::string& isolated_root();

// A new empty folder under the isolated root.
std::string make_temp_dir(const std::string& prefix);

// Sets or clears a variable for the current scope, restoring the previous value after.
class ScopedEnv {
public:
    ScopedEnv(std::string name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool had_ = false;
    std::string previous_;
};

}  // namespace testsupport
