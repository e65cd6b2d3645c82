// The connection form inside the application: typing through keys and accessibility, Tab,
// kind switches from the drawn selector, saving into the cached list and the document.
#include <gtest/gtest.h>

#include "doc/connections_document.h"
#include "frame_fixture.h"

namespace remote {
namespace {

using testing::FrameFixture;
using testing::kCtrl;
using testing::make_profile;

// Sends one character key per byte. `char_key` redraws after each key.
void type(FrameFixture& f, std::string_view text) {
    for (char c : text) f.char_key(std::string(1, c));
}

// Goes through the accessibility SetText action on the node "remote.field:<field>". Returns
// whether the app accepted it.
bool set_text(FrameFixture& f, std::string_view field, std::string text) {
    return f.app().invoke_control("remote.field:" + std::string(field), host::AccessAction::SetText, text);
}

// The drawn region of the kind's protocol segment.
host::Rect kind_segment(FrameFixture& f, ConnectionKind kind) {
    // Finds the hit region whose message is SetKind for `kind`, so a frame must already be drawn.
    // When none matches, it adds a non-fatal failure and returns an empty rect.
    for (const HitRegion& region : f.app().hit_regions().all())
        if (const auto* set = std::get_if<message::SetKind>(&region.message); set && set->kind == kind)
            return region.rect;
    ADD_FAILURE() << "no segment for kind " << static_cast<int>(kind);
    return {};
}

// Builds a fresh accessibility tree on each call. Returns nullopt when the id is absent.
std::optional<std::string> node_label(FrameFixture& f, std::string_view id) {
    const host::AccessNode tree = *f.app().accessibility_tree();
    const host::AccessNode* node = host::find_access_node(tree, id);
    return node ? std::optional<std::string>(node->label) : std::nullopt;
}

TEST(FormWiringTest, TypingThroughKeysAndAccessibilityFillsTheForm) {
    FrameFixture f;
    // Ctrl+N opens the new form and focuses the name field.
    f.char_key("n", kCtrl);
    ASSERT_TRUE(std::holds_alternative<view::NewForm>(f.app().view()));
    EXPECT_EQ(f.app().focused_field(), TextField::Name);
    f.draw();
    EXPECT_EQ(node_label(f, "remote.form.heading"), "New connection");
    // No problems node at all while the hint text is shown.
    EXPECT_EQ(node_label(f, "remote.form.problems"), std::nullopt) << "a new form shows the hint";
    EXPECT_NE(f.scene.find_text("Enter a name and target to save this connection."), nullptr);

    // Leaving the name empty shows its problem; filling it in takes the problem away.
    f.named_key("Tab");
    EXPECT_EQ(node_label(f, "remote.form.problems"), "Name is required");
    // Focus returns to the name field directly, not through Tab.
    f.app().apply(message::FocusField{TextField::Name});
    type(f, "Web/1");
    EXPECT_EQ(node_label(f, "remote.form.problems"), "Host is required") << "the host field was left too";
    EXPECT_EQ(f.app().form().fields.name, "Web/1") << "a slash in a form field is typed";
    // Two Tabs from the name field pass the host and reach the port.
    f.named_key("Tab");
    f.named_key("Tab");
    ASSERT_EQ(f.app().focused_field(), TextField::Port);
    // A new form starts as SSH with port 22.
    EXPECT_EQ(f.app().text_input(TextField::Port).text(), "22");
    // A letter in the port is dropped, so both the form field and the input keep "22".
    type(f, "a");
    EXPECT_EQ(f.app().form().fields.port, "22");
    EXPECT_EQ(f.app().text_input(TextField::Port).text(), "22") << "the input shows the reduced text";

    // Set through accessibility, "5 900x" loses its space and letter and becomes "5900".
    ASSERT_TRUE(set_text(f, "port", "5 900x"));
    EXPECT_EQ(f.app().form().fields.port, "5900");
    EXPECT_EQ(f.app().text_input(TextField::Port).text(), "5900");
    ASSERT_TRUE(set_text(f, "host", "h.example"));
    EXPECT_EQ(f.app().form().fields.host, "h.example");
    EXPECT_FALSE(set_text(f, "search", "x")) << "the list's search field is not on the form";
    // A text field refuses Toggle, so the call reports false.
    EXPECT_FALSE(f.app().invoke_control("remote.field:name", host::AccessAction::Toggle, std::nullopt));
}

TEST(FormWiringTest, TabVisitsTheFieldsOfEachKindInOrder) {
    struct Case {
        ConnectionKind kind;
        std::vector<TextField> cycle;
    };
    using F = TextField;
    // Each expected cycle ends on Name again to prove the wrap. SSH adds User, and Orvi has
    // neither port nor group.
    const std::vector<Case> cases = {
        {ConnectionKind::Ssh, {F::Name, F::Host, F::Port, F::User, F::Group, F::Name}},
        {ConnectionKind::Vnc, {F::Name, F::Host, F::Port, F::Group, F::Name}},
        {ConnectionKind::Orvi, {F::Name, F::Host, F::Name}},
    };
    for (const Case& c : cases) {
        FrameFixture f;
        f.app().apply(message::NewConnection{});
        f.app().apply(message::SetKind{c.kind});
        // Opening focuses the name field; the cycle starts there. Tab passes the selectors and
        // buttons between the fields too.
        std::vector<F> seen{*f.app().focused_field()};
        // The cap of 40 Tabs ends the loop if the cycle never completes. A field is recorded only
        // when focus lands on a field different from the last one, so non-field stops between
        // fields are skipped.
        for (int i = 0; i < 40 && seen.size() < c.cycle.size(); ++i) {
            f.named_key("Tab");
            if (const auto field = f.app().focused_field(); field && *field != seen.back()) seen.push_back(*field);
        }
        EXPECT_EQ(seen, c.cycle) << "kind " << static_cast<int>(c.kind);
    }

    // The user field, hidden by a switch to VNC, hands Tab to the second field of the cycle.
    FrameFixture f;
    f.char_key("n", kCtrl);
    // Focus is put on User before the switch that hides it.
    f.app().apply(message::FocusField{F::User});
    // Drawing first records the kind segments' hit regions that `kind_segment` reads.
    f.draw();
    f.click(kind_segment(f, ConnectionKind::Vnc).center());
    f.named_key("Tab");
    EXPECT_EQ(f.app().focused_field(), F::Host);
}

TEST(FormWiringTest, TheProtocolSelectorSwitchesKindPortAndAuthentication) {
    FrameFixture f;
    f.char_key("n", kCtrl);
    // Public key is chosen while the form is SSH, then the kind switches.
    f.app().apply(message::SetAuth{AuthMethod::PublicKey});
    f.draw();
    f.click(kind_segment(f, ConnectionKind::Vnc).center());
    EXPECT_EQ(f.app().form().fields.kind, ConnectionKind::Vnc);
    EXPECT_EQ(f.app().form().fields.port, "22") << "a typed port stays";
    EXPECT_EQ(f.app().form().fields.auth, AuthMethod::Password) << "public key falls back for VNC";

    // Switching to Orvi empties the port and forces device-identity authentication.
    f.click(kind_segment(f, ConnectionKind::Orvi).center());
    EXPECT_EQ(f.app().form().fields.port, "");
    EXPECT_EQ(f.app().form().fields.auth, AuthMethod::DeviceIdentity);
    EXPECT_EQ(f.app().text_input(TextField::Host).placeholder(), "certified Orvi endpoint id");
    EXPECT_EQ(node_label(f, "remote.field:host"), "Device node");
    // No port node exists for an Orvi form.
    EXPECT_EQ(node_label(f, "remote.field:port"), std::nullopt);
    EXPECT_FALSE(f.app().invoke_control("remote.auth:password", host::AccessAction::Press, std::nullopt))
        << "an Orvi form offers no authentication choice";

    // Back on SSH, the empty port is filled with 22 again and the text input shows it.
    ASSERT_TRUE(f.app().invoke_control("remote.kind:SSH", host::AccessAction::Press, std::nullopt));
    EXPECT_EQ(f.app().form().fields.port, "22");
    EXPECT_EQ(f.app().text_input(TextField::Port).text(), "22") << "the inputs are refilled";
    EXPECT_EQ(f.app().text_input(TextField::Host).placeholder(), "hostname or IP");
    // Authentication segments accept Toggle as well as Press.
    ASSERT_TRUE(f.app().invoke_control("remote.auth:public-key", host::AccessAction::Toggle, std::nullopt));
    EXPECT_EQ(f.app().form().fields.auth, AuthMethod::PublicKey);
}

TEST(FormWiringTest, SavingAnEmptyFormShowsBothProblemsAndFocusesTheName) {
    FrameFixture f;
    f.char_key("n", kCtrl);
    // Enter saves from any focused field; the port is used here.
    f.app().apply(message::FocusField{TextField::Port});
    f.named_key("Enter");
    EXPECT_TRUE(std::holds_alternative<view::NewForm>(f.app().view()));
    EXPECT_EQ(f.app().focused_field(), TextField::Name);
    f.draw();
    // Drawn text joins the problems with a middle dot, while the accessibility label joins them
    // with ". ".
    EXPECT_NE(f.scene.find_text("Name is required \u00b7 Host is required"), nullptr);
    EXPECT_EQ(node_label(f, "remote.form.problems"), "Name is required. Host is required");
    EXPECT_TRUE(f.app().profiles().empty());
}

// Alpha and Gamma are stored first, so the new Beta must sort between them.
TEST(FormWiringTest, ANewProfileIsListedSortedAndSelectedAndReachesTheDocument) {
    FrameFixture f({make_profile("Alpha", ConnectionKind::Ssh, "a.example", 22),
                    make_profile("Gamma", ConnectionKind::Ssh, "c.example", 22)});
    ASSERT_TRUE(f.app().invoke_control("remote.connection.new", host::AccessAction::Press, std::nullopt));
    ASSERT_TRUE(set_text(f, "name", "Beta"));
    ASSERT_TRUE(set_text(f, "host", "b.example"));
    // The kind is pressed before the port is set, so the saved port is the typed 5901.
    ASSERT_TRUE(f.app().invoke_control("remote.kind:VNC", host::AccessAction::Press, std::nullopt));
    ASSERT_TRUE(set_text(f, "port", "5901"));
    ASSERT_TRUE(f.app().invoke_control("remote.form.save", host::AccessAction::Press, std::nullopt));

    EXPECT_TRUE(std::holds_alternative<view::List>(f.app().view()));
    EXPECT_FALSE(f.app().focused_field().has_value());
    EXPECT_EQ(f.visible_names(), (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    ASSERT_TRUE(f.app().selection().has_value());
    // The document is read directly rather than through the app's cached list.
    const std::vector<ConnectionProfile> stored = read_profiles(f.fixture.services.store.document());
    auto it = std::find_if(stored.begin(), stored.end(), [&](const auto& p) { return p.id == *f.app().selection(); });
    ASSERT_NE(it, stored.end()) << "the upsert reached the document";
    EXPECT_EQ(it->name, "Beta");
    EXPECT_EQ(it->kind, ConnectionKind::Vnc);
    EXPECT_EQ(it->port, 5901);
    // A new profile starts with last_used "Never" and no favourite.
    EXPECT_EQ(it->last_used, "Never");
    EXPECT_FALSE(it->favorite);
}

TEST(FormWiringTest, EditingKeepsFavouriteAndLegacyKindAndDeletesThroughTheDialog) {
    ConnectionProfile fav = make_profile("Fav", ConnectionKind::Ssh, "f.example", 22);
    fav.favorite = true;
    fav.last_used = "yesterday";
    fav.presence = Presence::Online;
    ConnectionProfile rdp = make_profile("Old", ConnectionKind::Rdp, "r.example", 3389);
    FrameFixture f;
    // Both profiles reach the app through the fixture's store.
    f.fixture.store_profiles({fav, rdp});

    f.app().apply(message::EditConnection{fav.id});
    // Editing switches the view to EditForm for that id, and the inputs are filled from the stored
    // profile.
    ASSERT_EQ(f.app().view(), ViewState(view::EditForm{fav.id}));
    EXPECT_EQ(f.app().text_input(TextField::Host).text(), "f.example");
    ASSERT_TRUE(set_text(f, "port", "2222"));
    f.draw();
    // The save control is clicked through its drawn hit region, so the frame is drawn first.
    f.click(f.region_of(message::SaveForm{}).center());
    // Searched by id rather than index, since the list order need not match insertion.
    const ConnectionProfile* saved = nullptr;
    for (const auto& p : f.app().profiles())
        if (p.id == fav.id) saved = &p;
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->port, 2222);
    // Fields the form does not show (favourite, last use, presence) survive the save.
    EXPECT_TRUE(saved->favorite);
    EXPECT_EQ(saved->last_used, "yesterday");
    EXPECT_EQ(saved->presence, Presence::Online);
    EXPECT_EQ(f.app().selection(), fav.id);

    f.app().apply(message::EditConnection{rdp.id});
    f.draw();
    EXPECT_NE(f.scene.find_text("Legacy RDP profile"), nullptr);
    const host::AccessNode tree = *f.app().accessibility_tree();
    // A legacy RDP profile selects none of the three protocol segments.
    for (std::string_view kind : {"SSH", "VNC", "Orvi"})
        EXPECT_FALSE(host::find_access_node(tree, "remote.kind:" + std::string(kind))->selected) << kind;
    // Enter saves the RDP form without changes.
    f.named_key("Enter");
    for (const auto& p : read_profiles(f.fixture.services.store.document())) {
        if (p.id == rdp.id) {
            EXPECT_EQ(p.kind, ConnectionKind::Rdp) << "saved unchanged, it stays RDP";
        }
    }

    // Delete from the edit form: the dialog, then the form still shows the deleted values.
    f.app().apply(message::EditConnection{rdp.id});
    f.draw();
    // The delete region in the edit form carries RequestDelete with this profile's id.
    f.click(f.region_of(message::RequestDelete{rdp.id}).center());
    ASSERT_TRUE(f.app().confirmation_open());
    f.draw();
    EXPECT_NE(f.scene.find_text("Delete Old?"), nullptr);
    // After confirming, the view stays on the edit form with the deleted values. Only one profile
    // is left in the document.
    f.click(f.region_of(message::ConfirmPending{}).center());
    EXPECT_EQ(f.app().view(), ViewState(view::EditForm{rdp.id}));
    EXPECT_EQ(f.app().form().fields.name, "Old");
    EXPECT_EQ(read_profiles(f.fixture.services.store.document()).size(), 1u);
}

TEST(FormWiringTest, ADiscoveredDeviceFillsTheFormAndRefillsItsInputs) {
    // Built without a fixture: no profiles and two discovered devices, Kiosk online and Till
    // offline.
    RemoteApp app({}, {DiscoveredDevice{"Kiosk", "node-kiosk", true}, DiscoveredDevice{"Till", "node-till", false}});
    app.apply(message::NewConnection{});
    // User is focused before switching to Orvi, which hides it. Picking a device then moves focus
    // to Name.
    app.apply(message::FocusField{TextField::User});
    ASSERT_TRUE(app.invoke_control("remote.kind:Orvi", host::AccessAction::Press, std::nullopt));
    // Device nodes are numbered by list index, so 1 is Till.
    ASSERT_TRUE(app.invoke_control("remote.device:1", host::AccessAction::Press, std::nullopt));
    EXPECT_EQ(app.form().fields.name, "Till");
    EXPECT_EQ(app.form().fields.host, "node-till");
    EXPECT_EQ(app.text_input(TextField::Host).text(), "node-till");
    EXPECT_EQ(app.focused_field(), TextField::Name);
    const host::AccessNode tree = *app.accessibility_tree();
    EXPECT_TRUE(host::find_access_node(tree, "remote.device:1")->selected);
    EXPECT_EQ(host::find_access_node(tree, "remote.device:0")->description, "Online");

    // Index 2 is past the two devices; the form is unchanged and no node exists for it.
    app.apply(message::SelectDevice{2});
    EXPECT_EQ(app.form().fields.name, "Till") << "an index beyond the list is ignored";
    EXPECT_FALSE(app.invoke_control("remote.device:2", host::AccessAction::Press, std::nullopt));
}

}  // namespace
}  // namespace remote
