// The host's devices and the sharing of this machine's screen, through a fake host: what the
// interface shows, and what its controls send back.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/list/visible_profiles.h"
#include "app/share/share_screen.h"
#include "frame_fixture.h"
#include "host/ui/access/access_node.h"

namespace remote::testing {
namespace {

// Serves as the requester's id in share requests and as this machine's own id in the list test;
// the consent text must contain it whole.
constexpr std::string_view kLaptopId = "6ZQ3VQ7ZBHXWJ4T3K2YVJ2QZ3S7T5ZV4F6JQ4ZB3Y6MT2G7XW4EA";

host::ShareRequest laptop(bool sharing) {
    return {7, std::string(kLaptopId), "laptop", sharing};
}

// Matches a substring in the fixture's recorded DrawText calls, so "Sharing this screen" also
// finds the full line naming the viewer.
bool drew_text(const FrameFixture& f, std::string_view wanted) {
    for (const host::RecordedCall* c : f.scene.all<host::DrawText>())
        if (std::get<host::DrawText>(c->call).run.text.find(wanted) != std::string::npos) return true;
    return false;
}

// Rebuilds the tree on each call, so the answer follows the app's current state rather than the
// last frame. The node is copied out because the tree is local to this call.
std::optional<host::AccessNode> node(FrameFixture& f, std::string_view id) {
    const host::AccessTree tree = f.app().accessibility_tree();
    const host::AccessNode* found = host::find_access_node(*tree, id);
    return found ? std::optional<host::AccessNode>(*found) : std::nullopt;
}

// Acts by accessibility id as assistive technology would, without a click; the result tells
// whether a control took the press, which the tests use to separate live ids from blocked or
// unknown ones.
bool press(FrameFixture& f, std::string_view id) {
    return f.app().invoke_control(id, host::AccessAction::Press, std::nullopt);
}

TEST(ShareWiringTest, TheFormOffersTheDevicesTheHostFoundAndFollowsThem) {
    FrameFixture f;
    // The host reports each device as endpoint then name; the app keeps name first, endpoint
    // second and the third field false.
    f.fixture.services.devices = {{"ENDPOINTA", "studio"}, {"ENDPOINTB", "laptop"}};
    f.fixture.sync();
    EXPECT_EQ(f.app().devices(),
              (std::vector<DiscoveredDevice>{{"studio", "ENDPOINTA", false}, {"laptop", "ENDPOINTB", false}}));

    f.app().apply(message::NewConnection{});
    // The device list is checked on the form with the Orvi kind chosen.
    f.app().apply(message::SetKind{ConnectionKind::Orvi});
    f.draw();
    const std::optional<host::AccessNode> listed = node(f, "remote.form.devices");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->children.size(), 2u);
    EXPECT_EQ(listed->children[1].label, "laptop");
    // SelectDevice takes an index into the listed devices: index 1 is "laptop", so ENDPOINTB
    // becomes the host while the kind stays Orvi.
    f.app().apply(message::SelectDevice{1});
    EXPECT_EQ(f.app().form().fields.host, "ENDPOINTB");
    EXPECT_EQ(f.app().form().fields.kind, ConnectionKind::Orvi);

    // A device that stops publishing leaves the list when the document next changes; a stale
    // pick of it does nothing.
    f.fixture.services.devices = {{"ENDPOINTA", "studio"}};
    f.fixture.sync();
    EXPECT_EQ(f.app().devices().size(), 1u);
    // Only index 0 exists now, so index 1 is out of range and the host field keeps ENDPOINTB.
    f.app().apply(message::SelectDevice{1});
    EXPECT_EQ(f.app().form().fields.host, "ENDPOINTB");

