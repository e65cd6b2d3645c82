/*
 * Specialises Shape for each action and operation struct, which fixes its variant name, the
 * expecting text used in error messages, and its fields. The order of each fields tuple is the
 * order that write_struct writes and that the array form must follow. A key string here is the
 * JSON key on both write and read, so changing it changes what is accepted. A specialisation with
 * an empty tuple is read and written as a bare variant name.
 */
#pragma once
// The variant names and field orders of the action vocabulary's JSON form, the one place
// that states them.
#include <string_view>
#include <tuple>

#include "actions/remote_action.h"
#include "actions/remote_operation.h"
#include "actions/tagged_json.h"

namespace remote::json {

// The expecting text is built by concatenating string literals; for example, "RemoteAction" and
// "SetFavorite" give "struct variant RemoteAction::SetFavorite".
#define REMOTE_VARIANT_SHAPE(Enum, Name)              \
    static constexpr std::string_view variant = Name; \
    static constexpr std::string_view expecting = "struct variant " Enum "::" Name;

template <>
struct Shape<action::UpsertConnection> {
    using T = action::UpsertConnection;
    // Eight fields, so the array form of UpsertConnection needs exactly eight elements in this
    // order.
    REMOTE_VARIANT_SHAPE("RemoteAction", "UpsertConnection")
    static constexpr auto fields = std::make_tuple(
        field("id", &T::id), field("name", &T::name), field("host", &T::host), field("port", &T::port),
        field("user", &T::user), field("kind", &T::kind), field("auth", &T::auth), field("group", &T::group));
};

template <>
struct Shape<action::RenameConnection> {
    using T = action::RenameConnection;
    REMOTE_VARIANT_SHAPE("RemoteAction", "RenameConnection")
    static constexpr auto fields = std::make_tuple(field("id", &T::id), field("name", &T::name));
};

template <>
struct Shape<action::SetFavorite> {
    using T = action::SetFavorite;
    REMOTE_VARIANT_SHAPE("RemoteAction", "SetFavorite")
    static constexpr auto fields = std::make_tuple(field("id", &T::id), field("favorite", &T::favorite));
};

template <>
struct Shape<action::DeleteConnection> {
    using T = action::DeleteConnection;
    REMOTE_VARIANT_SHAPE("RemoteAction", "DeleteConnection")
    static constexpr auto fields = std::make_tuple(field("id", &T::id));
};

template <>
struct Shape<operation::ShowConnections> {
    using T = operation::ShowConnections;
    // The empty tuple makes field_count zero, so this operation travels as the bare string
    // "ShowConnections".
    REMOTE_VARIANT_SHAPE("RemoteOperation", "ShowConnections")
    static constexpr auto fields = std::tuple<>();
};

template <>
struct Shape<operation::NewConnectionForm> {
    using T = operation::NewConnectionForm;
    REMOTE_VARIANT_SHAPE("RemoteOperation", "NewConnectionForm")
    static constexpr auto fields = std::tuple<>();
};

template <>
struct Shape<operation::EditConnection> {
    using T = operation::EditConnection;
    REMOTE_VARIANT_SHAPE("RemoteOperation", "EditConnection")
    static constexpr auto fields = std::make_tuple(field("connection_id", &T::connection_id));
};

template <>
struct Shape<operation::Connect> {
    using T = operation::Connect;
    REMOTE_VARIANT_SHAPE("RemoteOperation", "Connect")
    static constexpr auto fields = std::make_tuple(field("connection_id", &T::connection_id));
};

template <>
struct Shape<operation::Disconnect> {
    using T = operation::Disconnect;
    REMOTE_VARIANT_SHAPE("RemoteOperation", "Disconnect")
    static constexpr auto fields = std::make_tuple(field("connection_id", &T::connection_id));
};

template <>
struct Shape<operation::SendText> {
    using T = operation::SendText;
    REMOTE_VARIANT_SHAPE("RemoteOperation", "SendText")
    static constexpr auto fields = std::make_tuple(field("connection_id", &T::connection_id), field("text", &T::text));
};

template <>
struct Shape<operation::TrustSshHostKey> {
    using T = operation::TrustSshHostKey;
    REMOTE_VARIANT_SHAPE("RemoteOperation", "TrustSshHostKey")
    static constexpr auto fields =
        std::make_tuple(field("connection_id", &T::connection_id), field("observed", &T::observed));
};

template <>
struct Shape<operation::ForgetSshHostKey> {
    using T = operation::ForgetSshHostKey;
    REMOTE_VARIANT_SHAPE("RemoteOperation", "ForgetSshHostKey")
    static constexpr auto fields = std::make_tuple(field("connection_id", &T::connection_id));
};

template <>
struct Shape<operation::ImportSshConfig> {
    using T = operation::ImportSshConfig;
    // Field-less like ShowConnections and NewConnectionForm, so the JSON value null is also
    // accepted as its body.
    REMOTE_VARIANT_SHAPE("RemoteOperation", "ImportSshConfig")
    static constexpr auto fields = std::tuple<>();
};

#undef REMOTE_VARIANT_SHAPE

}  // namespace remote::json
