// This machine as the host offers it: the devices it found, requests for its screen with their
// answers, and its id. Sample mode keeps its fixed devices.
#include "app/remote_app.h"
#include "core/overloaded.h"

namespace remote {

void RemoteApp::refresh_devices() {
    if (!devices_from_host_ || !services_) return;
    std::vector<DiscoveredDevice> devices;
    for (const host::DeviceRecord& record : services_->discovered_devices())
        devices.push_back({record.name, record.endpoint_id, false});
    if (devices == form_.form().devices) return;
    form_.form().devices = std::move(devices);
    needs_redraw_ = true;
}

bool RemoteApp::poll_share() {
    if (!services_ || !share_.update(services_->share_requests())) return false;
    // The consent dialog takes the keyboard from whatever field had it.
    if (share_.dialog_open()) drop_focus();
    needs_redraw_ = true;
    return true;
}

std::string RemoteApp::machine_id() const {
    return services_ ? services_->machine_id() : std::string();
}

void RemoteApp::apply_share_message(const UiMessage& message) {
    if (!services_) return;
    std::visit(Overloaded{
                   [&](const message::AllowShare& m) { services_->answer_share(m.request, true); },
                   [&](const message::DenyShare& m) { services_->answer_share(m.request, false); },
                   [&](const message::StopSharing& m) { services_->revoke_share(m.request); },
                   [&](const message::CopyMachineId&) {
                       if (const std::string id = machine_id(); !id.empty()) services_->clipboard().set_text(id);
                   },
                   [](const auto&) {},
               },
               message);
    // The answer shows at once rather than when the host next reports.
    (void)poll_share();
}

}  // namespace remote
