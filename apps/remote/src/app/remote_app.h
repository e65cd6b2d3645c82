#pragma once
// The one application object. Lives on the host's UI thread, which calls every method; the
// session workers never touch it and publish through the session handles' shared cells.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "actions/remote_action.h"
#include "actions/remote_operation.h"
#include "app/session_state.h"
#include "app/ui_state.h"
#include "doc/profile.h"
#include "doc/sample_data.h"
#include "host/actions/action_host.h"
#include "host/app/application.h"

namespace remote {

inline constexpr std::uint64_t kMaxSessionIdentity = std::numeric_limits<std::uint64_t>::max();
inline constexpr double kNarrowWidth = 720;

class RemoteApp final : public host::Application, public host::EventReceiver {
public:
    explicit RemoteApp(std::vector<ConnectionProfile> initial_profiles = {},
                       std::vector<DiscoveredDevice> devices = {},
                       SessionStarters starters = SessionStarters::live());
    ~RemoteApp() override;

    // WindowClient.
    void layout(const host::Rect& bounds, double scale) override;
    void draw(host::Scene& scene, host::TextRenderer& text) override;
    bool input(const host::InputEvent& event, double scale) override;
    host::AccessNode accessibility_tree() override;
    bool invoke_control(std::string_view id, host::AccessAction action,
                        const std::optional<std::string>& text) override;
    bool wants_frames() override;
    bool needs_redraw() override { return needs_redraw_; }

    // Application.
    std::string_view type_name() const override { return "remote::app::RemoteApp"; }
    std::string_view application_name() const override { return "RemoteApp"; }
    host::EventReceiver* event_receiver() override { return this; }
    void attach(host::HostServices& services) override { services_ = &services; }
    void document_changed(host::Document& document) override;
    bool needs_document() const override { return !document_loaded_; }
    std::vector<std::string> operation_kinds() const override;
    host::Rect last_bounds() const override { return bounds_; }
    void set_animations_suspended(bool suspended) override;
    host::Resource list_resources(const host::Document& document) override;
    std::optional<std::vector<host::ChangeHash>> take_edit_baseline() override;
    host::RunResult run_operation(host::OperationType contract, std::string_view kind,
                                  std::string_view payload) override;
    host::BeginResult begin_operation(const host::OperationId& id, host::OperationType contract,
                                      std::string_view kind, std::string_view payload) override;
    std::optional<host::OperationOutcome> poll_operation(const host::OperationId& id, bool cancel) override;
    std::optional<std::string> control_query(std::string_view name, const host::Document& document) override;

    // EventReceiver: device route requests out, route events in.
    std::vector<host::RouteRequest> take_outgoing() override;
    void handle_background_event(host::RouteEvent event) override;

    // Interface state.
    void apply(const UiMessage& message);
    // Applies the edit to the cached list at once, then hands it to the host's dispatch; a
    // failed dispatch is only logged.
    void dispatch_edit(const RemoteAction& action);
    // A review scene's request for the navigation panel, applied at the next layout.
    void request_navigation(NavRequest request) { nav_request_ = request; }
    // Shows a session view with a status and no worker behind it (review scenes).
    void show_fixed_session(const ConnectionId& id, SessionStatus status);

    // Session lifecycle.
    void start_session(const ConnectionId& id);
    void end_session();

    // Reads.
    const std::vector<ConnectionProfile>& profiles() const { return profiles_; }
    const std::vector<DiscoveredDevice>& devices() const { return devices_; }
    bool document_loaded() const { return document_loaded_; }
    const ViewState& view() const { return view_; }
    const std::optional<ConnectionId>& selection() const { return selection_; }
    void select(std::optional<ConnectionId> id) { selection_ = id; }
    const std::string& search_text() const { return search_text_; }
    void set_search_text(std::string text) { search_text_ = std::move(text); }
    const std::optional<ConnectionId>& active_session() const { return active_session_; }
    const SessionState& session() const { return session_; }
    SessionState& session() { return session_; }
    std::optional<SessionStatus> current_status() const { return session_status(session_); }
    std::uint64_t session_identity() const { return session_identity_; }
    // Only for restoring a counter, as tests of its saturation do.
    void set_session_identity(std::uint64_t identity) { session_identity_ = identity; }
    const PendingOperation& pending() const { return pending_; }
    const SessionViewState& session_view() const { return session_view_; }
    SessionViewState& session_view() { return session_view_; }
    NavOpen nav_open() const { return nav_open_; }
    double nav_position() const { return nav_position_; }
    bool narrow() const { return narrow_; }
    host::EditRecord& edit_record() { return edit_record_; }

private:
    const ConnectionProfile* find_profile(const ConnectionId& id) const;
    void fix_selection();
    double nav_target() const;
    std::optional<host::OperationOutcome> poll_connect(const pending::Connect& connect, bool cancel);
    std::optional<host::OperationOutcome> poll_input(pending::Input& input);
    host::RunResult carry_out(const RemoteOperation& operation);
    host::BeginResult begin(const host::OperationId& id, const RemoteOperation& operation);
    host::RunResult trust_host_key(const operation::TrustSshHostKey& trust);
    host::RunResult forget_host_key(const operation::ForgetSshHostKey& forget);
    SessionState open_session(const ConnectionProfile& profile);
    // Lets the current session go; a device session queues its route's close first.
    void drop_session();
    // Moves a device session's newest decoded frame into the session view.
    void take_device_frame();

    host::HostServices* services_ = nullptr;
    SessionStarters starters_;
    std::vector<ConnectionProfile> profiles_;
    std::vector<DiscoveredDevice> devices_;
    bool document_loaded_ = false;
    std::optional<ConnectionId> selection_;
    std::string search_text_;
    ViewState view_ = view::List{};
    std::optional<ConnectionId> active_session_;
    SessionState session_;
    std::uint64_t session_identity_ = 0;
    PendingOperation pending_;
    SessionViewState session_view_;
    RouteIdCounter route_ids_;
    std::vector<host::RouteRequest> outgoing_;
    host::EditRecord edit_record_;
    bool needs_redraw_ = true;
    host::Rect bounds_;
    bool narrow_ = false;
    std::optional<bool> last_narrow_;
    NavOpen nav_open_ = NavOpen::Automatic;
    double nav_position_ = 0.0;
    NavRequest nav_request_ = NavRequest::None;
    bool animations_suspended_ = false;
    std::optional<double> last_draw_seconds_;
};

}  // namespace remote
