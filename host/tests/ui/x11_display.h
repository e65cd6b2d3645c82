#pragma once
// A private X display for window tests: Xvfb on a free display number, plus helpers to run
// the X tools (xdotool, xwd) against it.
#include <sys/types.h>

#include <QImage>
#include <string>
#include <vector>

namespace host::testing {

struct CommandResult {
    int exit_code = -1;
    std::string output;  // standard output
};

// Runs `argv` to completion with standard output captured.
CommandResult run_command(const std::vector<std::string>& argv);

// The program's full path on PATH, or empty.
std::string find_program(const std::string& name);

// Xvnc for a display whose size can change (xrandr --fb); Xvfb's cannot.
enum class XServer { Xvfb, Xvnc };

class XvfbDisplay {
public:
    // Starts the server with one screen of `width` × `height`; check ok() and error().
    XvfbDisplay(int width, int height, XServer server = XServer::Xvfb);
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }  // ":N"
    // Ends the server now, as a display that goes away.
    void end();

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string error_;
};

// Decodes the TrueColor ZPixmap dumps that xwd writes; a null image for anything else.
QImage decode_xwd(const std::string& bytes);

}  // namespace host::testing
