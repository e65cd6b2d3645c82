/*
 * Tests the connection form's free functions acting on a ConnectionForm value: opening, the touch
 * flags and show_all_problems that gate visible_problems, port text filtering, kind and auth
 * switching, device selection, tab order, and save_form's accept or reject decisions. Two helpers
 * build inputs. profile makes a listed ConnectionProfile with a fresh id and "Never" as its last
 * use. filled opens a new form and then overwrites its fields directly. That skips set_field_text
 * and set_kind, so a test can set up combinations those functions would not produce. Each test
 * builds its own forms, so no state carries between tests.
 */
#include "app/form/connection_form.h"

#include <gtest/gtest.h>

#include "host/ui/widgets/text_input.h"

namespace remote {
namespace {

using K = ConnectionKind;
using A = AuthMethod;
using F = TextField;

// Each call generates its own id, so the edit test can look up a listed profile by id and can also
// pick an id that matches none.
ConnectionProfile profile(K kind, A auth, std::string name, std::string host, std::uint16_t port) {
    ConnectionProfile p;
    p.id = ConnectionId::generate();
    p.name = std::move(name);
    p.host = std::move(host);
    p.port = port;
    p.kind = kind;
    p.auth = auth;
    p.last_used = "Never";
    return p;
}

// open_new_form runs first to reset the flags and defaults. The assignments after it replace those
// defaults and can leave a port such as "x", because the digit filter is never applied.
ConnectionForm filled(K kind, A auth, std::string name, std::string host, std::string port) {
    ConnectionForm form;
    open_new_form(form);
    form.fields.kind = kind;
    form.fields.auth = auth;
    form.fields.name = std::move(name);
    form.fields.host = std::move(host);
    form.fields.port = std::move(port);
    return form;
}

TEST(ConnectionForm, ProblemsStayHiddenUntilTheirFieldIsLeftOrASaveIsTried) {
    ConnectionForm form;
    // Opening returns an update naming Name, and it fills the fields with the new-connection
    // defaults, which include port "22".
    EXPECT_EQ(open_new_form(form), (FormUpdate{true, F::Name}));
    EXPECT_EQ(form.fields, new_connection_fields());
    EXPECT_EQ(form.fields.port, "22");
    // Nothing is touched and no save has been tried, so the empty name and host are not reported
    // yet.
    EXPECT_TRUE(visible_problems(form).empty());

    // Only Name's flag is set, so only its problem shows, even though the host is also empty.
    mark_touched(form, F::Name);
    EXPECT_EQ(visible_problems(form), std::vector<std::string>{"Name is required"});
    mark_touched(form, F::User);  // no flag of its own
    // Group, like User, changes nothing in the visible list.
    mark_touched(form, F::Group);
    EXPECT_EQ(visible_problems(form), std::vector<std::string>{"Name is required"});

    // Authentication sentences wait for a save even with every field touched.
    ConnectionForm ssh = filled(K::Ssh, A::DeviceIdentity, "box", "10.0.0.1", "x");
    // With Name, Host and Port touched, only the port "x" fails visibly, because the
    // authentication problem also needs show_all_problems.
    for (F f : {F::Name, F::Host, F::Port}) mark_touched(ssh, f);
    EXPECT_EQ(visible_problems(ssh), std::vector<std::string>{"Port must be 1\u201365535"});
    // Setting the flag by hand reveals the authentication sentence, which is listed after the port
    // problem.
    ssh.show_all_problems = true;
    EXPECT_EQ(visible_problems(ssh),
              (std::vector<std::string>{"Port must be 1\u201365535",
                                        "SSH profiles support password or public-key authentication."}));

    // An Orvi form with an empty port shows no port problem. Its host "plainword" is reported only
    // once Host is touched.
    ConnectionForm orvi = filled(K::Orvi, A::DeviceIdentity, "dev", "plainword", "");
    EXPECT_TRUE(visible_problems(orvi).empty());
    mark_touched(orvi, F::Host);
    EXPECT_EQ(visible_problems(orvi),
              std::vector<std::string>{"Orvi device node must be an exact certified endpoint id."});

    // Opening again clears every flag.
    open_new_form(ssh);
    // This checks each flag the test set, including show_all_problems, which was set by hand
    // above.
    EXPECT_FALSE(ssh.show_all_problems || ssh.name_touched || ssh.host_touched || ssh.port_touched);
}

TEST(ConnectionForm, PortKeepsOnlyItsDigitsWithTheCaretAtTheEnd) {
    // Each case gives the typed text, the port text kept after filtering, and whether
    // set_field_text returns a replacement.
    struct Case {
        std::string typed;
        std::string kept;
        bool replaced;
    };
    for (const Case& c : std::vector<Case>{{"22a", "22", true},
                                           {"5 900", "5900", true},
                                           {"+22", "22", true},
                                           {"\xd9\xa3", "", true},  // an Arabic-Indic digit is not ASCII
                                           {"2222", "2222", false},
                                           {"", "", false}}) {
        ConnectionForm form;
        // The returned optional holds a value only when characters were removed. "2222" and ""
        // pass through whole, so it stays empty for them.
        auto reduced = set_field_text(form, F::Port, c.typed);
        EXPECT_EQ(form.fields.port, c.kept) << c.typed;
        EXPECT_EQ(reduced.has_value(), c.replaced) << c.typed;
    }

    // Through the widget, as typing and accessibility set-text both reach it.
    ConnectionForm form;
    host::TextInput input;
    input.set_focused(true);
    // The form is copied into after each single insert. When "a" arrives, the widget's own text is
    // cut back to "22".
    for (char c : std::string("22a")) {
        input.insert(std::string(1, c));
        copy_input_into_form(form, F::Port, input);
    }
    EXPECT_EQ(input.text(), "22");
    // The caret ends at 2, the end of the kept text, rather than at 3, where typing "a" had left
    // it.
    EXPECT_EQ(input.caret(), 2u);
    EXPECT_EQ(form.fields.port, "22");

    // Other fields keep every character.
    set_field_text(form, F::Name, "a/b 22a");
    EXPECT_EQ(form.fields.name, "a/b 22a");
    // Search is not a connection field, so nothing is stored and the result is empty.
    EXPECT_FALSE(set_field_text(form, F::Search, "ignored"));
}

TEST(ConnectionForm, SwitchingKindKeepsClearsAndRefillsThePort) {
    ConnectionForm form;
    open_new_form(form);
    form.fields.user = "root";
    // The port stays "22" because it is neither blank nor "0". The user field is kept even though
    // VNC hides it.
    EXPECT_EQ(set_kind(form, K::Vnc), (FormUpdate{true, std::nullopt}));
    EXPECT_EQ(form.fields.port, "22");
    EXPECT_EQ(form.fields.user, "root");  // hidden, dropped only on save

    // Switching to Orvi clears the port and forces DeviceIdentity authentication.
    set_kind(form, K::Orvi);
    EXPECT_EQ(form.fields.port, "");
    EXPECT_EQ(form.fields.auth, A::DeviceIdentity);
    EXPECT_EQ(form_placeholder(F::Host, form.fields.kind), "certified Orvi endpoint id");

    // Coming from Orvi's empty port, SSH refills 22. It also replaces DeviceIdentity, which SSH
    // does not allow, with Password.
    set_kind(form, K::Ssh);
    EXPECT_EQ(form.fields.port, "22");
    EXPECT_EQ(form.fields.auth, A::Password);
    EXPECT_EQ(form_placeholder(F::Host, form.fields.kind), "hostname or IP");

    struct Case {
        std::string port;
        K to;
        std::string expected;
    };
    // Tracing the cases: " 0 " counts as unset and gets VNC's 5900, and "" gets RDP's 3389. "00"
    // and "8022" are kept, so only a blank port or one reading exactly "0" is refilled.
    for (const Case& c : std::vector<Case>{
             {" 0 ", K::Vnc, "5900"}, {"", K::Rdp, "3389"}, {"00", K::Vnc, "00"}, {"8022", K::Vnc, "8022"}}) {
        form.fields.port = c.port;
        set_kind(form, c.to);
        EXPECT_EQ(form.fields.port, c.expected) << c.port;
    }

    // PublicKey is not allowed for VNC, so it falls back to Password. Once set back by hand, it
    // survives the switch to SSH.
    form = filled(K::Ssh, A::PublicKey, "a", "b", "22");
    set_kind(form, K::Vnc);
    EXPECT_EQ(form.fields.auth, A::Password);
    form.fields.auth = A::PublicKey;
    set_kind(form, K::Ssh);
    EXPECT_EQ(form.fields.auth, A::PublicKey);  // allowed, so kept
}

TEST(ConnectionForm, AccessibilityPicksOnlyAnAllowedAuthentication) {
    ConnectionForm form = filled(K::Vnc, A::Password, "a", "b", "5900");
    // An accessibility request for an authentication the kind does not allow is refused and leaves
    // the field as it was.
    EXPECT_FALSE(set_auth(form, A::PublicKey, InputSource::Accessibility));
    EXPECT_EQ(form.fields.auth, A::Password);
    form.fields.kind = K::Ssh;
    EXPECT_TRUE(set_auth(form, A::PublicKey, InputSource::Accessibility));
    EXPECT_EQ(form.fields.auth, A::PublicKey);
    // The same kind of request from the pointer is accepted, here DeviceIdentity on an SSH form.
    EXPECT_TRUE(set_auth(form, A::DeviceIdentity, InputSource::Pointer));
    EXPECT_EQ(form.fields.auth, A::DeviceIdentity);
}

TEST(ConnectionForm, SelectingADeviceFillsTheTargetAndKeepsUserAndGroup) {
    ConnectionForm form = filled(K::Ssh, A::PublicKey, "old", "old.example", "2222");
    form.fields.user = "me";
    form.fields.group = "lab";
    form.devices = {{"Kiosk", "node-a", true}, {"Camera", "node-b", false}};
    // Index 2 is past the two devices, so no update is returned and the fields stay unchanged.
    EXPECT_EQ(select_device(form, 2), std::nullopt);
    EXPECT_EQ(form.fields.name, "old");

    EXPECT_EQ(select_device(form, 1), (FormUpdate{true, F::Name}));
    // Name and host come from the device and the port is cleared. Auth and kind become
    // DeviceIdentity and Orvi, while user and group keep "me" and "lab".
    EXPECT_EQ(form.fields, (ConnectionFields{"Camera", "node-b", "", "me", "lab", A::DeviceIdentity, K::Orvi}));
}

TEST(ConnectionForm, TabCyclesTheFieldsOfTheKind) {
    struct Case {
        K kind;
        std::optional<F> from;
        F to;
    };
    // Each kind cycles through its own fields. SSH goes Name, Host, Port, User, Group and back to
    // Name, VNC skips User, and Orvi has only Name and Host. No starting field gives Name, and a
    // field the kind hides, or Search, gives Host.
    for (const Case& c : std::vector<Case>{{K::Ssh, std::nullopt, F::Name},
                                           {K::Ssh, F::Port, F::User},
                                           {K::Ssh, F::Group, F::Name},
                                           {K::Rdp, F::User, F::Group},
                                           {K::Vnc, F::Port, F::Group},
                                           {K::Vnc, F::Group, F::Name},
                                           {K::Vnc, F::User, F::Host},  // hidden after a switch: the second field
                                           {K::Orvi, F::Host, F::Name},
                                           {K::Orvi, F::Port, F::Host},
                                           {K::Orvi, std::nullopt, F::Name},
                                           {K::Ssh, F::Search, F::Host}}) {
        EXPECT_EQ(next_tab_field(c.kind, c.from), c.to)
            << static_cast<int>(c.kind) << " from " << (c.from ? static_cast<int>(*c.from) : -1);
    }
}

TEST(ConnectionForm, AFailedSaveShowsEveryProblemAndFocusesTheFirstOffendingField) {
    ConnectionForm empty;
    open_new_form(empty);
    // In an empty form the name fails first, so focus goes to Name, and every problem becomes
    // visible.
    EXPECT_EQ(save_form(empty, {}), SaveDecision{save_decision::Rejected{F::Name}});
    EXPECT_TRUE(empty.show_all_problems);
    EXPECT_EQ(visible_problems(empty), (std::vector<std::string>{"Name is required", "Host is required"}));

    const std::string node = demo_node(0);
    struct Case {
        const char* what;
        ConnectionForm form;
        std::optional<F> focus;
    };
    // A blank host or port, or an Orvi host that fails the check, moves focus to that field. An
    // out-of-range port or a VNC auth the kind forbids rejects the save with no focus. An Orvi
    // form with Password focuses Host.
    for (Case& c : std::vector<Case>{{"host", filled(K::Ssh, A::Password, "a", " ", "22"), F::Host},
                                     {"empty port", filled(K::Ssh, A::Password, "a", "b", " "), F::Port},
                                     {"bad port keeps focus", filled(K::Ssh, A::Password, "a", "b", "0"), std::nullopt},
                                     {"auth keeps focus", filled(K::Vnc, A::PublicKey, "a", "b", "5900"), std::nullopt},
                                     {"orvi node", filled(K::Orvi, A::DeviceIdentity, "a", "word", ""), F::Host},
                                     {"orvi auth", filled(K::Orvi, A::Password, "a", node, ""), F::Host}}) {
        EXPECT_EQ(save_form(c.form, {}), SaveDecision{save_decision::Rejected{c.focus}}) << c.what;
    }
}

TEST(ConnectionForm, SavingANewProfileGivesAFreshIdAndNewProfileDefaults) {
    const std::vector<ConnectionProfile> listed = {profile(K::Ssh, A::Password, "x", "x", 22)};
    // The padded values check trimming on save. The user is set but VNC hides it.
    ConnectionForm form = filled(K::Vnc, A::Password, "  Lab desktop ", " 10.0.0.9 ", " 5901 ");
    form.fields.user = "ignored";
    form.fields.group = " lab ";
    auto decision = save_form(form, listed);
    auto* accepted = std::get_if<save_decision::Accepted>(&decision);
    ASSERT_NE(accepted, nullptr);
    const ConnectionProfile& saved = accepted->profile;
    EXPECT_NE(saved.id, listed[0].id);
    EXPECT_EQ(saved.id.bytes[6] >> 4, 4);  // version 4
    // The saved profile has trimmed text, port 5901, an empty user, last use "Never", unknown
    // presence and no favourite mark.
    EXPECT_EQ(saved, (ConnectionProfile{saved.id, "Lab desktop", "10.0.0.9", 5901, "", K::Vnc, A::Password, "Never",
                                        Presence::Unknown, "lab", false}));
    // The upsert carries the same values, minus last use, presence and the favourite mark.
    EXPECT_EQ(accepted->upsert,
              (action::UpsertConnection{saved.id, "Lab desktop", "10.0.0.9", 5901, "", K::Vnc, A::Password, "lab"}));
}

TEST(ConnectionForm, EditingKeepsIdMarkPresenceAndLastUse) {
    ConnectionProfile favourite = profile(K::Ssh, A::PublicKey, "Build box", "build.example", 22);
    favourite.favorite = true;
    favourite.presence = Presence::Online;
    favourite.last_used = "2 days ago";
    ConnectionProfile rdp = profile(K::Rdp, A::Password, "Old", "old.example", 3389);
    const std::vector<ConnectionProfile> listed = {favourite, rdp};

    ConnectionForm form;
    // An id that matches no listed profile opens nothing and leaves editing_id empty.
    EXPECT_EQ(open_edit_form(form, listed, ConnectionId::generate()), std::nullopt);
    EXPECT_FALSE(form.editing_id);

    ASSERT_TRUE(open_edit_form(form, listed, favourite.id));
    EXPECT_EQ(form.editing_id, favourite.id);
    form.fields.port = "2222";
    auto decision = save_form(form, listed);
    auto* accepted = std::get_if<save_decision::Accepted>(&decision);
    ASSERT_NE(accepted, nullptr);
    // Only the port changes. The favourite mark, presence and last use all come from the listed
    // profile.
    ConnectionProfile expected = favourite;
    expected.port = 2222;
    EXPECT_EQ(accepted->profile, expected);

    // An RDP profile saved unchanged stays RDP.
    ASSERT_TRUE(open_edit_form(form, listed, rdp.id));
    decision = save_form(form, listed);
    accepted = std::get_if<save_decision::Accepted>(&decision);
    ASSERT_NE(accepted, nullptr);
    // Opening copies the profile into the fields, so saving without changes gives back an equal
    // profile.
    EXPECT_EQ(accepted->profile, rdp);
    EXPECT_EQ(accepted->upsert.kind, K::Rdp);

    // Deleted elsewhere while open: saved again under the same id, as a new profile.
    decision = save_form(form, {});
    accepted = std::get_if<save_decision::Accepted>(&decision);
    ASSERT_NE(accepted, nullptr);
    EXPECT_EQ(accepted->profile.id, rdp.id);
}

}  // namespace
}  // namespace remote
