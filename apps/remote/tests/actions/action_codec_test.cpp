/*
 * Tests for the JSON codec of remote actions and operations, checked by exact strings. Encoding is
 * pinned byte for byte, including escaping and the replacement of ill-formed UTF-8, and every
 * variant must decode back to an equal value. Decoding also accepts array forms, members in any
 * order, unknown members and enums written as {"Name":null}, and each rejection has an exact error
 * text. Nesting depth and value count are bounded, and each variant has a label, a name and a
 * contract. The JSON literals write "ID" where the shared connection id goes, and with_id puts it
 * in before encoding or decoding.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actions/action_codec.h"

namespace remote {
namespace {

// Lower-case text of the shared id. The case at ReadsEveryAcceptedForm spells it in upper case and
// expects the same id, and error texts that quote the id are built from this string rather than
// through with_id.
const char* const kIdText = "0f8e6c2a-1b3d-4c5e-8f70-112233445566";
// Dereferenced without a check: the tests assume this text parses. It is built during static
// initialization, before any test runs.
const ConnectionId kId = *ConnectionId::parse(kIdText);

std::string with_id(std::string text) {
    // Each search starts again from the beginning, which ends only because the replacement text
    // contains no upper-case "ID". Lower-case "id" keys and names such as "id2" are left alone, so
    // only the placeholder is replaced.
    for (auto at = text.find("ID"); at != std::string::npos; at = text.find("ID")) text.replace(at, 2, kIdText);
    return text;
}

// The name holds quotes, so every use of this fixture also tests escaping; 2222 is a port that is
// neither 0 nor the maximum.
action::UpsertConnection upsert() {
    return {kId, "Build \"box\"", "build.example", 2222, "ops", ConnectionKind::Ssh, AuthMethod::PublicKey, "Lab"};
}

// Each encoder returns a kind string with the JSON: "remote.action" for actions and
// "remote.operation" for operations. A variant with no fields, such as ShowConnections, is written
// as a bare JSON string, not as an object.
TEST(ActionJson, ExamplesAreWrittenByteForByte) {
    EXPECT_EQ(encode_action(action::SetFavorite{kId, true}),
              (EncodedAction{"remote.action", with_id(R"({"SetFavorite":{"id":"ID","favorite":true}})")}));
    EXPECT_EQ(encode_operation(operation::ShowConnections{}),
              (EncodedAction{"remote.operation", R"("ShowConnections")"}));
    EXPECT_EQ(encode_operation(operation::SendText{kId, "uptime"}),
              (EncodedAction{"remote.operation", with_id(R"({"SendText":{"connection_id":"ID","text":"uptime"}})")}));
}

TEST(ActionJson, StructVariantsWriteEveryFieldInOrder) {
    struct Case {
        std::string json;
        std::string expected;
    };
    const Case cases[] = {
        {encode_action(upsert()).json,
         with_id(R"({"UpsertConnection":{"id":"ID","name":"Build \"box\"","host":"build.example","port":2222,)"
                 R"("user":"ops","kind":"Ssh","auth":"PublicKey","group":"Lab"}})")},
        {encode_action(
             action::UpsertConnection{kId, "", "n0de", 0, "", ConnectionKind::Orvi, AuthMethod::DeviceIdentity, ""})
             .json,
         with_id(R"({"UpsertConnection":{"id":"ID","name":"","host":"n0de","port":0,)"
                 R"("user":"","kind":"Orvi","auth":"DeviceIdentity","group":""}})")},
        {encode_action(action::RenameConnection{kId, "a\\b\n\t\x01\x7f\xc3\xa9"}).json,
         with_id(R"({"RenameConnection":{"id":"ID","name":"a\\b\n\t\u0001)"
                 "\x7f\xc3\xa9"
                 R"("}})")},
        {encode_action(action::DeleteConnection{kId}).json, with_id(R"({"DeleteConnection":{"id":"ID"}})")},
        {encode_operation(operation::NewConnectionForm{}).json, R"("NewConnectionForm")"},
        {encode_operation(operation::ImportSshConfig{}).json, R"("ImportSshConfig")"},
        {encode_operation(operation::TrustSshHostKey{kId, {"ssh-ed25519", "SHA256:abc"}}).json,
         with_id(
             R"({"TrustSshHostKey":{"connection_id":"ID","observed":{"algorithm":"ssh-ed25519","fingerprint":"SHA256:abc"}}})")},
        {encode_operation(operation::ForgetSshHostKey{kId}).json,
         with_id(R"({"ForgetSshHostKey":{"connection_id":"ID"}})")},
        // Ill-formed UTF-8 cannot reach the wire: it is written as U+FFFD.
        {encode_operation(operation::SendText{kId,
                                              "a\xff"
                                              "b"})
             .json,
         with_id(R"({"SendText":{"connection_id":"ID","text":"a)"
                 "\xef\xbf\xbd"
                 R"(b"}})")},
    };
    // Comparing strings rather than parsed JSON makes member order and escaping part of what is
    // checked.
    for (const auto& c : cases) EXPECT_EQ(c.json, c.expected);
}

// Covers every ConnectionKind with every AuthMethod. Port 0 for Orvi and 65535 for the rest hit
// both ends of the u16 range. The name mixes CJK text, a quote, a backslash, control 0x1f and a
// four-byte emoji, and generated ids add values that differ from kId.
TEST(ActionJson, EveryVariantRoundTrips) {
    std::vector<RemoteAction> actions = {action::RenameConnection{kId, ""}, action::SetFavorite{kId, false},
                                         action::SetFavorite{ConnectionId::generate(), true},
                                         action::DeleteConnection{ConnectionId::generate()}};
    for (ConnectionKind kind : kConnectionKinds) {
        for (AuthMethod auth : kAuthMethods) {
            action::UpsertConnection u = upsert();
            u.kind = kind;
            u.auth = auth;
            u.port = kind == ConnectionKind::Orvi ? 0 : 65535;
            u.name = "\xe6\x97\xa5\xe6\x9c\xac \"q\" \\ \x1f\xf0\x9f\x99\x82";
            actions.push_back(u);
        }
    }
    for (const auto& a : actions) {
        EncodedAction encoded = encode_action(a);
        Result<RemoteAction> decoded = decode_action(encoded.json);
        // ASSERT stops the loop at the first failure, and the message shows the JSON and the
        // decoder's error.
        ASSERT_TRUE(decoded.ok()) << encoded.json << ": " << decoded.error();
        EXPECT_EQ(*decoded, a) << encoded.json;
    }
    // The SendText text is built with an explicit length of 7 so that the embedded NUL and the
    // carriage return are kept; a plain literal would stop at the NUL. The empty algorithm and the
    // non-ASCII fingerprint test the nested HostKeyIdentity.
    const std::vector<RemoteOperation> operations = {
        operation::ShowConnections{},
        operation::NewConnectionForm{},
        operation::EditConnection{kId},
        operation::Connect{kId},
        operation::Disconnect{kId},
        operation::SendText{kId, std::string("ls\0-l\r", 7)},
        operation::TrustSshHostKey{kId, {"", "SHA256:\xc3\xa9"}},
        operation::ForgetSshHostKey{kId},
        operation::ImportSshConfig{},
    };
    for (const auto& o : operations) {
        EncodedAction encoded = encode_operation(o);
        // decode_operation returns an optional around a Result. An empty optional means the kind
        // was not one it decodes; an engaged one holds either the operation or an error.
        auto decoded = decode_operation(encoded.kind, encoded.json);
        ASSERT_TRUE(decoded.has_value());
        ASSERT_TRUE(decoded->ok()) << encoded.json << ": " << decoded->error();
        EXPECT_EQ(decoded->value(), o) << encoded.json;
    }
}

TEST(ActionJson, ReadsEveryAcceptedForm) {
    struct Case {
        std::string json;
        RemoteAction expected;
    };
    const Case cases[] = {
        {R"({"DeleteConnection":{"id":"ID","note":{"deep":[1,2,{"x":null}]},"id2":5}})", action::DeleteConnection{kId}},
        {R"({"SetFavorite":["ID",true]})", action::SetFavorite{kId, true}},
        {R"({"SetFavorite":{"favorite":false,"id":"ID"}})", action::SetFavorite{kId, false}},
        {" \n\t{ \"RenameConnection\" : { \"name\" : \"x\" , \"id\" : \"ID\" } }\r\n ",
         action::RenameConnection{kId, "x"}},
        {R"({"RenameConnection":{"id":"0F8E6C2A-1B3D-4C5E-8F70-112233445566","name":"\u00e9\ud83d\ude42"}})",
         action::RenameConnection{kId, "\xc3\xa9\xf0\x9f\x99\x82"}},
        {R"({"UpsertConnection":["ID","n","h",0,"u","Vnc","Password","g"]})",
         action::UpsertConnection{kId, "n", "h", 0, "u", ConnectionKind::Vnc, AuthMethod::Password, "g"}},
        {R"({"UpsertConnection":{"group":"","auth":{"DeviceIdentity":null},"kind":{"Orvi":null},"user":"","port":65535,"host":"h","name":"n","id":"ID"}})",
         action::UpsertConnection{kId, "n", "h", 65535, "", ConnectionKind::Orvi, AuthMethod::DeviceIdentity, ""}},
        // Unknown members may repeat; only the variant's own fields may not.
        {R"({"DeleteConnection":{"x":1,"x":2,"id":"ID"}})", action::DeleteConnection{kId}},
    };
    for (const auto& c : cases) {
        // with_id is applied before decoding, so the expected values can use kId directly.
        Result<RemoteAction> decoded = decode_action(with_id(c.json));
        ASSERT_TRUE(decoded.ok()) << c.json << ": " << decoded.error();
        EXPECT_EQ(*decoded, c.expected) << c.json;
    }
}

// A unit operation decodes from a bare string or from {"Name":null}. A struct operation decodes
// from an array as well. The nested host key may be an array or an object, and its unknown "extra"
// member is ignored.
TEST(OperationJson, UnitVariantsAsStringOrNullObject) {
    struct Case {
        std::string json;
        RemoteOperation expected;
    };
    const Case cases[] = {
        {R"("ShowConnections")", operation::ShowConnections{}},
        {R"({"ShowConnections":null})", operation::ShowConnections{}},
        {R"({"NewConnectionForm":null})", operation::NewConnectionForm{}},
        {R"({"Connect":["ID"]})", operation::Connect{kId}},
        {R"({"TrustSshHostKey":["ID",["rsa-sha2-512","SHA256:k"]]})",
         operation::TrustSshHostKey{kId, {"rsa-sha2-512", "SHA256:k"}}},
        {R"({"TrustSshHostKey":{"observed":{"fingerprint":"f","algorithm":"a","extra":1},"connection_id":"ID"}})",
         operation::TrustSshHostKey{kId, {"a", "f"}}},
    };
    for (const auto& c : cases) {
        auto decoded = decode_operation("remote.operation", with_id(c.json));
        // The message is only built when the assertion fails; it avoids calling error() on an
        // empty optional by printing "nothing" instead.
        ASSERT_TRUE(decoded && decoded->ok()) << c.json << ": " << (decoded ? decoded->error() : "nothing");
        EXPECT_EQ(decoded->value(), c.expected) << c.json;
    }
}

// The kind must match "remote.operation" exactly: the action kind, a capital letter, a trailing
// space, a plural and an empty string all give an empty optional. A matching kind with broken JSON
// gives a value holding an error, which keeps "not an operation" apart from "a bad operation".
TEST(OperationJson, OnlyTheOperationKindIsDecoded) {
    const std::string valid = R"("ShowConnections")";
    for (const char* kind : {"remote.action", "Remote.operation", "remote.operation ", "", "remote.operations"}) {
        EXPECT_FALSE(decode_operation(kind, valid).has_value()) << kind;
    }
    auto failed = decode_operation("remote.operation", "{");
    ASSERT_TRUE(failed.has_value());
    EXPECT_FALSE(failed->ok());
}

// Each ill-formed input must fail with exactly this text, so any change to a message breaks these
// cases.
TEST(ActionJson, ErrorsNameWhatWentWrong) {
    struct Case {
        std::string json;
        std::string error;
    };
    // The variants are listed in declaration order, as the unknown-variant message prints them.
    const std::string actions = "`UpsertConnection`, `RenameConnection`, `SetFavorite`, `DeleteConnection`";
    // Notable cases: the length message says "element" for a count of 1 and "elements" otherwise.
    // A number where a u16 is expected fails by value when out of range but by type when it is a
    // float or a string. Enum names are case-sensitive. A NUL after the value counts as trailing
    // characters. An object must have exactly one key, so zero and two both fail. A lone low
    // surrogate or a raw 0xff inside a string is rejected here, while the encoder replaces such
    // bytes. Reader errors give byte offsets: "\"ShowConnections\xf0" is 1 + 15 + 1 = 17 bytes and
    // stops at 17, and "{\"SetFavorite\":" is 15 bytes and stops at 15.
    const Case cases[] = {
        {R"({"SetFavorite":{"id":"ID"}})", "missing field `favorite`"},
        {R"({"UpsertConnection":{"id":"ID","name":"n","host":"h","port":1,"user":"","kind":"Ssh","auth":"Password"}})",
         "missing field `group`"},
        {R"({"SetFavorite":{"id":"ID","favorite":true,"id":"ID"}})", "duplicate field `id`"},
        {R"({"SetFavorite":["ID"]})",
         "invalid length 1, expected struct variant RemoteAction::SetFavorite with 2 elements"},
        {R"({"SetFavorite":["ID",true,true]})",
         "invalid length 3, expected struct variant RemoteAction::SetFavorite with 2 elements"},
        {R"({"DeleteConnection":[]})",
         "invalid length 0, expected struct variant RemoteAction::DeleteConnection with 1 element"},
        {R"({"RenameConnection":[]})",
         "invalid length 0, expected struct variant RemoteAction::RenameConnection with 2 elements"},
        {R"({"UpsertConnection":["ID"]})",
         "invalid length 1, expected struct variant RemoteAction::UpsertConnection with 8 elements"},
        {R"({"SetFavorite":"ID"})",
         "invalid type: string \"" + std::string(kIdText) + "\", expected struct variant RemoteAction::SetFavorite"},
        {R"({"Foo":{}})", "unknown variant `Foo`, expected one of " + actions},
        {R"("setFavorite")", "unknown variant `setFavorite`, expected one of " + actions},
        {R"("DeleteConnection")", "invalid type: unit variant, expected struct variant"},
        {R"({"DeleteConnection":{"id":"x"}})", "invalid value: string \"x\", expected a formatted UUID string"},
        {R"({"DeleteConnection":{"id":"ID "}})",
         "invalid value: string \"" + std::string(kIdText) + " \", expected a formatted UUID string"},
        {R"({"DeleteConnection":{"id":7}})", "invalid type: integer `7`, expected a formatted UUID string"},
        {R"({"UpsertConnection":["ID","n","h",65536,"u","Ssh","Password","g"]})",
         "invalid value: integer `65536`, expected u16"},
        {R"({"UpsertConnection":["ID","n","h",-1,"u","Ssh","Password","g"]})",
         "invalid value: integer `-1`, expected u16"},
        {R"({"UpsertConnection":["ID","n","h",22.5,"u","Ssh","Password","g"]})",
         "invalid type: floating point `22.5`, expected u16"},
        {R"({"UpsertConnection":["ID","n","h","22","u","Ssh","Password","g"]})",
         "invalid type: string \"22\", expected u16"},
        {R"({"UpsertConnection":["ID","n","h",22,"u","ssh","Password","g"]})",
         "unknown variant `ssh`, expected one of `Ssh`, `Vnc`, `Rdp`, `Orvi`"},
        {R"({"UpsertConnection":["ID","n","h",22,"u","SSH","Password","g"]})",
         "unknown variant `SSH`, expected one of `Ssh`, `Vnc`, `Rdp`, `Orvi`"},
        {R"({"UpsertConnection":["ID","n","h",22,"u","Ssh","Public key","g"]})",
         "unknown variant `Public key`, expected one of `Password`, `PublicKey`, `DeviceIdentity`"},
        {R"({"UpsertConnection":["ID","n","h",22,"u",1,"Password","g"]})",
         "invalid type: integer `1`, expected enum ConnectionKind"},
        {R"({"UpsertConnection":["ID","n","h",22,"u",{"Ssh":1},"Password","g"]})",
         "invalid type: integer `1`, expected unit"},
        {R"({"UpsertConnection":["ID",null,"h",22,"u","Ssh","Password","g"]})",
         "invalid type: null, expected a string"},
        {R"({"SetFavorite":["ID","true"]})", "invalid type: string \"true\", expected a boolean"},
        {R"({"SetFavorite":["ID",1]})", "invalid type: integer `1`, expected a boolean"},
        {R"({"SetFavorite":{"id":"ID","favorite":true}} x)", "trailing characters"},
        {R"({"SetFavorite":{"id":"ID","favorite":true}}{})", "trailing characters"},
        {std::string(R"("ShowConnections")") + std::string(1, '\0'), "trailing characters"},
        {R"({})", "invalid length 0, expected map with a single key"},
        {R"({"SetFavorite":["ID",true],"DeleteConnection":["ID"]})",
         "invalid length 2, expected map with a single key"},
        {R"([])", "invalid type: sequence, expected enum RemoteAction"},
        {R"(42)", "invalid type: integer `42`, expected enum RemoteAction"},
        {R"({"RenameConnection":{"id":"ID","name":"\udc00"}})", "invalid unicode code point"},
        {"{\"RenameConnection\":{\"id\":\"ID\",\"name\":\"\xff\"}}", "invalid unicode code point"},
        {"\"ShowConnections\xf0", "Missing a closing quotation mark in string at byte 17"},
        {"\"ShowConnections\xf0\"", "invalid unicode code point"},
        {"", "The document is empty at byte 0"},
        {"{\"SetFavorite\":", "Invalid value at byte 15"},
        // Errors come in the order the members are read: the bad id before the duplicate.
        {R"({"SetFavorite":{"id":1,"id":"ID"}})", "invalid type: integer `1`, expected a formatted UUID string"},
    };
    for (const auto& c : cases) {
        // Only the JSON goes through with_id; expected errors that quote the id were already built
        // from kIdText.
        Result<RemoteAction> decoded = decode_action(with_id(c.json));
        ASSERT_FALSE(decoded.ok()) << c.json;
        EXPECT_EQ(decoded.error(), c.error) << c.json;
    }
}

// Operation errors: a string names a unit variant and null is rejected for a struct variant, while
// an empty map is rejected for a unit variant. Arity errors name the nested HostKeyIdentity when
// its array is short. A duplicate or wrong key in SendText fails like the action fields do.
TEST(OperationJson, ErrorsNameWhatWentWrong) {
    struct Case {
        std::string json;
        std::string error;
    };
    const Case cases[] = {
        {R"("Connect")", "invalid type: unit variant, expected struct variant"},
        {R"({"ShowConnections":{}})", "invalid type: map, expected unit"},
        {R"({"Connect":null})", "invalid type: null, expected struct variant RemoteOperation::Connect"},
        {R"({"Launch":null})",
         "unknown variant `Launch`, expected one of `ShowConnections`, `NewConnectionForm`, `EditConnection`, "
         "`Connect`, `Disconnect`, `SendText`, `TrustSshHostKey`, `ForgetSshHostKey`, "
         "`ImportSshConfig`"},
        {R"({"EditConnection":[]})",
         "invalid length 0, expected struct variant RemoteOperation::EditConnection with 1 element"},
        {R"({"Connect":[]})", "invalid length 0, expected struct variant RemoteOperation::Connect with 1 element"},
        {R"({"Disconnect":[]})",
         "invalid length 0, expected struct variant RemoteOperation::Disconnect with 1 element"},
        {R"({"SendText":["ID"]})",
         "invalid length 1, expected struct variant RemoteOperation::SendText with 2 elements"},
        {R"({"TrustSshHostKey":["ID"]})",
         "invalid length 1, expected struct variant RemoteOperation::TrustSshHostKey with 2 elements"},
        {R"({"ForgetSshHostKey":[]})",
         "invalid length 0, expected struct variant RemoteOperation::ForgetSshHostKey with 1 element"},
        {R"({"TrustSshHostKey":["ID",["a"]]})", "invalid length 1, expected struct HostKeyIdentity with 2 elements"},
        {R"({"TrustSshHostKey":["ID",{"algorithm":"a"}]})", "missing field `fingerprint`"},
        {R"({"TrustSshHostKey":["ID","a"]})", "invalid type: string \"a\", expected struct HostKeyIdentity"},
        {R"({"SendText":{"connection_id":"ID","text":"a","text":"b"}})", "duplicate field `text`"},
        {R"({"SendText":{"id":"ID","text":"a"}})", "missing field `connection_id`"},
    };
    for (const auto& c : cases) {
        auto decoded = decode_operation("remote.operation", with_id(c.json));
        ASSERT_TRUE(decoded.has_value());
        ASSERT_FALSE(decoded->ok()) << c.json;
        EXPECT_EQ(decoded->error(), c.error) << c.json;
    }
}

// Depth is checked while reading, so 1 MiB of unclosed '[' fails on depth rather than at the end
// of input. A depth of 200 arrays inside a skipped member fails while 100 pass, so the limit lies
// between them, and skipped values count toward it.
TEST(ActionJson, NestingAndSizeAreBounded) {
    // 1 << 20 is 1,048,576 opening brackets with nothing closed.
    const std::string megabyte_of_arrays(1 << 20, '[');
    EXPECT_EQ(decode_action(megabyte_of_arrays).error(), "recursion limit exceeded");
    const std::string closed_deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(decode_action(closed_deep).error(), "recursion limit exceeded");
    const std::string hidden_deep =
        with_id(R"({"DeleteConnection":{"id":"ID","x":)") + std::string(200, '[') + std::string(200, ']') + "}}";
    EXPECT_EQ(decode_action(hidden_deep).error(), "recursion limit exceeded");
    // Nesting within the bound is fine inside skipped members.
    const std::string shallow =
        with_id(R"({"DeleteConnection":{"id":"ID","x":)") + std::string(100, '[') + std::string(100, ']') + "}}";
    EXPECT_TRUE(decode_action(shallow).ok());

    // One array of 70,001 zeros inside a skipped member goes past the 65,536-value bound the
    // message names, so skipped content is also counted by value.
    std::string many = with_id(R"({"DeleteConnection":{"id":"ID","x":[0)");
    for (int i = 0; i < 70000; ++i) many += ",0";
    many += "]}}";
    EXPECT_EQ(decode_action(many).error(), "too many values (more than 65536)");
}

// Labels, variant names and contracts depend only on which alternative is held, so
// default-constructed values are enough. EditConnection carries an id yet is View; the other
// operations that carry an id are Session.
TEST(ActionVocabulary, NamesLabelsAndContracts) {
    const std::pair<RemoteAction, const char*> actions[] = {
        {action::UpsertConnection{}, "Upsert connection"},
        {action::RenameConnection{}, "Rename connection"},
        {action::SetFavorite{}, "Set favorite"},
        {action::DeleteConnection{}, "Delete connection"},
    };
    for (const auto& [a, label] : actions) EXPECT_EQ(action_label(a), label);
    // The RemoteAction wrapper picks the variant_name overload for actions.
    EXPECT_EQ(variant_name(RemoteAction(action::SetFavorite{})), "SetFavorite");

    struct Row {
        RemoteOperation operation;
        const char* name;
        OperationContract contract;
    };
    const Row rows[] = {
        {operation::ShowConnections{}, "ShowConnections", OperationContract::View},
        {operation::NewConnectionForm{}, "NewConnectionForm", OperationContract::View},
        {operation::EditConnection{}, "EditConnection", OperationContract::View},
        {operation::Connect{}, "Connect", OperationContract::Session},
        {operation::Disconnect{}, "Disconnect", OperationContract::Session},
        {operation::SendText{}, "SendText", OperationContract::Session},
        {operation::TrustSshHostKey{}, "TrustSshHostKey", OperationContract::Session},
        {operation::ForgetSshHostKey{}, "ForgetSshHostKey", OperationContract::Session},
        {operation::ImportSshConfig{}, "ImportSshConfig", OperationContract::View},
    };
    // The failure message names the row, since every row uses the same two checks.
    for (const auto& row : rows) {
        EXPECT_EQ(variant_name(row.operation), row.name);
        EXPECT_EQ(operation_contract(row.operation), row.contract) << row.name;
    }
}

}  // namespace
}  // namespace remote
