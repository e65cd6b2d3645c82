#pragma once
// The messages every click, key and accessibility action becomes, and the text fields that
// can hold focus.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "app/session_view/session_menu.h"
#include "core/connection_id.h"
#include "doc/profile.h"

namespace remote {

// The six text inputs, in focus-table order.
enum class TextField : std::uint8_t { Search = 0, Name = 1, Host = 2, Port = 3, User = 4, Group = 5 };

inline constexpr std::array<TextField, 6> kTextFields = {TextField::Search, TextField::Name, TextField::Host,
                                                         TextField::Port,   TextField::User, TextField::Group};

// "Search machines…  ( / )", "My machine", "hostname or IP", "Port", "username",
// "group (optional)". The form swaps the host placeholder for Orvi device profiles.
std::string_view placeholder(TextField field);
inline constexpr std::string_view kOrviHostPlaceholder = "certified Orvi endpoint id";

inline std::size_t field_index(TextField field) {
    return static_cast<std::size_t>(field);
}

namespace message {
struct ShowList {};
struct NewConnection {};
struct EditConnection {
    ConnectionId connection_id;
};
struct ConnectNow {
    ConnectionId connection_id;
};
struct RequestConnect {
    ConnectionId connection_id;
};
struct Select {
    ConnectionId connection_id;
};
struct ToggleFavorite {
    ConnectionId connection_id;
};
struct RequestDelete {
    ConnectionId connection_id;
};
struct RequestTrustKey {
    ConnectionId connection_id;
};
struct RequestForgetKey {
    ConnectionId connection_id;
};
struct ConfirmPending {};
struct CancelPending {};
struct FocusField {
    TextField field = TextField::Search;
};
struct SetKind {
    ConnectionKind kind = ConnectionKind::Ssh;
};
struct SetAuth {
    AuthMethod auth = AuthMethod::Password;
};
struct SaveForm {};
struct CancelForm {};
struct ToggleScale {};
struct ToggleFullscreen {};
struct EndSession {};
struct SelectDevice {
    std::size_t index = 0;
};
struct ToggleNavigation {};
struct ToggleSessionMenu {};
struct ChooseSessionMenu {
    SessionMenuItem item = SessionMenuItem::SendCtrlAltDel;
};
struct ImportSshConfig {};
// Answers and ends a device's request for this machine's screen.
struct AllowShare {
    std::uint64_t request = 0;
};
struct DenyShare {
    std::uint64_t request = 0;
};
struct StopSharing {
    std::uint64_t request = 0;
};
struct CopyMachineId {};
}  // namespace message

// The variant index is the message's tag.
using UiMessage =
    std::variant<message::ShowList, message::NewConnection, message::EditConnection, message::ConnectNow,
                 message::RequestConnect, message::Select, message::ToggleFavorite, message::RequestDelete,
                 message::RequestTrustKey, message::RequestForgetKey, message::ConfirmPending, message::CancelPending,
                 message::FocusField, message::SetKind, message::SetAuth, message::SaveForm, message::CancelForm,
                 message::ToggleScale, message::ToggleFullscreen, message::EndSession, message::SelectDevice,
                 message::ToggleNavigation, message::ToggleSessionMenu, message::ChooseSessionMenu,
                 message::ImportSshConfig, message::AllowShare, message::DenyShare, message::StopSharing,
                 message::CopyMachineId>;

static_assert(std::variant_size_v<UiMessage> == 29);

}  // namespace remote
