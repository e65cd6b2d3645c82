/*
 * Tests the text rules behind the connection form: Unicode white-space trimming, strict port
 * parsing, the ordered problem list from validate_fields, the check order in profile_problem, and
 * the conversions between ConnectionFields and ConnectionProfile in both directions. Expected
 * problem sentences are kept as constants, so each case compares the exact text users see.
 * device_node builds a well-formed Orvi node from a fixed seed, which gives Orvi cases a host that
 * passes the node check and stays the same on every run.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc/unicode_text.h"
#include "doc/validation.h"
#include "host/endpoint/endpoint_key.h"

namespace remote {
namespace {

// The literal is split in two because a \x escape takes every hex digit that follows it. Written
// as one literal, the digits after the escape would be swallowed into it.
const std::string kPort =
    "Port must be 1\xe2\x80\x93"
    "65535";
const std::string kNode = "Orvi device node must be an exact certified endpoint id.";
const std::string kSshAuth = "SSH profiles support password or public-key authentication.";
const std::string kVncAuth = "VNC profiles support password authentication only.";
const std::string kRdpAuth = "RDP profiles support password authentication only.";
const std::string kOrviAuth = "Orvi device profiles must use Orvi device identity.";

// Derives an endpoint key from a seed filled with one repeated byte and formats its id, so the
// node text is the same on every run.
std::string device_node() {
    host::EndpointSeed seed;
    seed.fill(0x5a);
    return host::format_endpoint_id(host::endpoint_key_from_seed(seed));
}

// The name defaults to a non-empty value so that most cases can vary one other field. User and
// group keep their default values.
ConnectionFields fields(ConnectionKind kind, AuthMethod auth, std::string host, std::string port,
                        std::string name = "Box") {
    ConnectionFields f;
    f.name = std::move(name);
    f.host = std::move(host);
    f.port = std::move(port);
    f.kind = kind;
    f.auth = auth;
    return f;
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
    struct Case {
        std::string text;
        std::string trimmed;
    };
    // Only characters with the Unicode White_Space property are trimmed, and only at the ends;
    // inner spaces stay. Zero-width space and BOM are not in that property and remain. An
    // ill-formed or truncated sequence stops the trim instead of being dropped. The NUL case is
    // built with an explicit length so that the literal is not cut at the NUL.
    const Case cases[] = {
        {"  plain  ", "plain"},
        {"\t\r\n\v\f x \n", "x"},
        {"\xc2\xa0"
         "nbsp\xc2\xa0",
         "nbsp"},  // U+00A0
        {"\xe3\x80\x80"
         "ideographic\xe3\x80\x80",
         "ideographic"},  // U+3000
        {"\xe2\x80\xa8"
         "line\xe2\x80\xa9",
         "line"},  // U+2028, U+2029
        {"\xe1\x9a\x80"
         "ogham",
         "ogham"},  // U+1680
        {"\xc2\x85"
         "nel",
         "nel"},  // U+0085
        {"in  side", "in  side"},
        {"\xe2\x80\x8b"
         "zw",
         "\xe2\x80\x8b"
         "zw"},  // U+200B is not White_Space
        {"\xef\xbb\xbf"
         "bom",
         "\xef\xbb\xbf"
         "bom"},             // neither is U+FEFF
        {" \xff ", "\xff"},  // ill-formed bytes stop the trim
        {" \xc2", "\xc2"},   // truncated sequence at the end
        {"\xe3\x80", "\xe3\x80"},
        {"   ", ""},
        {"", ""},
        {std::string(" a\0b ", 5), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

// parse_port_text accepts at most one leading plus followed by ASCII decimal digits. Leading zeros
// are allowed, and so is 0, which validate_fields later rejects. Values above 65535, including
// ones too long for any integer type, give no value. Nothing is trimmed here, so " 22" fails.
// Non-ASCII bytes and hex notation also fail.
TEST(PortText, ParsesOptionalPlusAndDecimalDigitsOnly) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> port;
    };
    const Case cases[] = {
        {"22", 22},          {"+22", 22}, {"0", 0},         {"0022", 22}, {"65535", 65535}, {"65536", {}},
        {"99999999999", {}}, {"-1", {}},  {"", {}},         {"+", {}},    {"++22", {}},     {"22a", {}},
        {"2 2", {}},         {" 22", {}}, {"\xd9\xa2", {}}, {"0x16", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_port_text(c.text), c.port) << c.text;
}

// validate_fields returns problems in a fixed order: name, host, port, then auth or node; an empty
// list means the fields are valid. The port is trimmed before parsing and must be 1 to 65535. Orvi
// ignores the port text entirely, trims the host and checks it as a node case-sensitively. An
// empty host reports only "Host is required", with no node problem.
TEST(ValidateFields, ReportsEveryProblemInOrder) {
    // The node is computed once, before the table, because the upper-case case reads it through a
    // capture by reference.
    const std::string node = device_node();
    using K = ConnectionKind;
    using A = AuthMethod;
    struct Case {
        const char* what;
        ConnectionFields fields;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"valid ssh", fields(K::Ssh, A::Password, "h", "22"), {}},
        {"valid ssh with key", fields(K::Ssh, A::PublicKey, "h", "22"), {}},
        {"all empty", fields(K::Ssh, A::Password, "", "", ""), {"Name is required", "Host is required", kPort}},
        {"blank name", fields(K::Ssh, A::Password, "h", "22", "   "), {"Name is required"}},
        {"non-ascii blank name", fields(K::Ssh, A::Password, "h", "22", "\xe3\x80\x80\xc2\xa0"), {"Name is required"}},
        {"non-ascii blank host", fields(K::Vnc, A::Password, "\xc2\xa0", "5900"), {"Host is required"}},
        {"port with blanks", fields(K::Ssh, A::Password, "h", " 22 "), {}},
        {"port with nbsp",
         fields(K::Ssh, A::Password, "h",
                "\xc2\xa0"
                "22"),
         {}},
        {"port with plus", fields(K::Ssh, A::Password, "h", "+22"), {}},
        {"port max", fields(K::Ssh, A::Password, "h", "65535"), {}},
        {"port 0", fields(K::Ssh, A::Password, "h", "0"), {kPort}},
        {"port 65536", fields(K::Ssh, A::Password, "h", "65536"), {kPort}},
        {"port -1", fields(K::Ssh, A::Password, "h", "-1"), {kPort}},
        {"port 22a", fields(K::Ssh, A::Password, "h", "22a"), {kPort}},
        {"port 2 2", fields(K::Ssh, A::Password, "h", "2 2"), {kPort}},
        {"port empty", fields(K::Rdp, A::Password, "h", ""), {kPort}},
        {"ssh device identity", fields(K::Ssh, A::DeviceIdentity, "h", "22"), {kSshAuth}},
        {"vnc public key", fields(K::Vnc, A::PublicKey, "h", "5900"), {kVncAuth}},
        {"rdp device identity", fields(K::Rdp, A::DeviceIdentity, "h", "3389"), {kRdpAuth}},
        {"every problem",
         fields(K::Vnc, A::PublicKey, " ", "x", ""),
         {"Name is required", "Host is required", kPort, kVncAuth}},
        {"valid orvi, letters as port", fields(K::Orvi, A::DeviceIdentity, node, "abc"), {}},
        {"orvi node with blanks", fields(K::Orvi, A::DeviceIdentity, "\xe3\x80\x80" + node + "\n", ""), {}},
        {"orvi without host", fields(K::Orvi, A::DeviceIdentity, "  ", ""), {"Host is required"}},
        {"orvi word host", fields(K::Orvi, A::DeviceIdentity, "kitchen", ""), {kNode}},
        {"orvi upper-case node",
         fields(
             K::Orvi, A::DeviceIdentity,
             [&] {
                 std::string upper = node;
                 // Each char is cast to unsigned char before toupper, since passing a negative
                 // char value to toupper is undefined.
                 for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                 return upper;
             }(),
             ""),
         {kNode}},
        {"orvi password", fields(K::Orvi, A::Password, "kitchen", ""), {kOrviAuth}},
        {"orvi public key, no host", fields(K::Orvi, A::PublicKey, "", ""), {"Host is required", kOrviAuth}},
    };
    // c.what names the failing case.
    for (const auto& c : cases) EXPECT_EQ(validate_fields(c.fields), c.problems) << c.what;
}

// profile_problem reports at most one problem. A wrong auth method is reported before the node is
// looked at, so Orvi with Password and a bad node gives the auth sentence. An empty host skips the
// node check, and for Ssh the host is not checked at all.
TEST(ProfileProblem, CheckingAuthBeforeTheNode) {
    EXPECT_EQ(profile_problem(ConnectionKind::Orvi, AuthMethod::Password, "not a node"), kOrviAuth);
    EXPECT_EQ(profile_problem(ConnectionKind::Orvi, AuthMethod::DeviceIdentity, "not a node"), kNode);
    EXPECT_EQ(profile_problem(ConnectionKind::Orvi, AuthMethod::DeviceIdentity, ""), std::nullopt);
    EXPECT_EQ(profile_problem(ConnectionKind::Ssh, AuthMethod::PublicKey, ""), std::nullopt);
    // An all-zero key is well-formed hex but no valid point.
    EXPECT_EQ(profile_problem(ConnectionKind::Orvi, AuthMethod::DeviceIdentity, std::string(64, '0')), kNode);
}

// fields_to_profile trims every text field, including Unicode blanks around the name, and parses
// the trimmed port, so " +2222 " becomes 2222. It copies kind and auth, and fills the rest with
// "Never", Unknown and not favourite.
TEST(FieldsToProfile, TrimsTextsAndFillsTheRest) {
    const ConnectionId id = ConnectionId::generate();
    ConnectionFields f = fields(ConnectionKind::Ssh, AuthMethod::PublicKey, " host.example \t", " +2222 ",
                                "\xc2\xa0"
                                "Build box\xe3\x80\x80");
    f.user = " ops ";
    f.group = " Lab ";
    ConnectionProfile p = fields_to_profile(f, id);
    EXPECT_EQ(p.id, id);
    EXPECT_EQ(p.name, "Build box");
    EXPECT_EQ(p.host, "host.example");
    EXPECT_EQ(p.port, 2222);
    EXPECT_EQ(p.user, "ops");
    EXPECT_EQ(p.group, "Lab");
    EXPECT_EQ(p.kind, ConnectionKind::Ssh);
    EXPECT_EQ(p.auth, AuthMethod::PublicKey);
    EXPECT_EQ(p.last_used, "Never");
    EXPECT_EQ(p.presence, Presence::Unknown);
    EXPECT_FALSE(p.favorite);
}

// A port that does not parse falls back to the kind's default: "x" gives 22, "" gives 5900 and
// "65536" gives 3389. "0" parses and is stored as 0. Orvi always stores 0. The user is kept for
// Ssh and Rdp and dropped for Vnc and Orvi.
TEST(FieldsToProfile, PortAndUserFollowTheKind) {
    using K = ConnectionKind;
    struct Case {
        ConnectionKind kind;
        const char* port;
        std::uint16_t stored_port;
        const char* stored_user;
    };
    const Case cases[] = {
        {K::Ssh, "x", 22, "me"},       {K::Ssh, "0", 0, "me"}, {K::Vnc, "", 5900, ""},      {K::Vnc, "5901", 5901, ""},
        {K::Rdp, "65536", 3389, "me"}, {K::Orvi, "22", 0, ""}, {K::Orvi, "letters", 0, ""},
    };
    for (const auto& c : cases) {
        ConnectionFields f = fields(c.kind, AuthMethod::Password, "h", c.port);
        f.user = "me";
        ConnectionProfile p = fields_to_profile(f, ConnectionId::generate());
        EXPECT_EQ(p.port, c.stored_port) << document_value(c.kind) << " " << c.port;
        EXPECT_EQ(p.user, c.stored_user) << document_value(c.kind);
    }
}

TEST(ProfileToFields, CopiesTextsAndWritesThePortInDecimal) {
    ConnectionProfile p;
    p.name = "n";
    p.host = "h";
    p.user = "u";
    p.group = "g";
    p.kind = ConnectionKind::Rdp;
    p.auth = AuthMethod::Password;
    for (auto [port, text] : {std::pair<std::uint16_t, const char*>{0, "0"}, {22, "22"}, {65535, "65535"}}) {
        p.port = port;
        ConnectionFields f = profile_to_fields(p);
        // The aggregate's field order is name, host, port, user, group, auth, kind.
        EXPECT_EQ(f, (ConnectionFields{"n", "h", text, "u", "g", AuthMethod::Password, ConnectionKind::Rdp}));
        // A well-formed profile survives the trip through the form unchanged.
        if (port != 0) {
            ConnectionProfile back = fields_to_profile(f, p.id);
            // last_used is not part of the form and fields_to_profile always writes "Never", so it
            // is copied over before the whole profile is compared.
            back.last_used = p.last_used;
            EXPECT_EQ(back, p);
        }
    }
}

}  // namespace
}  // namespace remote
