/*
 * Tests the confirmation dialog and the notice banner. It checks the texts confirmation_texts
 * picks for each pending kind and the accessibility node built from them. Dialogs are drawn into a
 * RecordingScene at a wide and a narrow window size, and the recorded calls are checked against
 * the returned layout. It also checks which accessibility actions count as button presses, and
 * where the banner sits and clips its text.
 */
#include "app/confirm/confirmation_dialog.h"

#include <gtest/gtest.h>

#include "app/confirm/notice_banner.h"
#include "host/ui/recording_scene.h"

namespace remote {
namespace {

// Only id, name, host and port are set; kind and auth keep their defaults.
ConnectionProfile listed(std::string name) {
    ConnectionProfile p;
    p.id = ConnectionId::generate();
    p.name = std::move(name);
    p.host = "build.example";
    p.port = 22;
    return p;
}

// In the key texts, the two parts of this identity appear joined by a space, as in "ssh-ed25519
// SHA256:abc".
const HostKeyIdentity kKey{"ssh-ed25519", "SHA256:abc"};

TEST(ConfirmationDialog, TitlesTextsAndButtonsByKind) {
    const ConnectionProfile box = listed("Build box");
    const std::vector<ConnectionProfile> profiles = {box};
    struct Case {
        PendingConfirmation pending;
        std::string title, text_start, confirm, description;
    };
    // For each kind, the case pins the title, the opening of the text, the confirm label and the
    // accessible description. The text is only checked by its start.
    const std::vector<Case> cases = {
        {confirmation::Connect{box.id, ""}, "Connect to Build box?", "This opens a live remote session.", "Connect",
         "The target and access are rechecked before a remote session opens."},
        {confirmation::Delete{box.id, ""}, "Delete Build box?", "This removes the shared saved profile from Remote.",
         "Delete", "This removes the shared saved profile, not the remote machine."},
        {confirmation::TrustKey{box.id, "", kKey}, "Trust SSH key for Build box?",
         "Verify this out of band before trusting: ssh-ed25519 SHA256:abc. This pin is private to this device.",
         "Trust key",
         "Verify ssh-ed25519 SHA256:abc out of band. This device-private trust is checked again before connecting."},
        {confirmation::ForgetKey{box.id, "", {kKey, kKey}}, "Forget SSH key for Build box?",
         "This removes only this device's saved host-key pin.", "Forget key",
         "Remove this device-private pin, then reconnect to inspect a replacement key before trusting it."},
    };
    for (const Case& c : cases) {
        const ConfirmationTexts texts = confirmation_texts(c.pending, profiles);
        EXPECT_EQ(texts.title, c.title);
        // rfind starting at position 0 can only match at index 0, so this is a starts-with check.
        EXPECT_EQ(texts.text.rfind(c.text_start, 0), 0u) << texts.text;
        EXPECT_EQ(texts.confirm_label, c.confirm);
        EXPECT_EQ(texts.description, c.description);

        // The node keeps a fixed order of children: cancel first, then confirm carrying the kind's
        // label.
        const host::AccessNode node = confirmation_access_node(texts);
        EXPECT_EQ(node.label, c.title);
        EXPECT_EQ(node.description, c.description);
        ASSERT_EQ(node.children.size(), 2u);
        EXPECT_EQ(node.children[0].id, "remote.confirmation.cancel");
        EXPECT_EQ(node.children[0].label, "Cancel");
        EXPECT_EQ(node.children[1].id, "remote.confirmation.confirm");
        EXPECT_EQ(node.children[1].label, c.confirm);
    }
    // If the id is not among the given profiles, the title falls back to a generic phrase instead
    // of a name.
    EXPECT_EQ(confirmation_texts(confirmation::Delete{box.id, ""}, {}).title, "Delete this saved connection?");
}

TEST(ConfirmationDialog, DrawnOverEverythingWithBothButtonsInsideTheCard) {
    host::FixedMetricsTextRenderer text;
    const auto tokens = host::ColorTokens::dark();
    // The long name forces the title to wrap, which tests that the wrapping stays inside the card.
    const ConnectionProfile box = listed("A connection with a very long name that cannot fit on one line at all");
    const ConfirmationTexts texts = confirmation_texts(confirmation::TrustKey{box.id, "", kKey}, {box});
    // One wide window and one only 320 wide. The card is at most 440 wide and must fit within
    // either.
    for (const host::Rect bounds : {host::Rect{0, 0, 1200, 800}, host::Rect{0, 0, 320, 640}}) {
        host::RecordingScene scene;
        // A pointer at (-1, -1) lies outside both bounds, so no button is under it.
        const DialogLayout layout = draw_confirmation_dialog(scene, text, texts, bounds, {-1, -1}, tokens);
        // std::get throws if the first recorded call is not a FillRect, so the scrim must be drawn
        // before anything else.
        const auto& first = std::get<host::FillRect>(scene.calls().front().call);
        EXPECT_EQ(first.rect, bounds);  // the scrim covers the whole window
        EXPECT_LE(layout.card.width(), 440);
        EXPECT_GE(layout.card.x0, bounds.x0);
        EXPECT_LE(layout.card.x1, bounds.x1);
        for (const host::Rect& button : {layout.cancel, layout.confirm}) {
            EXPECT_GE(button.x0, layout.card.x0);
            EXPECT_LE(button.x1, layout.card.x1);
            EXPECT_GE(button.y0, layout.card.y0);
            EXPECT_LE(button.y1, layout.card.y1);
        }
        // The two buttons must not overlap, even in the narrow window.
        EXPECT_TRUE(layout.cancel.intersected(layout.confirm).empty());
        EXPECT_NE(scene.find_text("Trust key"), nullptr);
        EXPECT_NE(scene.find_text("Cancel"), nullptr);
        for (const auto* call : scene.all<host::DrawText>()) {
            const host::TextRun& run = std::get<host::DrawText>(call->call).run;
            // The measured right edge of every run must stay within the card, with half a unit of
            // tolerance for rounding.
            EXPECT_LE(run.transform.dx + text.measure(run.text, run.size, run.weight).width, layout.card.x1 + 0.5)
                << run.text;
            const host::Point origin{run.transform.dx, run.transform.dy};
            // A run whose origin lies inside a button rect is that button's label, so it is exempt
            // from the above-the-buttons check.
            if (layout.cancel.contains(origin) || layout.confirm.contains(origin)) continue;  // a label
            const double bottom = run.transform.dy + text.measure(run.text, run.size, run.weight).height();
            EXPECT_LE(bottom, layout.confirm.y0) << run.text;  // no line runs into the buttons
        }
    }
}

TEST(ConfirmationDialog, OnlyPressesOnItsButtonsAreActions) {
    using Act = host::AccessAction;
    // Only a Press on one of the dialog's own ids maps to a button. Focus, or an id from another
    // screen, gives nullopt.
    EXPECT_EQ(dialog_access_action("remote.confirmation.confirm", Act::Press), DialogButton::Confirm);
    EXPECT_EQ(dialog_access_action("remote.confirmation.cancel", Act::Press), DialogButton::Cancel);
    EXPECT_EQ(dialog_access_action("remote.confirmation.confirm", Act::Focus), std::nullopt);
    EXPECT_EQ(dialog_access_action("remote.form.save", Act::Press), std::nullopt);
}

TEST(NoticeBanner, SitsInTheBottomRightCornerAndKeepsItsTextInside) {
    struct Case {
        host::Rect bounds;
        host::Rect expected;
    };
    // The banner keeps 16 units from the right and bottom edges, is 54 tall, and is 520 wide when
    // there is room. In 1200x800 that gives x 664 to 1184 and y 730 to 784. In 400 wide it shrinks
    // to 16 to 384. Bounds x 100 to 120 and y 50 to 90 give x0 = x1 = 104, with a top at 74 - 54 =
    // 20, above the bounds' own top.
    for (const Case& c : std::vector<Case>{{{0, 0, 1200, 800}, {664, 730, 1184, 784}},
                                           {{0, 0, 400, 300}, {16, 230, 384, 284}},
                                           {{100, 50, 120, 90}, {104, 20, 104, 74}}}) {
        EXPECT_EQ(notice_rect(c.bounds), c.expected);
    }

    host::FixedMetricsTextRenderer text;
    host::RecordingScene scene;
    const std::string notice =
        "Forgot the local SSH host-key pin. Reconnect to review the next key before trusting it.";
    const host::Rect bounds{0, 0, 400, 300};
    draw_notice(scene, text, notice, bounds, host::ColorTokens::dark());
    const host::Rect rect = notice_rect(bounds);
    const auto runs = scene.all<host::DrawText>();
    ASSERT_FALSE(runs.empty());
    for (const auto* call : runs) {
        // Every text run must carry a clip whose horizontal span stays within the banner, and its
        // measured height must end by the banner's bottom.
        ASSERT_TRUE(call->clip);
        EXPECT_GE(call->clip->x0, rect.x0);
        EXPECT_LE(call->clip->x1, rect.x1);
        const host::TextRun& run = std::get<host::DrawText>(call->call).run;
        EXPECT_GE(run.transform.dy, rect.y0);
        EXPECT_LE(run.transform.dy + text.measure(run.text, run.size).height(), rect.y1);
    }
    // Every layer the banner opens while drawing must be closed again.
    EXPECT_EQ(scene.open_layers(), 0);

    // The accessible bounds are the same rect notice_rect computes for those bounds.
    const host::AccessNode node = notice_access_node(notice, bounds);
    EXPECT_EQ(node.id, "remote.action.notice");
    EXPECT_EQ(node.label, notice);
    EXPECT_EQ(node.bounds, rect);
}

}  // namespace
}  // namespace remote
