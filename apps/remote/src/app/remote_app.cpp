/*
 * Builds the application, connects it to the host's services, and keeps the cached profile list in
 * step with the host document. Profile edits change the cache first and are then dispatched to the
 * document; when the document refuses one, the cache is reloaded from what the document holds.
 * After any wholesale replacement, fix_selection keeps the list selection and the active session
 * from pointing at profiles that are gone. The host's resource listing and named control queries
 * are answered here from the cache, the document and the live session.
 */
#include "app/remote_app.h"
#include "core/overloaded.h"

#include <algorithm>
#include <chrono>

#include "actions/action_codec.h"
#include "actions/edit_dispatch.h"
#include "actions/profile_edits.h"
#include "actions/resource_tree.h"
#include "app/control/control_state.h"
#include "app/edit_notice.h"
#include "doc/connections_document.h"

namespace remote {
namespace {

// Steady-clock seconds are monotonic, so tooltip delays and animations ignore wall-clock changes;
// the epoch is arbitrary, so only differences mean anything.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

RemoteApp::RemoteApp(std::vector<ConnectionProfile> initial_profiles, std::vector<DiscoveredDevice> devices,
                     SessionStarters starters)
    : profiles_(std::move(initial_profiles)),
      sessions_(std::move(starters)),
      clock_(now_seconds),
      form_(std::move(devices)) {
    // The flag is true when the constructor was given no devices, so refresh_devices can tell
    // host-provided devices from given ones.
    devices_from_host_ = form_.form().devices.empty();
}

RemoteApp::~RemoteApp() = default;

const ConnectionProfile* RemoteApp::find_profile(const ConnectionId& id) const {
    // A linear search; the returned pointer points into the list's storage and is valid only until
    // the list next changes.
    auto it = std::find_if(profiles_.begin(), profiles_.end(), [&](const ConnectionProfile& p) { return p.id == id; });
    return it == profiles_.end() ? nullptr : &*it;
}

bool RemoteApp::wants_frames() {
    return nav_.moving();
}

// ----- The document -----

void RemoteApp::attach(host::HostServices& services) {
    services_ = &services;
    // Each descriptor a session registers wakes session_woke on the UI thread once it becomes
    // readable.
    sessions_.watch_with([this](int fd) { return services_->watch_readable(fd, [this] { session_woke(); }); });
    fields_.use_clipboard(services.clipboard());
    services.clipboard().on_change([this](host::ClipboardMode mode) { clipboard_changed(mode); });
}

void RemoteApp::fix_selection() {
    list_.fix_selection(profiles_);
    // An active session whose profile was removed from the list is ended.
    if (sessions_.active() && !find_profile(*sessions_.active())) end_session();
}

void RemoteApp::document_changed(host::Document& document) {
    refresh_devices();
    std::vector<ConnectionProfile> read = read_profiles(document);
    // The first document decides the list: an empty one receives the constructor's profiles, and a
    // non-empty one replaces them. Later calls return early when nothing differs, so the revision
    // does not advance and cached trees stay reusable.
    if (!document_loaded_) {
        if (read.empty()) {
            // The sample set reaches its document here; the normal list is empty and writes nothing.
            // A sample write the document refuses is taken back with the commit that follows.
            for (const ConnectionProfile& profile : profiles_) (void)upsert_profile(document, profile);
        } else {
            profiles_.replace(std::move(read));
            fix_selection();
        }
        document_loaded_ = true;
        needs_redraw_ = true;
        if (services_ && services_->document_store().read_only()) {
            confirm_.set_notice(std::string(kReadOnlyDocumentNotice));
        }
        return;
    }
    if (read == profiles_.items()) return;
    profiles_.replace(std::move(read));
    fix_selection();
    needs_redraw_ = true;
}

std::vector<std::string> RemoteApp::operation_kinds() const {
    return {std::string(kRemoteOperationKind)};
}

std::optional<std::vector<host::ChangeHash>> RemoteApp::take_edit_baseline() {
    return edit_record_.take_baseline();
}

host::Resource RemoteApp::list_resources(const host::Document& document) {
    std::optional<SessionFacts> facts;
    if (const std::optional<ConnectionId>& active = sessions_.active()) {
        // Facts exist only for an active session, and connection state and host-key facts are
        // filled in only when that session takes text.
        facts = SessionFacts{*active, false, std::nullopt, false};
        if (const LiveSession* session = sessions_.live(); session && session->takes_text()) {
            facts->ssh_connected = session->status().kind == SessionStatus::Kind::Connected;
            if (auto observation = session->host_key_observation()) {
                if (const auto* unknown = std::get_if<HostKeyObservation::Unknown>(&observation->reason)) {
                    facts->unknown_key = unknown->observed;
                } else if (std::holds_alternative<HostKeyObservation::Changed>(observation->reason)) {
                    facts->changed_key = true;
                }
            }
        }
    }
    return build_resource_tree(read_profiles(document), profiles_, facts);
}

// ----- Edits -----

bool RemoteApp::edit_profiles(const RemoteAction& action) {
    // The id is read from whichever action alternative arrives, and the profile is looked up
    // before the change.
    const ConnectionProfile* before = find_profile(std::visit([](const auto& a) { return a.id; }, action));
    const std::string name_before = before ? before->name : std::string();
    // An in-place change goes through set(), which records the index for changed_since. A
    // deletion, or an id with no profile yet, goes through edit(), which clears that record. The
    // index comes from the pointer's offset into the list's data.
    if (before && !std::holds_alternative<action::DeleteConnection>(action)) {
        // One profile changes in place, so the list's kept order and rows follow just that one.
        std::vector<ConnectionProfile> one{*before};
        apply_to_profiles(one, action);
        profiles_.set(static_cast<std::size_t>(before - profiles_.items().data()), std::move(one.front()));
    } else {
        apply_to_profiles(profiles_.edit(), action);
    }
    needs_redraw_ = true;
    // Without a host there is nowhere to send it; the cached change stands.
    if (!services_) return true;
    host::DocumentStore& store = services_->document_store();
    const Status dispatched = dispatch_edit(edit_record_, store, action);
    if (dispatched) return true;
    // Nothing of the edit stayed in the document: the list goes back to what it holds.
    profiles_.replace(read_profiles(store.document()));
    fix_selection();
    // The notice uses the name from before the edit, so a failed rename still names the profile
    // the document holds.
    confirm_.set_notice(edit_failure_notice(action, name_before, dispatched.error()));
    return false;
}

}  // namespace remote

namespace remote {

// Each query name returns its own JSON; an unknown name gives no answer.
std::optional<std::string> RemoteApp::control_query(std::string_view name, const host::Document& document) {
    if (name == "profiles") return profiles_json(read_profiles(document));
    if (name == "list") {
        return list_.control_json(profiles_, fields_.has_focus(TextField::Search));
    }
    if (name == "terminal") {
        // Output read here is drawn too, as if it had woken the application.
        poll_session();
        LiveSession* session = sessions_.live();
        const TerminalSession* terminal = session ? session->terminal_session() : nullptr;
        return terminal_json(
            session ? session->current_terminal() : nullptr,
            TerminalViewFacts{terminal ? terminal->scroll_offset() : 0, sessions_.terminal_metrics().font_size});
    }
    if (name == "state") {
        // The pending slot is reported as connect, input or none.
        const std::string_view pending = std::holds_alternative<pending::Connect>(sessions_.pending()) ? "connect"
                                         : std::holds_alternative<pending::Input>(sessions_.pending()) ? "input"
                                                                                                       : "none";
        return state_json(StateFacts{view_, sessions_.active(), current_status(), list_.selection(), list_.search(),
                                     pending, sessions_.identity(), profiles_.size(), sessions_.view(),
                                     confirm_.notice(), confirm_.pending()});
    }
    return std::nullopt;
}

}  // namespace remote
