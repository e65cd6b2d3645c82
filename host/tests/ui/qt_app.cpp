/*
 * Keeps one QGuiApplication in a function-local static. The first qt_app call creates it on the
 * requested platform. A gtest environment destroys it after all tests, unless destroy_qt_app ran
 * first.
 */
#include "host/tests/ui/qt_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace host::testing {
namespace {

std::unique_ptr<QGuiApplication>& app_slot() {
    static std::unique_ptr<QGuiApplication> app;
    return app;
}

class AppEnvironment : public ::testing::Environment {
public:
    void TearDown() override { destroy_qt_app(); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

QGuiApplication& qt_app(const char* platform) {
    (void)registered;
    if (!app_slot()) {
        ::setenv("QT_QPA_PLATFORM", platform, 1);
        // Static, because QGuiApplication requires argc and argv to stay valid for its whole life.
        static int argc = 1;
        static char name[] = "host_ui_test";
        static char* argv[] = {name, nullptr};
        app_slot() = std::make_unique<QGuiApplication>(argc, argv);
    }
    return *app_slot();
}

void destroy_qt_app() {
    app_slot().reset();
}

}  // namespace host::testing
