#pragma once
// The application object the host drives. It holds the profiles, the current view and the
// navigation, and routes drawing, input and accessibility to the screen objects (list, form,
// session, confirmations) that keep the rest. Lives on the host's UI thread, which calls every
// method; the session workers never touch it and publish through their handles' shared cells.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "actions/remote_action.h"
#include "actions/remote_operation.h"
#include "app/confirm/confirm_screen.h"
#include "app/confirm/secret_prompt_screen.h"
#include "app/form/form_screen.h"
#include "app/hit_regions.h"
#include "app/keyboard_focus.h"
#include "app/list/list_screen.h"
#include "app/profile_list.h"
#include "app/session/session_screen.h"
#include "app/session/terminal_keys.h"
#include "app/session/terminal_session.h"
#include "app/session_view/session_view.h"
#include "app/share/share_screen.h"
#include "app/text_fields.h"
#include "app/ui_state.h"
#include "doc/profile.h"
#include "doc/sample_data.h"
#include "host/actions/action_host.h"
#include "host/app/application.h"
#include "host/ui/widgets/text_input.h"
#include "host/ui/widgets/tooltip.h"

namespace remote {

inline constexpr double kTooltipDelaySeconds = 0.5;

class RemoteApp final : public host::Application, public host::EventReceiver {
public:
    explicit RemoteApp(std::vector<ConnectionProfile> initial_profiles = {}, std::vector<DiscoveredDevice> devices = {},
                       SessionStarters starters = SessionStarters::live());
    ~RemoteApp() override;

    // WindowClient.
    void layout(const host::Rect& bounds, double scale) override;
    void draw(host::Scene& scene, host::TextRenderer& text) override;
    bool input(const host::InputEvent& event, double scale) override;
    // Shared and reused while nothing it shows has changed.
    host::AccessTree accessibility_tree() override;
    bool invoke_control(std::string_view id, host::AccessAction action,
                        const std::optional<std::string>& text) override;
    // Only while the navigation panel moves: sessions wake the host through their descriptors.
    bool wants_frames() override;
    std::optional<double> next_frame_in() override { return tooltip_.shows_in(clock_()); }
    // Also when the session's status moved on since the last frame read it: a worker may change
    // it after that frame and before the host asks for more, and the page must follow.
    bool needs_redraw() override;
    // Only the session's image changed since the last frame: where it shows; else everywhere.
    host::DamagedArea redraw_area() override;
    // While the session view is fullscreen.
    bool wants_fullscreen() override {
        return std::holds_alternative<view::Session>(view_) && sessions_.view().fullscreen;
    }
    // While the remote pointer's shape is drawn under the pointer.
    bool hides_pointer() override {
        return std::holds_alternative<view::Session>(view_) && sessions_.frame().hides_pointer;
    }

    // Application.
    std::string_view type_name() const override { return "remote::app::RemoteApp"; }
    std::string_view application_name() const override { return "RemoteApp"; }
    host::EventReceiver* event_receiver() override { return this; }
    void attach(host::HostServices& services) override;
    void document_changed(host::Document& document) override;
    bool needs_document() const override { return !document_loaded_; }
    std::vector<std::string> operation_kinds() const override;
    host::Rect last_bounds() const override { return bounds_; }
    void set_animations_suspended(bool suspended) override;
    host::Resource list_resources(const host::Document& document) override;
    std::optional<std::vector<host::ChangeHash>> take_edit_baseline() override;
    host::RunResult run_operation(host::OperationType contract, std::string_view kind,
                                  std::string_view payload) override;
    host::BeginResult begin_operation(const host::OperationId& id, host::OperationType contract, std::string_view kind,
                                      std::string_view payload) override;
    std::optional<host::OperationOutcome> poll_operation(const host::OperationId& id, bool cancel) override;
    std::optional<std::string> control_query(std::string_view name, const host::Document& document) override;
    // The live image session's displayed image while the session view shows it.
    host::SharedPixels displayed_image() const override;

