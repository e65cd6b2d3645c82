#pragma once
// What the host drives: one application object that draws into its window, reads the shared
// document, lists what it can do and carries out operations. The host calls it on the UI
// thread only and knows nothing of what the application is about.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/actions/resource.h"
#include "host/app/descriptor_watch.h"
#include "host/app/event_receiver.h"
#include "host/app/operation_types.h"
#include "host/document/document.h"
#include "host/document/document_store.h"
#include "host/sync/sync_summary.h"
#include "host/ui/input/clipboard.h"
#include "host/ui/pixel_buffer.h"
#include "host/ui/window_client.h"

namespace host {

// Another of the user's machines, from where it published how to reach it.
struct DeviceRecord {
    std::string endpoint_id;
    std::string name;
    bool operator==(const DeviceRecord&) const = default;
};

// A device that asked for this machine's screen, by the key it proved and the name it gave.
struct ShareRequest {
    std::uint64_t id = 0;
    std::string endpoint_id;
    std::string name;
    bool sharing = false;  // allowed and watching; otherwise waiting for an answer
    bool operator==(const ShareRequest&) const = default;
};

// The host's services an application reaches from its own controls.
class HostServices {
public:
    virtual ~HostServices() = default;
    // The store of the document the application reads. Edits go through ActionHost with it;
    // the host notices the change and reports it through document_changed.
    virtual DocumentStore& document_store() = 0;
    // The desktop's clipboard and primary selection (kept in memory in headless runs).
    virtual Clipboard& clipboard() = 0;
    // Calls `readable` on the UI thread whenever `fd` can be read, then draws a frame if the
    // application asks for one: how a worker thread wakes the application instead of being
    // looked at every frame. `readable` must drain the descriptor, or it is called again at
    // once. The watch must go before the descriptor is closed. Null where nothing watches.
    virtual std::unique_ptr<DescriptorWatch> watch_readable(int /*fd*/, std::function<void()> /*readable*/) {
        return nullptr;
    }
    // How synchronisation with the user's other devices stands; not enabled when it is off.
    virtual SyncSummary sync_summary() const = 0;
    // This machine's endpoint id; empty when it has no device key.
    virtual std::string machine_id() const { return {}; }
    // The user's other machines that published where to reach them, never this one.
    virtual std::vector<DeviceRecord> discovered_devices() const { return {}; }
    // Who asks for or watches this machine's screen, oldest first; none when it is not shared.
    virtual std::vector<ShareRequest> share_requests() const { return {}; }
    // Unknown or already answered ids are ignored.
    virtual void answer_share(std::uint64_t /*id*/, bool /*allow*/) {}
    virtual void revoke_share(std::uint64_t /*id*/) {}
};

class Application : public WindowClient {
public:
    // The application type's qualified name, for logs and diagnostics.
    virtual std::string_view type_name() const = 0;
    // "RemoteApp".
    virtual std::string_view application_name() const = 0;

    // The receiver of background events and source of host requests; null for an application
    // that opens no routes.
    virtual EventReceiver* event_receiver() { return nullptr; }

    // Called once, after the document is open and before the first document_changed.
    virtual void attach(HostServices& services) = 0;

    // The document changed (first open, an edit of this instance, or one from another). Edits
    // the application makes to `document` here are committed by the host afterwards.
    virtual void document_changed(Document& document) = 0;
    // True until the application has read the document once.
    virtual bool needs_document() const = 0;

    // The operation kinds run/begin/poll understand.
    virtual std::vector<std::string> operation_kinds() const = 0;
    virtual Rect last_bounds() const = 0;
    virtual void set_animations_suspended(bool suspended) = 0;

    // What the application offers right now, built afresh from the document.
    virtual Resource list_resources(const Document& document) = 0;
    // The heads from before the first edit the application dispatched since the last call.
    virtual std::optional<std::vector<ChangeHash>> take_edit_baseline() = 0;

    // The declared contract is that of the action spec the operation came from.
    virtual RunResult run_operation(OperationType contract, std::string_view kind, std::string_view payload) = 0;
    virtual BeginResult begin_operation(const OperationId& id, OperationType contract, std::string_view kind,
                                        std::string_view payload) = 0;
    // Nothing while the operation runs or when `id` is not the one in flight.
    virtual std::optional<OperationOutcome> poll_operation(const OperationId& id, bool cancel) = 0;

    // Application-specific reads for the control socket ("profiles", "state", "terminal"):
    // one JSON value, or nothing for a name the application does not know.
    virtual std::optional<std::string> control_query(std::string_view name, const Document& document) = 0;

    // The image the application currently shows as its content, at its own size (a picture
    // it mirrors from elsewhere, say), for the control socket's image screenshot; null when it
    // shows none. Shared, never copied.
    virtual SharedPixels displayed_image() const { return nullptr; }
};

}  // namespace host