    // Sample mode keeps its own devices whatever the host finds.
    AppFixture sample;
    // Built from the sample lists; after attaching, a device reported by the host still leaves
    // devices() equal to the sample list.
    sample.app = std::make_unique<RemoteApp>(sample_profiles(), sample_devices());
    sample.app->attach(sample.services);
    sample.services.devices = {{"ENDPOINTA", "studio"}};
    sample.sync();
    EXPECT_EQ(sample.app->devices(), sample_devices());
}

TEST(ShareWiringTest, AConsentDialogNamesTheRequesterAndItsAnswerReachesTheHost) {
    // Each case acts on a fresh frame holding one pending request and lists the (request id,
    // allowed) answers the host must then hold; an empty list means that action must not answer at
    // all.
    struct Case {
        const char* name;
        std::function<void(FrameFixture&)> act;
        std::vector<std::pair<std::uint64_t, bool>> answers;
    };
    const std::vector<Case> cases{
        {"click Allow", [](FrameFixture& f) { f.click(f.region_of(message::AllowShare{7}).center()); }, {{7, true}}},
        {"click Deny", [](FrameFixture& f) { f.click(f.region_of(message::DenyShare{7}).center()); }, {{7, false}}},
        {"press Allow", [](FrameFixture& f) { EXPECT_TRUE(press(f, "remote.share.allow")); }, {{7, true}}},
        {"press Deny", [](FrameFixture& f) { EXPECT_TRUE(press(f, "remote.share.deny")); }, {{7, false}}},
        {"Escape", [](FrameFixture& f) { f.named_key("Escape"); }, {{7, false}}},
        // A key meant for something else must not give the screen away.
        {"Enter", [](FrameFixture& f) { f.named_key("Enter"); }, {}},
        {"a click beside the card",
         [](FrameFixture& f) {
             // A point near the window's corner, away from the card; it must neither answer nor
             // close the dialog.
             f.click({5, 5});
         },
         {}},
        {"another control", [](FrameFixture& f) { EXPECT_FALSE(press(f, "remote.connection.new")); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new fixture per case, so answers from one case never reach the next.
        FrameFixture f;
        f.fixture.services.share = {laptop(false)};
        f.draw();
        // Only the host's pending request opens the dialog; the test sends no message for it.
        ASSERT_TRUE(f.app().share_screen().dialog_open());
        const std::optional<host::AccessNode> dialog = node(f, "remote.share.dialog");
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->label, "Share this screen with laptop?");
        EXPECT_TRUE(drew_text(f, "Share this screen with laptop?"));
        EXPECT_TRUE(drew_text(f, "Deny"));
        EXPECT_TRUE(drew_text(f, "Allow"));
        // Built straight from the request rather than read from the frame; besides the label it
        // must carry the requester's full id.
        const std::string body = share_consent_texts(laptop(false)).text;
        EXPECT_NE(body.find(kLaptopId), std::string::npos) << "the proved endpoint id is shown";

        c.act(f);
        EXPECT_EQ(f.fixture.services.answers, c.answers);
        // Every case, whether it answered or not, leaves the view on the list.
        EXPECT_EQ(f.app().view(), ViewState(view::List{}));
    }
}

TEST(ShareWiringTest, ARequestWithdrawnClosesTheDialogAndTheNextOneIsAsked) {
    FrameFixture f;
    // Pressed before any frame drew the dialog, Deny still answers the request the host has.
    f.fixture.services.share = {laptop(false)};
    // No frame has drawn the dialog, yet the deny control already takes the press from the host's
    // current requests.
    EXPECT_TRUE(press(f, "remote.share.deny"));
    EXPECT_EQ(f.fixture.services.answers, (std::vector<std::pair<std::uint64_t, bool>>{{7, false}}));
    f.fixture.services.answers.clear();

    // Request 8 from a second device, queued behind the laptop's.
    host::ShareRequest second{8, "ENDPOINTC", "tablet", false};
    f.fixture.services.share = {laptop(false), second};
    f.draw();
    // With two requests pending, the dialog asks about the first in the host's order.
    EXPECT_EQ(node(f, "remote.share.dialog")->label, "Share this screen with laptop?");

    // The laptop went away before anyone answered: its question goes, the tablet's shows.
    f.fixture.services.share = {second};
    // A change in the host's list alone marks the app for a redraw, before any frame is drawn.
    EXPECT_TRUE(f.app().needs_redraw());
    f.draw();
    EXPECT_EQ(node(f, "remote.share.dialog")->label, "Share this screen with tablet?");

    f.fixture.services.share.clear();
    EXPECT_TRUE(f.app().needs_redraw());
    f.draw();
    EXPECT_FALSE(f.app().share_screen().dialog_open());
    // With no request left the dialog, its node and its Allow region are gone, and the withdrawals
    // sent no answer.
    EXPECT_FALSE(node(f, "remote.share.dialog"));
    EXPECT_FALSE(f.has_region(message::AllowShare{8}));
    EXPECT_TRUE(f.fixture.services.answers.empty());
    // While the dialog was up this press returned false; with it gone the control takes presses
    // again.
    EXPECT_TRUE(press(f, "remote.connection.new")) << "the rest of the interface answers again";
}

TEST(ShareWiringTest, WhileSharingAnIndicatorNamesTheViewerOnEveryViewAndStopsIt) {
    FrameFixture f;
    f.fixture.services.share = {laptop(true)};
    f.draw();
    // An active share shows the indicator but opens no dialog.
    EXPECT_FALSE(f.app().share_screen().dialog_open());
    EXPECT_TRUE(drew_text(f, "Sharing this screen with laptop"));
    const std::optional<host::AccessNode> line = node(f, "remote.share.viewer.7");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->label, "Sharing this screen with laptop");
    // Non-empty bounds show the indicator is laid out on screen, not only present in the tree.
    ASSERT_TRUE(line->bounds);
    EXPECT_FALSE(line->bounds->empty());

    f.app().apply(message::NewConnection{});
    f.draw();
    EXPECT_TRUE(drew_text(f, "Sharing this screen with laptop")) << "the form shows it too";
    // The indicator's stop region is clicked on the form, so the indicator works on both views.
    f.click(f.region_of(message::StopSharing{7}).center());
    EXPECT_EQ(f.fixture.services.revoked, (std::vector<std::uint64_t>{7}));

    EXPECT_TRUE(press(f, "remote.share.stop.7"));
    // The id suffix must be exactly a listed viewer's number: 9 has no viewer and "7x" is not a
    // number, so both presses return false and revoke nothing.
    EXPECT_FALSE(press(f, "remote.share.stop.9")) << "no such viewer";
    EXPECT_FALSE(press(f, "remote.share.stop.7x"));
    // One revocation from the click and one from the press: revoking does not change the fake
    // host's list, so viewer 7 stays listed and its control stays live.
    EXPECT_EQ(f.fixture.services.revoked, (std::vector<std::uint64_t>{7, 7}));

    // The host ended it: the indicator goes.
    f.fixture.services.share.clear();
    f.draw();
    EXPECT_FALSE(drew_text(f, "Sharing this screen"));
    EXPECT_FALSE(node(f, "remote.share.stop.7"));
}

TEST(ShareWiringTest, TheListShowsThisMachinesIdAndCopiesIt) {
    FrameFixture f;
    f.draw();
    // The host has reported no own id yet, so the id line is absent.
    EXPECT_FALSE(node(f, std::string(kMachineIdNodeId))) << "no device key, no id";

    f.fixture.services.own_id = std::string(kLaptopId);
    f.draw();
    const std::optional<host::AccessNode> id = node(f, std::string(kMachineIdNodeId));
    ASSERT_TRUE(id);
    EXPECT_EQ(id->value, kLaptopId);
    EXPECT_TRUE(drew_text(f, "This machine's id: " + std::string(kLaptopId)));

    f.click(f.region_of(message::CopyMachineId{}).center());
    EXPECT_EQ(f.fixture.services.system_clipboard.text(), kLaptopId);
    // The clipboard is overwritten so the press below shows it copies the id again rather than
    // leaving the earlier text.
    f.fixture.services.system_clipboard.set_text("other");
    EXPECT_TRUE(press(f, std::string(kCopyMachineIdNodeId)));
    EXPECT_EQ(f.fixture.services.system_clipboard.text(), kLaptopId);

    f.app().apply(message::NewConnection{});
    f.draw();
    // The form view has no id node.
    EXPECT_FALSE(node(f, std::string(kMachineIdNodeId))) << "only the list shows it";
}

TEST(ShareWiringTest, TheListScrollsItsLastRowClearOfTheStrip) {
    std::vector<ConnectionProfile> profiles;
    // Thirty rows, more than the window fits, so the list has to scroll.
    for (int i = 0; i < 30; ++i)
        profiles.push_back(make_profile("Host " + std::to_string(i), ConnectionKind::Vnc, "h", 5900));
    FrameFixture f(profiles);
    f.fixture.services.own_id = std::string(kLaptopId);
    f.fixture.services.share = {laptop(true)};
    f.draw();
    // A negative delta moves toward the end of the list; the amount far exceeds the list, so
    // scrolling stops at its end.
    f.wheel_pixels(-100000);
    f.draw();
    const std::optional<host::AccessNode> strip_top = node(f, "remote.share.viewer.7");
    ASSERT_TRUE(strip_top && strip_top->bounds);
    // The last row in the list's own order with no query; its Select region must end at or above
    // the strip's top edge, so the sharing strip never covers it.
    const ConnectionId last_row = visible_profiles(profiles, "").back().id;
    EXPECT_LE(f.region_of(message::Select{last_row}).y1, strip_top->bounds->y0);
}

}  // namespace
}  // namespace remote::testing