    // EventReceiver: device route requests out, route events in.
    std::vector<host::RouteRequest> take_outgoing() override;
    void handle_background_event(host::RouteEvent event) override;

    // Interface state.
    void apply(const UiMessage& message);
    // Applies the edit to the cached list at once, then hands it to the host's dispatch. When
    // the document could not keep it, the list goes back to what the document holds, the notice
    // says why, and the answer is false.
    bool edit_profiles(const RemoteAction& action);
    // A review scene's request for the navigation panel, applied at the next layout.
    void request_navigation(NavRequest request) { nav_.request = request; }
    // Shows a session view with a status and no worker behind it (review scenes).
    void show_fixed_session(const ConnectionId& id, SessionStatus status);
    // Opens a dialog without the request that would normally lead to it (review scenes).
    void open_confirmation(PendingConfirmation pending);

    // Session lifecycle.
    void start_session(const ConnectionId& id);
    void end_session();

    // Reads.
    const std::vector<ConnectionProfile>& profiles() const { return profiles_.items(); }
    const std::vector<DiscoveredDevice>& devices() const { return form_.form().devices; }
    const ViewState& view() const { return view_; }
    const std::optional<ConnectionId>& selection() const { return list_.selection(); }
    void select(std::optional<ConnectionId> id) { list_.select(std::move(id)); }
    const std::string& search_text() const { return list_.search(); }
    const std::optional<ConnectionId>& active_session() const { return sessions_.active(); }
    // The session the application holds; null when there is none.
    const LiveSession* live_session() const { return sessions_.live(); }
    LiveSession* live_session() { return sessions_.live(); }
    std::optional<SessionStatus> current_status() const { return sessions_.status(); }
    // The list's line about the sync folder, from the host's summary now.
    std::string current_sync_line() const;
    std::uint64_t session_identity() const { return sessions_.identity(); }
    // Only for restoring a counter, as tests of its saturation do.
    void set_session_identity(std::uint64_t identity) { sessions_.set_identity(identity); }
    const PendingOperation& pending() const { return sessions_.pending(); }
    const SessionViewState& session_view() const { return sessions_.view(); }
    SessionViewState& session_view() { return sessions_.view(); }
    const SessionViewFrame& session_frame() const { return sessions_.frame(); }
    const TerminalMetrics& terminal_metrics() const { return sessions_.terminal_metrics(); }
    NavOpen nav_open() const { return nav_.open; }
    double nav_position() const { return nav_.position; }
    bool narrow() const { return nav_.narrow; }
    const std::optional<TextField>& focused_field() const { return fields_.focused(); }
    const host::TextInput& text_input(TextField field) const { return fields_[field]; }
    const HitRegions& hit_regions() const { return hit_regions_; }
    // The control the keyboard is on; none until Tab is pressed, and after a click.
    const std::optional<FocusStop>& keyboard_focus() const { return key_focus_; }
    // F6 moved the keyboard from the session's picture or terminal to its header.
    bool session_header_focused() const { return header_focus_; }
    const ListScroll& list_scroll() const { return list_.scroll(); }
    const host::Tooltip& tooltip() const { return tooltip_; }
    const ConnectionForm& form() const { return form_.form(); }
    const std::optional<std::string>& notice() const { return confirm_.notice(); }
    const std::optional<PendingConfirmation>& pending_confirmation() const { return confirm_.pending(); }
    bool confirmation_open() const { return confirm_.open(); }
    const SecretPromptScreen& secret_prompt() const { return secret_; }
    const ShareScreen& share_screen() const { return share_; }
    // This machine's endpoint id from the host; empty without one.
    std::string machine_id() const;
    // The profiles the list shows, in order (indexes into profiles()).
    std::vector<std::size_t> visible_order() const { return list_.visible_order(profiles_); }
    // The accessibility tree built afresh, bypassing the reuse of accessibility_tree().
    host::AccessNode build_accessibility_tree() const;
    // Seconds on a monotonic clock; tests give their own to step animations and tooltips.
    void set_clock(std::function<double()> clock) { clock_ = std::move(clock); }

private:
    const ConnectionProfile* find_profile(const ConnectionId& id) const;
    void fix_selection();

