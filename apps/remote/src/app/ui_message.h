/*
 * Defines every UI action as one variant of small value structs, and the six text fields that can
 * hold focus. Each message carries only the id, index or choice it needs, and all of them default
 * their equality. RemoteApp::apply visits the variant and passes the form, confirmation and share
 * groups to their own handlers. A new alternative must be handled there, and the size check at the
 * end must change with it.
 */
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

// Lists the fields in enum order, so field_index(kTextFields[i]) equals i. TextFields sizes its
// input array from this list.
inline constexpr std::array<TextField, 6> kTextFields = {TextField::Search, TextField::Name, TextField::Host,
                                                         TextField::Port,   TextField::User, TextField::Group};

// "Search machines…  ( / )", "My machine", "hostname or IP", "Port", "username",
// "group (optional)". The form swaps the host placeholder for Orvi device profiles.
std::string_view placeholder(TextField field);
// Used by the form in place of the host placeholder for device profiles.
inline constexpr std::string_view kOrviHostPlaceholder = "certified Orvi endpoint id";

// The enum values 0 to 5 serve directly as array indices. A new field must continue that sequence
// and be added to kTextFields.
inline std::size_t field_index(TextField field) {
    return static_cast<std::size_t>(field);
}

namespace message {
struct ShowList {
    bool operator==(const ShowList&) const = default;
};
struct NewConnection {
    bool operator==(const NewConnection&) const = default;
};
struct EditConnection {
    ConnectionId connection_id;
    bool operator==(const EditConnection&) const = default;
};
struct ConnectNow {
    ConnectionId connection_id;
    bool operator==(const ConnectNow&) const = default;
};
struct RequestConnect {
    ConnectionId connection_id;
    bool operator==(const RequestConnect&) const = default;
};
struct Select {
    ConnectionId connection_id;
    bool operator==(const Select&) const = default;
};
struct ToggleFavorite {
    ConnectionId connection_id;
    bool operator==(const ToggleFavorite&) const = default;
};
struct RequestDelete {
    ConnectionId connection_id;
    bool operator==(const RequestDelete&) const = default;
};
struct RequestTrustKey {
    ConnectionId connection_id;
    bool operator==(const RequestTrustKey&) const = default;
};
struct RequestForgetKey {
    ConnectionId connection_id;
    bool operator==(const RequestForgetKey&) const = default;
};
struct ConfirmPending {
    bool operator==(const ConfirmPending&) const = default;
};
struct CancelPending {
    bool operator==(const CancelPending&) const = default;
};
struct FocusField {
    TextField field = TextField::Search;
    bool operator==(const FocusField&) const = default;
};
struct SetKind {
    ConnectionKind kind = ConnectionKind::Ssh;
    bool operator==(const SetKind&) const = default;
};
struct SetAuth {
    AuthMethod auth = AuthMethod::Password;
    bool operator==(const SetAuth&) const = default;
};
struct SaveForm {
    bool operator==(const SaveForm&) const = default;
};
struct CancelForm {
    bool operator==(const CancelForm&) const = default;
};
struct ToggleScale {
    bool operator==(const ToggleScale&) const = default;
};
struct ToggleFullscreen {
    bool operator==(const ToggleFullscreen&) const = default;
};
struct EndSession {
    bool operator==(const EndSession&) const = default;
};
struct SelectDevice {
    // A position in a list, not an id.
    std::size_t index = 0;
    bool operator==(const SelectDevice&) const = default;
};
struct ToggleNavigation {
    bool operator==(const ToggleNavigation&) const = default;
};
struct ToggleSessionMenu {
    bool operator==(const ToggleSessionMenu&) const = default;
};
struct ChooseSessionMenu {
    SessionMenuItem item = SessionMenuItem::SendCtrlAltDel;
    bool operator==(const ChooseSessionMenu&) const = default;
};
struct ImportSshConfig {
    bool operator==(const ImportSshConfig&) const = default;
};
// Answers and ends a device's request for this machine's screen.
struct AllowShare {
    // The request number from the host, passed back to answer_share or to revoke_share.
    std::uint64_t request = 0;
    bool operator==(const AllowShare&) const = default;
};
struct DenyShare {
    std::uint64_t request = 0;
    bool operator==(const DenyShare&) const = default;
};
struct StopSharing {
    std::uint64_t request = 0;
    bool operator==(const StopSharing&) const = default;
};
struct CopyMachineId {
    bool operator==(const CopyMachineId&) const = default;
};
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

// Adding or removing an alternative breaks the build here. Because the variant index is the tag,
// any change to the list or its order changes the tags.
static_assert(std::variant_size_v<UiMessage> == 29);

}  // namespace remote
