// Applying UI messages to the application.
#include <algorithm>

#include "app/remote_app.h"
#include "core/overloaded.h"
#include "app/visible_profiles.h"

namespace remote {
void RemoteApp::apply(const UiMessage& message) {
    auto close_narrow_panel = [&] {
        if (nav_.narrow && nav_.is_open()) nav_.open = NavOpen::Closed;
    };
    auto show_list = [&] {
        view_ = view::List{};
        drop_focus();
        close_narrow_panel();
    };
    std::visit(Overloaded{
                   [&](const message::ShowList&) { show_list(); },
                   [&](const message::CancelForm&) { show_list(); },
                   [&](const message::NewConnection&) {
                       open_form(std::nullopt);
                       close_narrow_panel();
                   },
                   [&](const message::EditConnection& edit) {
                       if (find_profile(edit.connection_id)) open_form(edit.connection_id);
                   },
                   [&](const message::ConnectNow& connect) { start_session(connect.connection_id); },
                   [&](const message::Select& select) { selection_ = select.connection_id; },
                   [&](const message::ToggleFavorite& toggle) {
                       if (const ConnectionProfile* p = find_profile(toggle.connection_id))
                           (void)edit_profiles(action::SetFavorite{p->id, !p->favorite});
                   },
                   [&](const message::FocusField& focus) { focus_field(focus.field); },
                   [&](const message::ToggleScale&) { sessions_.view().fit_to_window = !sessions_.view().fit_to_window; },
                   [&](const message::ToggleFullscreen&) { sessions_.view().fullscreen = !sessions_.view().fullscreen; },
                   [&](const message::EndSession&) { end_session(); },
                   [&](const message::ToggleNavigation&) { nav_.toggle(); },
                   [&](const message::SetKind&) { apply_form_message(message); },
                   [&](const message::SetAuth&) { apply_form_message(message); },
                   [&](const message::SaveForm&) { apply_form_message(message); },
                   [&](const message::SelectDevice&) { apply_form_message(message); },
                   [&](const message::RequestConnect&) { apply_confirmation_message(message); },
                   [&](const message::RequestDelete&) { apply_confirmation_message(message); },
                   [&](const message::RequestTrustKey&) { apply_confirmation_message(message); },
                   [&](const message::RequestForgetKey&) { apply_confirmation_message(message); },
                   [&](const message::ConfirmPending&) { apply_confirmation_message(message); },
                   [&](const message::CancelPending&) { apply_confirmation_message(message); },
               },
               message);
    needs_redraw_ = true;
}

void RemoteApp::focus_field(TextField field) {
    if (focused_field_ && *focused_field_ != field) {
        inputs_[field_index(*focused_field_)].set_focused(false);
        // Leaving a form field is what lets its problems show.
        mark_touched(form_, *focused_field_);
    }
    focused_field_ = field;
    inputs_[field_index(field)].set_focused(true);
    needs_redraw_ = true;
}

void RemoteApp::drop_focus() {
    if (!focused_field_) return;
    inputs_[field_index(*focused_field_)].set_focused(false);
    mark_touched(form_, *focused_field_);
    focused_field_.reset();
    needs_redraw_ = true;
}

std::vector<std::size_t> RemoteApp::visible_order() const {
    if (!order_cache_ || order_cache_->search != search_text_ || order_cache_->profiles_revision != profiles_.revision())
        order_cache_ = OrderCache{profiles_.revision(), search_text_, visible_profile_indexes(profiles_, search_text_)};
    return order_cache_->order;
}

void RemoteApp::scroll_selection_into_view() {
    if (!selection_ || !list_layout_) return;
    const std::vector<std::size_t> order = visible_order();
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (profiles_[order[i]].id == *selection_) {
            scroll_into_view(list_scroll_, *list_layout_, i);
            clamp_scroll(list_scroll_, *list_layout_, order.size());
            return;
        }
    }
}

void RemoteApp::move_selection(int step) {
    const std::vector<std::size_t> order = visible_order();
    if (order.empty()) return;
    // Without a selection (or with one the filter hides) the position counts as the first row.
    std::size_t at = 0;
    for (std::size_t i = 0; i < order.size(); ++i)
        if (selection_ && profiles_[order[i]].id == *selection_) at = i;
    const std::size_t last = order.size() - 1;
    const std::size_t next = step > 0 ? std::min(at + 1, last) : (at == 0 ? 0 : at - 1);
    apply(message::Select{profiles_[order[next]].id});
    scroll_selection_into_view();
}

void RemoteApp::set_search_from_accessibility(std::string text) {
    inputs_[field_index(TextField::Search)].set_text(text);
    search_text_ = inputs_[field_index(TextField::Search)].text();
    const std::vector<std::size_t> order = visible_order();
    selection_ = order.empty() ? std::nullopt : std::optional<ConnectionId>(profiles_[order.front()].id);
    list_scroll_.offset = 0;
    needs_redraw_ = true;
}

}  // namespace remote