    // Input routing (keyboard.cpp, pointer.cpp).
    bool handle_key(const host::KeyEvent& key);
    bool handle_pointer_move(host::Point position);
    bool handle_pointer_button(const host::PointerButtonEvent& button);
    bool handle_wheel(const host::WheelEvent& wheel);
    bool feed_focused_input(const host::InputEvent& event);
    void focus_field(TextField field);
    void drop_focus();
    void set_search_from_accessibility(std::string text);
    std::optional<host::TooltipTarget> tooltip_target_at(host::Point position) const;
    void feed_tooltip(host::Point position);
    // After the frame's hit regions are recorded: a tip whose control is gone, or that belongs
    // to another view, closes.
    void drop_stale_tooltip();
    void draw_navigation(host::Scene& scene, host::TextRenderer& text);
    std::optional<UiMessage> list_control_message(std::string_view id, host::AccessAction action);

    // Where the form, the session view and the confirmations plug in (form_hooks.cpp,
    // session_hooks.cpp, confirm_hooks.cpp).
    void open_form(std::optional<ConnectionId> editing);
    void apply_form_message(const UiMessage& message);
    void apply_confirmation_message(const UiMessage& message);
    void apply_form_update(const FormUpdate& update);
    // The host-key prompt the session view of this profile shows, if any.
    std::optional<HostKeyObservation> host_key_prompt(const ConnectionId& id) const;
    void carry_out_confirmed(const ConfirmOutcome& outcome);
    bool session_takes_key(const host::KeyEvent& key, KeyStage stage);
    void apply_shortcut(AppShortcut shortcut);
    // Tab, arrows in a selector, Enter and Space on the focused control (keyboard.cpp).
    bool focus_key(const host::KeyEvent& key);
    void move_focus(bool forward);
    void land_focus(const TabStop& stop);
    // The selector segment the form has chosen.
    bool chosen(const UiMessage& message) const;
    void draw_focus_ring(host::Scene& scene) const;
    // The live terminal's keys, pointer and wheel (terminal_input.cpp).
    TerminalSession* shown_terminal();
    bool terminal_takes_key(const host::KeyEvent& key);
    bool terminal_takes_pointer(const host::InputEvent& event);
    bool terminal_takes_wheel(const host::WheelEvent& wheel);
    std::optional<TerminalPoint> terminal_point_at(const TerminalSession& terminal, host::Point p) const;
    void paste_into(TerminalSession& terminal, const std::string& text);
    // The clipboard reaches a remote desktop; another program taking the primary selection
    // takes the terminal's highlight away, as everywhere on X.
    void clipboard_changed(host::ClipboardMode mode);
    bool session_takes_pointer(const host::InputEvent& event);
    // A move over the remote image that changes nothing but where the remote pointer's shape is
    // drawn: marks the shape's old and new places for repainting and says so.
    bool remote_pointer_moved_only(host::Point before, host::Point after);
    void draw_session_view(host::Scene& scene, host::TextRenderer& text, const host::Rect& area);
    void add_view_access_nodes(host::AccessNode& root) const;
    // Actions on the form's and the dialog's nodes; false when refused.
    bool invoke_view_control(std::string_view id, host::AccessAction action, const std::optional<std::string>& text);
    std::optional<host::OperationOutcome> poll_connect(const pending::Connect& connect, bool cancel);
    std::optional<host::OperationOutcome> poll_input(pending::Input& input);
    host::RunResult carry_out(const RemoteOperation& operation);
    host::BeginResult begin(const host::OperationId& id, const RemoteOperation& operation);
    host::RunResult trust_host_key(const operation::TrustSshHostKey& trust);
    host::RunResult forget_host_key(const operation::ForgetSshHostKey& forget);
    // Saves the new hosts of ~/.ssh/config through edit_profiles; the notice says how it went.
    host::RunResult import_ssh_config();
    // The session view (session_hooks.cpp): new output, frames and presence each paint.
    void poll_session();
    // Shows the connected session's profile online in the cached list, and puts its own
    // presence back once that session is no longer connected; true when a mark changed.
    bool follow_connected_presence();
    // The session's worker woke the UI thread.
    void session_woke();
    SessionViewInput session_view_input() const;
    std::optional<UiMessage> session_button_message(SessionButton button) const;
    void add_session_access_nodes(host::AccessNode& root) const;
    std::optional<UiMessage> session_control_message(std::string_view id) const;
    // The host's devices and sharing (share_hooks.cpp). poll_share is true when the requests
    // for this screen changed since it last looked.
    void refresh_devices();
    bool poll_share();
    void apply_share_message(const UiMessage& message);

