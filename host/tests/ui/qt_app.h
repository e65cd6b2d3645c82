#pragma once
// One QGuiApplication per test program, created on first use on the given platform and
// destroyed after the last test.
#include <QGuiApplication>

namespace host::testing {

// Creates the application on `platform` ("offscreen", "xcb") unless it exists already.
QGuiApplication& qt_app(const char* platform);
// Destroys it early, for tests whose display server must outlive it.
void destroy_qt_app();

}  // namespace host::testing
