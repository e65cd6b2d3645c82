#pragma once
// How an application presents itself to the host at start-up: a constant record of names,
// factories and callbacks that the entry point hands to run_or_exit.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/actions/action_registry.h"
#include "host/app/application.h"

namespace host {

// What the host knows about the launch when it creates the application.
struct LaunchContext {
    std::optional<std::string> scene;
};

// An environment variable and what it does, one line of --help.
struct EnvironmentVariable {
    std::string_view name;
    std::string_view meaning;
};

struct AppDescriptor {
    std::string_view app_id;               // reverse-domain; also names the default document's folder
    std::string_view title;                // the window title
    std::vector<std::string_view> scenes;  // review scenes, in order
    std::function<std::unique_ptr<Application>()> create;
    std::function<std::unique_ptr<Application>(const LaunchContext&)> create_for_launch;
    std::function<void(ActionRegistry&)> register_actions;
    std::function<std::pair<std::uint32_t, std::uint32_t>()> default_size;  // width, height
    std::string_view version;                                               // for --version
    std::vector<EnvironmentVariable> environment;  // what the application reads; the host adds its own
};

// --help: the host's options and every environment variable the program reads, the host's and
// the application's, one line each (a name both read gets both meanings).
std::string program_help(const AppDescriptor& descriptor, const std::string& program);

// Parses the host's options, creates the application, opens the document and drives the
// application until the window closes (or, headless, until its frames are done). Returns the
// process's exit code: 0, 1 when start-up failed, 2 for bad options.
int run_or_exit(const AppDescriptor& descriptor, int argc, char** argv);

}  // namespace host