    host::HostServices* services_ = nullptr;
    ProfileList profiles_;
    bool document_loaded_ = false;
    ListScreen list_;
    ViewState view_ = view::List{};
    SessionScreen sessions_;
    struct OnlineMark {
        ConnectionId id;
        Presence stored;
    };
    std::optional<OnlineMark> online_mark_;  // while a session lends its profile Online
    host::EditRecord edit_record_;
    // The whole window must be drawn again.
    bool needs_redraw_ = true;
    // Where new pictures changed the session's image in the window since the last frame.
    host::DamagedArea image_damage_;
    std::optional<SessionStatus> drawn_status_;  // as the last frame began
    host::Rect bounds_;
    Navigation nav_;
    std::function<double()> clock_;
    std::optional<double> last_draw_seconds_;
    TextFields fields_;
    HitRegions hit_regions_;
    host::Point pointer_;
    std::optional<FocusStop> key_focus_;
    bool header_focus_ = false;
    // Selecting in the terminal: where the primary button went down while it is held, the last
    // press (for double and triple clicks), and the wheel's part of a line not yet scrolled.
    std::optional<TerminalPoint> terminal_drag_;
    struct TerminalClick {
        TerminalPoint at;
        double seconds = 0;
        int count = 1;
    };
    std::optional<TerminalClick> last_terminal_click_;
    double terminal_wheel_rest_ = 0;
    host::Tooltip tooltip_{kTooltipDelaySeconds};
    ViewState tooltip_view_ = view::List{};  // the view the last frame showed
    FormScreen form_;
    ConfirmScreen confirm_;
    SecretPromptScreen secret_;
    ShareScreen share_;
    bool devices_from_host_ = true;  // false when the devices were given (sample mode)
    // The list screen's tree is large (four nodes a profile) and read at every frame, so it is
    // kept with everything it was built from and handed out again while all of that is equal.
    struct AccessInputs {
        std::uint64_t profiles_revision = 0;
        LiveSessionGate live_sessions = LiveSessionGate::Closed;  // availability follows the environment
        std::string search;
        bool search_focused = false;
        std::optional<ConnectionId> selection;
        std::optional<ConnectionId> connected;
        bool nav_open = false;
        double nav_position = 0;  // the panel's buttons move with it
        std::optional<ListLayout> layout;
        double scroll_offset = 0;
        std::optional<std::string> notice;
        std::string sync_line;  // changes with files arriving, not with the document
        host::Rect bounds;
        std::vector<host::ShareRequest> share_requests;
        std::string machine_id;
        std::optional<FocusStop> key_focus;  // the focused control is marked in the tree
        bool operator==(const AccessInputs&) const = default;
    };
    struct AccessCache {
        AccessInputs inputs;
        host::AccessTree tree;
    };
    // Only the list screen without a dialog is kept; other screens build small trees.
    std::optional<AccessInputs> list_access_inputs() const;
    std::optional<ConnectionId> connected_profile() const;
    // With `kept_rows`, the list's row nodes that did not change since the last tree are reused.
    host::AccessNode make_accessibility_tree(ListAccessRows* kept_rows) const;
    std::optional<AccessCache> access_cache_;
    ListAccessRows access_rows_;
};

}  // namespace remote
