#include "app/remote_app.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "actions/action_codec.h"
#include "actions/edit_dispatch.h"
#include "actions/resource_tree.h"
#include "app/control_state.h"
#include "app/visible_profiles.h"
#include "doc/connections_document.h"
#include "host/ui/widgets/tokens.h"

namespace remote {
namespace {

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};

double now_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

std::string_view view_name(const ViewState& view) {
    return std::visit(Overloaded{[](const view::NewForm&) { return std::string_view("NewForm"); },
                                 [](const view::EditForm&) { return std::string_view("EditForm"); },
                                 [](const view::List&) { return std::string_view("List"); },
                                 [](const view::Session&) { return std::string_view("Session"); }},
                      view);
}

RemoteApp::RemoteApp(std::vector<ConnectionProfile> initial_profiles, std::vector<DiscoveredDevice> devices,
                     SessionStarters starters)
    : starters_(std::move(starters)), profiles_(std::move(initial_profiles)), devices_(std::move(devices)) {}

RemoteApp::~RemoteApp() = default;

const ConnectionProfile* RemoteApp::find_profile(const ConnectionId& id) const {
    auto it = std::find_if(profiles_.begin(), profiles_.end(), [&](const ConnectionProfile& p) { return p.id == id; });
    return it == profiles_.end() ? nullptr : &*it;
}

// ----- Layout, drawing and the navigation panel -----

double RemoteApp::nav_target() const {
    switch (nav_open_) {
        case NavOpen::Open: return 1.0;
        case NavOpen::Closed: return 0.0;
        case NavOpen::Automatic: return narrow_ ? 0.0 : 1.0;
    }
    return 0.0;
}

void RemoteApp::layout(const host::Rect& bounds, double) {
    bounds_ = bounds;
    narrow_ = bounds.width() < kNarrowWidth;
    if (nav_request_ != NavRequest::None) {
        nav_open_ = nav_request_ == NavRequest::Open ? NavOpen::Open : NavOpen::Closed;
        nav_position_ = nav_target();
        nav_request_ = NavRequest::None;
    }
    if (!last_narrow_) {
        last_narrow_ = narrow_;
        nav_position_ = nav_target();
    } else if (*last_narrow_ != narrow_) {
        // Crossing the breakpoint forgets the user's explicit choice.
        nav_open_ = NavOpen::Automatic;
        last_narrow_ = narrow_;
        needs_redraw_ = true;
    }
}

void RemoteApp::set_animations_suspended(bool suspended) {
    animations_suspended_ = suspended;
    if (suspended) nav_position_ = nav_target();
}

void RemoteApp::draw(host::Scene& scene, host::TextRenderer&) {
    needs_redraw_ = false;
    // The flap eases toward its target; dt is capped so a long pause does not jump.
    const double now = now_seconds();
    const double dt = last_draw_seconds_ ? std::min(0.1, now - *last_draw_seconds_) : 0.0;
    last_draw_seconds_ = now;
    const double target = nav_target();
    if (animations_suspended_) {
        nav_position_ = target;
    } else {
        nav_position_ += (target - nav_position_) * (1.0 - std::exp(-14.0 * dt));
        if (std::abs(target - nav_position_) < 0.001) nav_position_ = target;
    }
    if (auto* ssh = std::get_if<SshSession>(&session_)) ssh->drain_output();
    take_device_frame();
    scene.fill_rect(bounds_, host::ColorTokens::dark().background);
}

bool RemoteApp::input(const host::InputEvent&, double) { return false; }

host::AccessNode RemoteApp::accessibility_tree() {
    return host::access_node(host::AccessRole::Group, "remote", "Remote");
}

bool RemoteApp::invoke_control(std::string_view, host::AccessAction, const std::optional<std::string>&) {
    return false;
}

bool RemoteApp::wants_frames() {
    if (!animations_suspended_ && std::abs(nav_target() - nav_position_) >= 0.001) return true;
    if (auto status = current_status()) {
        return status->kind == SessionStatus::Kind::Connecting || status->kind == SessionStatus::Kind::Connected;
    }
    return false;
}

// ----- The document -----

void RemoteApp::fix_selection() {
    if (!selection_ || !find_profile(*selection_)) {
        auto visible = visible_profiles(profiles_, search_text_);
        selection_ = visible.empty() ? std::nullopt : std::optional<ConnectionId>(visible.front().id);
    }
    if (active_session_ && !find_profile(*active_session_)) end_session();
}

void RemoteApp::document_changed(host::Document& document) {
    std::vector<ConnectionProfile> read = read_profiles(document);
    if (!document_loaded_) {
        if (read.empty()) {
            // The sample set reaches its document here; the normal list is empty and writes nothing.
            for (const ConnectionProfile& profile : profiles_) upsert_profile(document, profile);
        } else {
            profiles_ = std::move(read);
            fix_selection();
        }
        document_loaded_ = true;
        needs_redraw_ = true;
        return;
    }
    if (read == profiles_) return;
    profiles_ = std::move(read);
    fix_selection();
    needs_redraw_ = true;
}

std::vector<std::string> RemoteApp::operation_kinds() const { return {std::string(kRemoteOperationKind)}; }

std::optional<std::vector<host::ChangeHash>> RemoteApp::take_edit_baseline() { return edit_record_.take_baseline(); }

host::Resource RemoteApp::list_resources(const host::Document& document) {
    std::optional<SessionFacts> facts;
    if (active_session_) {
        facts = SessionFacts{*active_session_, false, std::nullopt, false};
        if (const auto* ssh = std::get_if<SshSession>(&session_)) {
            facts->ssh_connected = ssh->status().kind == SessionStatus::Kind::Connected;
            if (auto observation = ssh->host_key_observation()) {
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

// ----- Interface messages and edits -----

void RemoteApp::apply(const UiMessage& message) {
    std::visit(Overloaded{
                   [&](const message::ShowList&) {
                       view_ = view::List{};
                       if (narrow_ && nav_target() > 0.0) nav_open_ = NavOpen::Closed;
                   },
                   [&](const message::NewConnection&) {
                       view_ = view::NewForm{};
                       if (narrow_ && nav_target() > 0.0) nav_open_ = NavOpen::Closed;
                   },
                   [&](const message::EditConnection& edit) {
                       if (find_profile(edit.connection_id)) view_ = view::EditForm{edit.connection_id};
                   },
                   [&](const message::ConnectNow& connect) { start_session(connect.connection_id); },
                   [&](const message::EndSession&) { end_session(); },
               },
               message);
    needs_redraw_ = true;
}

void RemoteApp::dispatch_edit(const RemoteAction& action) {
    std::visit(Overloaded{
                   [&](const action::UpsertConnection& upsert) {
                       ConnectionProfile updated{upsert.id, upsert.name, upsert.host, upsert.port, upsert.user,
                                                 upsert.kind, upsert.auth, "Never", Presence::Unknown, upsert.group,
                                                 false};
                       auto it = std::find_if(profiles_.begin(), profiles_.end(),
                                              [&](const ConnectionProfile& p) { return p.id == upsert.id; });
                       if (it == profiles_.end()) {
                           profiles_.push_back(std::move(updated));
                       } else {
                           updated.last_used = it->last_used;
                           updated.presence = it->presence;
                           updated.favorite = it->favorite;
                           *it = std::move(updated);
                       }
                   },
                   [&](const action::RenameConnection& rename) {
                       for (auto& p : profiles_)
                           if (p.id == rename.id) p.name = rename.name;
                   },
                   [&](const action::SetFavorite& favorite) {
                       for (auto& p : profiles_)
                           if (p.id == favorite.id) p.favorite = favorite.favorite;
                   },
                   [&](const action::DeleteConnection& del) {
                       std::erase_if(profiles_, [&](const ConnectionProfile& p) { return p.id == del.id; });
                   },
               },
               action);
    needs_redraw_ = true;
    // Without a host there is nowhere to send it; the cached change stands either way.
    if (services_) (void)remote::dispatch_edit(edit_record_, services_->document_store(), action);
}

}  // namespace remote

namespace remote {

std::optional<std::string> RemoteApp::control_query(std::string_view name, const host::Document& document) {
    if (name == "profiles") return profiles_json(read_profiles(document));
    if (name == "terminal") {
        if (auto* ssh = std::get_if<SshSession>(&session_)) ssh->drain_output();
        return terminal_json(session_);
    }
    if (name == "state") {
        const std::string_view pending = std::holds_alternative<pending::Connect>(pending_) ? "connect"
                                         : std::holds_alternative<pending::Input>(pending_) ? "input"
                                                                                             : "none";
        return state_json(StateFacts{view_, active_session_, current_status(), selection_, search_text_, pending,
                                     session_identity_, profiles_.size(), session_view_.device_frame,
                                     session_view_.device_frames_taken});
    }
    return std::nullopt;
}

}  // namespace remote
