/*
 * Checks each fixed text form of connection kinds and auth methods against a table, the fallbacks
 * used when stored text is not recognised, the exact matching of JSON names, and that profile
 * equality looks at every field. Each table test loops over its rows under SCOPED_TRACE, so a
 * failure names the row. Where a parse function exists, the test reads the written form back, so
 * each row also proves the round trip.
 */
#include <gtest/gtest.h>

#include <vector>

#include "doc/profile.h"

namespace remote {
namespace {

// One row pins every text and default tied to a kind, so a new ConnectionKind needs a new row here
// or it goes unchecked. The widget suffix is compared with the document column, so for kinds the
// two must stay equal. The label differs from them only for Orvi.
TEST(ConnectionKindText, EveryFormMatchesTheTable) {
    struct Row {
        ConnectionKind kind;
        const char* document;
        const char* label;
        const char* json;
        std::uint16_t port;
        // The rows list methods in order, and the comparison below is between vectors, so the
        // order that allowed_auth_methods returns is part of what is checked, not just which
        // methods it holds.
        std::vector<AuthMethod> auth;
        bool user;
    };
    const Row rows[] = {
        {ConnectionKind::Ssh, "SSH", "SSH", "Ssh", 22, {AuthMethod::Password, AuthMethod::PublicKey}, true},
        {ConnectionKind::Vnc, "VNC", "VNC", "Vnc", 5900, {AuthMethod::Password}, false},
        {ConnectionKind::Rdp, "RDP", "RDP", "Rdp", 3389, {AuthMethod::Password}, true},
        {ConnectionKind::Orvi, "Orvi", "Orvi device", "Orvi", 0, {AuthMethod::DeviceIdentity}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.document);
        EXPECT_EQ(document_value(row.kind), row.document);
        EXPECT_EQ(widget_suffix(row.kind), row.document);
        EXPECT_EQ(label(row.kind), row.label);
        EXPECT_EQ(json_name(row.kind), row.json);
        EXPECT_EQ(default_port(row.kind), row.port);
        auto allowed = allowed_auth_methods(row.kind);
        // The returned range is copied into a vector so that it can be compared element by element
        // with the row.
        EXPECT_EQ(std::vector<AuthMethod>(allowed.begin(), allowed.end()), row.auth);
        EXPECT_EQ(stores_user(row.kind), row.user);
        EXPECT_EQ(connection_kind_from_document(row.document), row.kind);
        EXPECT_EQ(connection_kind_from_json_name(row.json), row.kind);
    }
}

// For auth methods the label equals the document text, while the widget suffix is a lower-case,
// hyphenated form of it.
TEST(AuthMethodText, EveryFormMatchesTheTable) {
    struct Row {
        AuthMethod auth;
        const char* document;
        const char* widget;
        const char* json;
    };
    const Row rows[] = {
        {AuthMethod::Password, "Password", "password", "Password"},
        {AuthMethod::PublicKey, "Public key", "public-key", "PublicKey"},
        {AuthMethod::DeviceIdentity, "Device identity", "device-identity", "DeviceIdentity"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.document);
        EXPECT_EQ(document_value(row.auth), row.document);
        EXPECT_EQ(label(row.auth), row.document);
        EXPECT_EQ(widget_suffix(row.auth), row.widget);
        EXPECT_EQ(json_name(row.auth), row.json);
        EXPECT_EQ(auth_method_from_document(row.document), row.auth);
        EXPECT_EQ(auth_method_from_json_name(row.json), row.auth);
    }
}

// Document parsing is exact and case-sensitive. Any other text gives a default: a different case,
// a trailing space or the Orvi label gives Ssh, an unknown auth method gives Password and an
// unknown presence gives Unknown. The exact "RDP" and "Orvi" lines show that the fallback is not
// applied to everything.
TEST(StoredValues, UnrecognisedTextFallsBack) {
    for (const char* text : {"", "ssh", "vnc", "Vnc", "RDP ", "orvi", "Orvi device"}) {
        EXPECT_EQ(connection_kind_from_document(text), ConnectionKind::Ssh) << text;
    }
    EXPECT_EQ(connection_kind_from_document("RDP"), ConnectionKind::Rdp);
    EXPECT_EQ(connection_kind_from_document("Orvi"), ConnectionKind::Orvi);
    for (const char* text : {"", "password", "PublicKey", "public key", "Public  key", "DeviceIdentity"}) {
        EXPECT_EQ(auth_method_from_document(text), AuthMethod::Password) << text;
    }
    EXPECT_EQ(presence_from_document("online"), Presence::Online);
    EXPECT_EQ(presence_from_document("offline"), Presence::Offline);
    for (const char* text : {"", "unknown", "Online", "OFFLINE", "away"}) {
        EXPECT_EQ(presence_from_document(text), Presence::Unknown) << text;
    }
    // Unknown is written as "unknown", which is not "online" or "offline" and so parses back to
    // Unknown through the fallback.
    EXPECT_EQ(document_value(Presence::Unknown), "unknown");
}

// Unlike document parsing, JSON-name parsing returns an empty optional for anything that is not an
// exact name, so a caller can tell bad input apart from a default.
TEST(JsonNames, AreMatchedExactly) {
    for (const char* text : {"ssh", "SSH", "Orvi device", "", "Ssh "}) {
        EXPECT_FALSE(connection_kind_from_json_name(text).has_value()) << text;
    }
    for (const char* text : {"password", "Public key", "publicKey", ""}) {
        EXPECT_FALSE(auth_method_from_json_name(text).has_value()) << text;
    }
}

// Each lambda changes exactly one field. A fresh copy equals base before the change and must
// differ after it, so operator== has to compare every field these lambdas touch. A new profile
// field needs a new lambda here.
TEST(ConnectionProfile, EqualOnlyWhenEveryFieldIsEqual) {
    ConnectionProfile base;
    base.id = ConnectionId::generate();
    base.name = "Build box";
    using Change = void (*)(ConnectionProfile&);
    const Change changes[] = {
        [](ConnectionProfile& p) { p.id = ConnectionId::generate(); },
        [](ConnectionProfile& p) { p.name += "x"; },
        [](ConnectionProfile& p) { p.host = "h"; },
        [](ConnectionProfile& p) { p.port = 1; },
        [](ConnectionProfile& p) { p.user = "u"; },
        [](ConnectionProfile& p) { p.kind = ConnectionKind::Vnc; },
        [](ConnectionProfile& p) { p.auth = AuthMethod::PublicKey; },
        [](ConnectionProfile& p) { p.last_used = "just now"; },
        [](ConnectionProfile& p) { p.presence = Presence::Online; },
        [](ConnectionProfile& p) { p.group = "g"; },
        [](ConnectionProfile& p) { p.favorite = true; },
    };
    for (auto change : changes) {
        // The copy is made again for each change, so that changes never pile up across iterations.
        ConnectionProfile other = base;
        EXPECT_EQ(other, base);
        change(other);
        EXPECT_NE(other, base);
    }
}

}  // namespace
}  // namespace remote
