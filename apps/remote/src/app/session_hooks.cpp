// Where the session view plugs into the frame.
#include "app/remote_app.h"

namespace remote {

bool RemoteApp::device_session_takes_key(const host::KeyEvent&) { return false; }

bool RemoteApp::session_takes_key(const host::KeyEvent&) { return false; }

bool RemoteApp::session_takes_pointer(const host::InputEvent&) { return false; }

void RemoteApp::draw_session_view(host::Scene&, host::TextRenderer&, const host::Rect&) {}

}  // namespace remote
