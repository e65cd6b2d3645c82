// Control socket lines against a fake application: any line gets one reply, nothing crashes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unistd.h>

#include "host/app/control_commands.h"
#include "host/tests/app/fake_application.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The store is opened once per process and kept across inputs; the process id in the path
    // gives each parallel fuzzing process its own database file.
    static host::DocumentStore store = [] {
        const std::string path = "/tmp/control_command_fuzz_" + std::to_string(::getpid()) + ".sqlite3";
        auto opened = host::DocumentStore::open(path, host::StoreOptions{false});
        // Without a store no input can run, so a failed open stops the process at once.
        if (!opened) __builtin_trap();
        return std::move(opened).value();
    }();
    static host::ActionRegistry registry = [] {
        host::ActionRegistry r;
        host::testing::register_fake_actions(r);
        return r;
    }();
    // The application and edit record are made anew for each input; only the store and the
    // registry carry over between inputs.
    host::testing::FakeApplication app;
    host::EditRecord record;
    host::ControlTarget target{app, registry, store, record};
    (void)host::handle_control_command(target, std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
