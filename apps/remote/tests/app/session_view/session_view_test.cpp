/*
 * Tests the full session screen as drawn into a recording scene. draw_session_view paints the
 * header, a status card or live surface, the buttons, the pointer shape and the menu. It returns a
 * SessionViewFrame recording the button rectangles, the surface, the drawn image, the scroll bars,
 * the menu layout and whether the host pointer should hide. session_access_tree builds the
 * accessibility tree from the same input and that frame, so node bounds come from the painted
 * rectangles; the frame must be painted first. session_button_for_node and
 * session_menu_item_for_node map node ids back to actions, and give nothing for ids the current
 * input does not show. The last test covers framebuffer_image's pixel sharing.
 */
#include "app/session_view/session_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/session_view/displayed_image.h"
#include "app/session_view/session_access.h"
#include "host/ui/recording_scene.h"

namespace remote {
namespace {

using B = SessionButton;

// Window content area shared by most tests. Drawn surfaces start at y = 48, below the header.
constexpr host::Rect kContent{0, 0, 1280, 800};

// A fixed id, name and host, so the node ids and texts asserted below are known strings. SSH gets
// port 22 and a user, and every other kind gets port 5900 and no user.
ConnectionProfile profile(ConnectionKind kind) {
    ConnectionProfile p;
    p.id = *ConnectionId::parse("0f8b6c1e-3a2d-4c5b-9e7f-112233445566");
    p.name = "Build box";
    p.kind = kind;
    p.host = "10.0.0.5";
    p.port = kind == ConnectionKind::Ssh ? 22 : 5900;
    p.user = kind == ConnectionKind::Ssh ? "ada" : "";
    return p;
}

SessionViewInput input_for(const ConnectionProfile* p, std::optional<SessionStatus> status) {
    SessionViewInput input;
    input.profile = p;
    input.status = std::move(status);
    return input;
}

struct Painted {
    host::RecordingScene scene;
    SessionViewFrame frame;
};

// Fixed-metric text keeps measurements and wrapping the same on every machine. The dark tokens
// only set colors, which no assertion reads.
Painted paint(const SessionViewInput& input, const host::Rect& content = kContent) {
    Painted p;
    const host::FixedMetricsTextRenderer text;
    p.frame = draw_session_view(p.scene, text, content, input, host::ColorTokens::dark());
    return p;
}

std::vector<B> buttons_of(const SessionViewFrame& frame) {
    std::vector<B> out;
    for (const auto& region : frame.buttons) out.push_back(region.button);
    return out;
}

// Wraps a blank framebuffer as shared pixels with generation 3 and id 7. Only the size and the
// pointer identity matter to the tests below.
host::SharedPixels image(int width, int height) {
    Framebuffer framebuffer(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
    framebuffer.set_generation(3);
    return framebuffer_image(framebuffer, 7);
}

TEST(SessionView, FailedVncPageShowsItsTextsButtonsAndRetryNode) {
    const ConnectionProfile vnc = profile(ConnectionKind::Vnc);
    const SessionViewInput input = input_for(&vnc, SessionStatus::failed("Connection refused"));
    // The header shows the kind, the name and "kind · target", and the card shows the failure
    // text. No layer is left open, and a card page has no live surface.
    const Painted p = paint(input);
    for (const char* text : {"VNC", "Build box", "VNC · 10.0.0.5:5900", "Connection failed", "Connection refused",
                             "This is the real error — nothing is simulated.", "Retry", "Back to list"})
        EXPECT_NE(p.scene.find_text(text), nullptr) << text;
    EXPECT_EQ(p.scene.find_text("Edit profile"), nullptr);
    EXPECT_EQ(buttons_of(p.frame), (std::vector<B>{B::Retry, B::BackToList}));
    EXPECT_EQ(p.scene.open_layers(), 0);
    EXPECT_FALSE(p.frame.surface);

    // The status node's label is the accessible status text. Its description joins the card's
    // title and lines with newlines.
    const host::AccessNode tree = session_access_tree(input, p.frame);
    EXPECT_EQ(tree.label, "Remote session");
    EXPECT_EQ(host::find_access_node(tree, "remote.session.heading")->label, "Build box");
    EXPECT_EQ(host::find_access_node(tree, "remote.session.status")->label, "Connection failed: Connection refused");
    EXPECT_EQ(host::find_access_node(tree, "remote.session.status")->description,
              "Connection failed\nConnection refused\nThis is the real error — nothing is simulated.")
        << "the page's title and lines are readable too";
    // Retry is exposed under the connection's own action id, not a session id, and its bounds are
    // the painted Retry button's rectangle.
    const std::string retry_id = "remote.connection:0f8b6c1e-3a2d-4c5b-9e7f-112233445566:connect";
    const host::AccessNode* retry = host::find_access_node(tree, retry_id);
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->label, "Retry connection");
    EXPECT_EQ(retry->bounds, p.frame.buttons[0].rect);
    EXPECT_EQ(host::find_access_node(tree, "remote.session.disconnect")->label, "Back to list");
    EXPECT_EQ(host::find_access_node(tree, "remote.session.surface"), nullptr);
    EXPECT_EQ(session_button_for_node(retry_id, input), B::Retry);
    EXPECT_EQ(session_button_for_node("remote.session.disconnect", input), B::BackToList);
    // No Scale button is painted on a card page, so its id maps to no button.
    EXPECT_EQ(session_button_for_node("remote.session.scale", input), std::nullopt);
}

TEST(SessionView, UnavailableOffersEditAndSshKeyDecisionsReplaceRetry) {
    const ConnectionProfile ssh = profile(ConnectionKind::Ssh);
    const SessionViewInput unavailable = input_for(&ssh, SessionStatus::unavailable("Live sessions are off."));
    const Painted u = paint(unavailable);
    EXPECT_EQ(buttons_of(u.frame), (std::vector<B>{B::EditProfile, B::BackToList}));
    const std::string edit_id = "remote.connection:0f8b6c1e-3a2d-4c5b-9e7f-112233445566:edit";
    const host::AccessNode tree = session_access_tree(unavailable, u.frame);
    ASSERT_NE(host::find_access_node(tree, edit_id), nullptr);
    EXPECT_EQ(host::find_access_node(tree, edit_id)->label, "Edit connection");
    EXPECT_EQ(host::find_access_node(tree, "remote.session.status")->label, "Not available: Live sessions are off.");
    EXPECT_EQ(session_button_for_node(edit_id, unavailable), B::EditProfile);

    // A failure with a Trust decision swaps Retry for Trust key. The header target for SSH
    // includes the user and port.
    SessionViewInput trust = input_for(&ssh, SessionStatus::failed("unknown key"));
    trust.host_key = HostKeyDecision::Trust;
    const Painted t = paint(trust);
    EXPECT_EQ(buttons_of(t.frame), (std::vector<B>{B::TrustKey, B::BackToList}));
    EXPECT_NE(t.scene.find_text("Trust key"), nullptr);
    EXPECT_EQ(t.scene.find_text("Retry"), nullptr);
    EXPECT_NE(t.scene.find_text("SSH · ada@10.0.0.5:22"), nullptr);
    const std::string trust_id = "remote.connection:0f8b6c1e-3a2d-4c5b-9e7f-112233445566:trust-key";
    const host::AccessNode trust_tree = session_access_tree(trust, t.frame);
    const host::AccessNode* trust_node = host::find_access_node(trust_tree, trust_id);
    ASSERT_NE(trust_node, nullptr);
    EXPECT_EQ(trust_node->label, "Trust key");
    EXPECT_EQ(trust_node->bounds, t.frame.buttons[0].rect);
    EXPECT_EQ(session_button_for_node(trust_id, trust), B::TrustKey);

    // Switching to Forget exposes only the forget-key id. The trust-key id is neither in the tree
    // nor mapped to a button, so a stale node cannot trigger trust.
    SessionViewInput forget = trust;
    forget.host_key = HostKeyDecision::Forget;
    const std::string forget_id = "remote.connection:0f8b6c1e-3a2d-4c5b-9e7f-112233445566:forget-key";
    const host::AccessNode forget_tree = session_access_tree(forget, paint(forget).frame);
    ASSERT_NE(host::find_access_node(forget_tree, forget_id), nullptr);
    EXPECT_EQ(host::find_access_node(forget_tree, forget_id)->label, "Forget key");
    EXPECT_EQ(host::find_access_node(forget_tree, trust_id), nullptr);
    EXPECT_EQ(session_button_for_node(forget_id, forget), B::ForgetKey);
    EXPECT_EQ(session_button_for_node(trust_id, forget), std::nullopt);
}

TEST(SessionView, LongSentencesWrapInsideTheCardAboveItsButtons) {
    const std::string rdp_sentence = "RDP profiles are preserved, but this Orvi build has no RDP client backend.";
    const std::string capability = "SSH is installed, but this build has not been granted live network access.";
    const ConnectionProfile rdp = profile(ConnectionKind::Rdp);
    const ConnectionProfile ssh = profile(ConnectionKind::Ssh);
    const host::FixedMetricsTextRenderer text;
    // Three widths, from wide down to 320 pixels, force the same sentence to wrap into more lines.
    // Each wrapped line must stay inside the card and above the buttons.
    for (const host::Rect& content : {kContent, host::Rect{0, 0, 636, 800}, host::Rect{0, 0, 320, 800}}) {
        for (const auto& [p, sentence] : {std::pair{&rdp, rdp_sentence}, std::pair{&ssh, capability}}) {
            SCOPED_TRACE(sentence + " in " + std::to_string(content.width()));
            const Painted painted = paint(input_for(p, SessionStatus::unavailable(sentence)), content);
            ASSERT_FALSE(painted.frame.buttons.empty());
            const double buttons_top = painted.frame.buttons.front().rect.y0;
            std::string joined;
            // Every drawn text is joined with spaces, so a sentence split across lines still
            // matches as one string.
            for (const host::RecordedCall* call : painted.scene.all<host::DrawText>()) {
                const host::TextRun& run = std::get<host::DrawText>(call->call).run;
                joined += run.text + " ";
                if (!call->clip || run.size != 13) continue;  // the card's lines
                const host::TextMetrics m = text.measure(run.text, run.size, run.weight);
                // 24 is the card's inner padding from the clip edge, and 0.5 allows for rounding.
                // A line's bottom must not reach the first button's top.
                EXPECT_LE(run.transform.dx + m.width, call->clip->x1 - 24 + 0.5) << run.text;
                EXPECT_LE(run.transform.dy + m.height(), buttons_top) << run.text;
            }
            EXPECT_NE(joined.find(sentence), std::string::npos) << joined;
        }
    }
}

TEST(SessionView, MissingProfileShowsOnlyItsSentence) {
    const SessionViewInput input = input_for(nullptr, SessionStatus::connected());
    const Painted p = paint(input);
    // Exactly one text is drawn: the sentence. No header, card or buttons are drawn, so no buttons
    // are recorded either.
    ASSERT_EQ(p.scene.all<host::DrawText>().size(), 1u);
    EXPECT_NE(p.scene.find_text("Connection no longer exists."), nullptr);
    EXPECT_TRUE(p.frame.buttons.empty());
    const host::AccessNode tree = session_access_tree(input, p.frame);
    EXPECT_EQ(host::find_access_node(tree, "remote.session.heading")->label, "Remote session");
    EXPECT_EQ(host::find_access_node(tree, "remote.session.status")->description, "Connection no longer exists.");
}

TEST(SessionView, LiveSshShowsTheTerminalUnderAHeaderWithDisconnectOnly) {
    const ConnectionProfile ssh = profile(ConnectionKind::Ssh);
    // An 80×24 screen after "$ " draws its first row padded to all 80 columns, which is "$ " plus
    // 78 spaces. That row is clipped to the surface.
    TerminalScreen screen(80, 24);
    screen.feed("$ ");
    SessionViewInput input = input_for(&ssh, SessionStatus::connected());
    input.terminal = &screen;
    const Painted p = paint(input);
    EXPECT_EQ(buttons_of(p.frame), (std::vector<B>{B::Disconnect}));
    EXPECT_NE(p.scene.find_text("· ada@10.0.0.5:22 · shell"), nullptr);
    EXPECT_EQ(p.scene.find_text("Fullscreen"), nullptr);
    // The terminal fills the content below the 48-pixel header.
    EXPECT_EQ(p.frame.surface, (host::Rect{0, 48, 1280, 800}));
    const host::RecordedCall* prompt = p.scene.find_text("$ " + std::string(78, ' '));
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->clip, p.frame.surface);

    const host::AccessNode tree = session_access_tree(input, p.frame);
    EXPECT_EQ(host::find_access_node(tree, "remote.session.surface")->label, "Interactive SSH terminal");
    EXPECT_EQ(host::find_access_node(tree, "remote.session.scale"), nullptr);
    EXPECT_EQ(host::find_access_node(tree, "remote.session.fullscreen"), nullptr);
    EXPECT_EQ(host::find_access_node(tree, "remote.session.disconnect")->label, "Disconnect");
    EXPECT_EQ(session_button_for_node("remote.session.disconnect", input), B::Disconnect);

    // A title the remote program sets follows the target in the header.
    screen.feed("\x1b]2;vim notes.txt\x07");
    EXPECT_NE(paint(input).scene.find_text("· ada@10.0.0.5:22 · shell · vim notes.txt"), nullptr);
}

TEST(SessionView, LiveImageWaitsThenDrawsTheSharedPixelsFittedOrFullscreen) {
    const ConnectionProfile vnc = profile(ConnectionKind::Vnc);
    SessionViewInput input = input_for(&vnc, SessionStatus::connected());
    const Painted waiting = paint(input);
    // Until an image arrives, a waiting sentence is drawn and no image rectangle is recorded. The
    // live framebuffer header carries Disconnect, Fullscreen, Scale and Menu in that order.
    EXPECT_NE(waiting.scene.find_text("Connected — waiting for the first framebuffer update…"), nullptr);
    EXPECT_FALSE(waiting.frame.drawn_image);
    EXPECT_EQ(buttons_of(waiting.frame), (std::vector<B>{B::Disconnect, B::Fullscreen, B::Scale, B::Menu}));
    EXPECT_NE(waiting.scene.find_text("Scale: Fit"), nullptr);

    input.image = image(1920, 1080);
    input.fit = false;
    const Painted one_to_one = paint(input);
    const auto images = one_to_one.scene.all<host::DrawImage>();
    ASSERT_EQ(images.size(), 1u);
    const auto& drawn = std::get<host::DrawImage>(images[0]->call);
    // The same shared pixels object is drawn, compared by pointer.
    EXPECT_EQ(drawn.image.get(), input.image.get());
    // 1:1 keeps every pixel: the surface shows the top-left part, clipped, with scroll bars.
    EXPECT_EQ(drawn.dest, (host::Rect{0, 48, 1920, 1128}));
    // The clip is the 1280×752 surface below the header.
    EXPECT_EQ(images[0]->clip, (host::Rect{0, 48, 1280, 800}));
    EXPECT_EQ(one_to_one.frame.drawn_image, drawn.dest);
    EXPECT_EQ(one_to_one.frame.pan_bars.size(), 2u);
    EXPECT_NE(one_to_one.scene.find_text("Scale: 1:1"), nullptr);
    input.pan = {640, 10000};
    // Pan is clamped to how far the image overhangs. In x, 1920 − 1280 = 640, so x0 = −640. In y,
    // 1080 − 752 = 328, so y0 = 48 − 328 = −280 and y1 = −280 + 1080 = 800.
    EXPECT_EQ(std::get<host::DrawImage>(paint(input).scene.all<host::DrawImage>()[0]->call).dest,
              (host::Rect{-640, -280, 1280, 800}))
        << "panned to the right edge and the bottom";
    input.pan = {};

    input.fit = true;
    input.fullscreen = true;
    const Painted full = paint(input);
    EXPECT_TRUE(full.frame.buttons.empty());
    // Fullscreen drops the header and buttons, so the surface is all 1280×800. Fitting 1920×1080
    // to a width of 1280 gives a height of 720, centred with (800 − 720) / 2 = 40 above and below.
    EXPECT_EQ(full.frame.drawn_image, (host::Rect{0, 40, 1280, 760}));
    const host::RecordedCall* hint = full.scene.find_text("Esc to exit fullscreen");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(std::get<host::DrawText>(hint->call).run.transform, host::Transform::translate(1110, 12));
    EXPECT_EQ(std::get<host::DrawText>(hint->call).run.size, 12);
    EXPECT_EQ(full.scene.find_text("Build box"), nullptr);

    const host::AccessNode tree = session_access_tree(input, full.frame);
    EXPECT_EQ(host::find_access_node(tree, "remote.session.surface")->label, "Interactive remote desktop");
    EXPECT_EQ(host::find_access_node(tree, "remote.session.surface")->description,
              "Keyboard and pointer input are sent to the remote machine");
    EXPECT_TRUE(host::find_access_node(tree, "remote.session.scale")->selected);
    EXPECT_EQ(host::find_access_node(tree, "remote.session.fullscreen")->label, "Exit fullscreen");
    EXPECT_EQ(session_button_for_node("remote.session.fullscreen", input), B::Fullscreen);
    EXPECT_EQ(session_button_for_node("remote.session.scale", input), B::Scale);
}

TEST(SessionView, TheRemotePointerShapeIsDrawnAtThePointerOverTheImageOnly) {
    const ConnectionProfile vnc = profile(ConnectionKind::Vnc);
    SessionViewInput input = input_for(&vnc, SessionStatus::connected());
    input.image = image(640, 376);  // fitted to the 1280x752 surface: scale 2
    CursorImage arrow;
    arrow.width = 4;
    arrow.height = 6;
    arrow.hotspot_x = 1;
    arrow.hotspot_y = 2;
    arrow.rgba.assign(4 * 6 * 4, 0xFF);
    input.cursor = cursor_image(arrow, 9);
    input.cursor_hotspot = {1, 2};
    // The pointer lies inside the fitted image at {0, 48, 1280, 800}.
    input.pointer = host::Point{400, 300};

    const Painted over = paint(input);
    const auto images = over.scene.all<host::DrawImage>();
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(std::get<host::DrawImage>(images[1]->call).image, input.cursor);
    // At scale 2 the 4×6 shape becomes 8×12 and its hotspot (1, 2) becomes (2, 4). 400 − 2 = 398
    // and 300 − 4 = 296, so the shape ends at 406 and 308.
    EXPECT_EQ(std::get<host::DrawImage>(images[1]->call).dest, (host::Rect{398, 296, 406, 308}))
        << "the hotspot at the pointer, scaled as the image";
    EXPECT_TRUE(over.frame.hides_pointer);

    input.pointer = host::Point{400, 20};  // over the header
    const Painted header = paint(input);
    // Over the header only the framebuffer image is drawn, and the host pointer stays visible.
    EXPECT_EQ(header.scene.all<host::DrawImage>().size(), 1u);
    EXPECT_FALSE(header.frame.hides_pointer);

    // An empty shape draws nothing and leaves the host's pointer in sight.
    input.pointer = host::Point{400, 300};
    input.cursor = nullptr;
    const Painted none = paint(input);
    EXPECT_EQ(none.scene.all<host::DrawImage>().size(), 1u);
    EXPECT_FALSE(none.frame.hides_pointer);
    // A shape with no size gives no cursor image at all.
    EXPECT_EQ(cursor_image(CursorImage{}, 9), nullptr);
}

TEST(SessionView, TheSessionMenuHangsUnderItsButtonWithItsSwitchesAndAccessibleEntries) {
    const ConnectionProfile vnc = profile(ConnectionKind::Vnc);
    SessionViewInput input = input_for(&vnc, SessionStatus::connected());
    input.image = image(640, 376);
    input.view_only = true;
    // The menu is open with view-only checked and focused. Its entries come from the view-only
    // settings, which disable the send entries.
    input.menu = SessionViewInput::Menu{session_menu_entries({true, false, true}), SessionMenuItem::ViewOnly};
    CursorImage arrow;
    arrow.width = arrow.height = 2;
    arrow.rgba.assign(16, 0xFF);
    input.cursor = cursor_image(arrow, 9);
    input.pointer = host::Point{400, 300};

    const Painted open = paint(input);
    ASSERT_TRUE(open.frame.menu);
    const host::Rect button = open.frame.buttons.back().rect;
    EXPECT_EQ(open.frame.buttons.back().button, B::Menu);
    // The panel's right edge matches the Menu button, which is the last header button.
    EXPECT_EQ(open.frame.menu->menu.x1, button.x1);
    for (const char* label : {"Menu (F8)", "Send Ctrl+Alt+Del", "View only", "Resize remote desktop to window"})
        EXPECT_NE(open.scene.find_text(label), nullptr) << label;
    EXPECT_NE(open.scene.find_text(live_header_detail(vnc) + " · view only"), nullptr)
        << "the header says the desktop is watched";
    EXPECT_FALSE(open.frame.hides_pointer) << "the host's pointer stays over an open menu";

    const host::AccessNode tree = session_access_tree(input, open.frame);
    const host::AccessNode* menu = host::find_access_node(tree, "remote.session.menu");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->bounds, button);
    // The menu node keeps the Menu button's bounds. Its eight children carry each item's painted
    // rectangle, and index 6 is ViewOnly.
    ASSERT_EQ(menu->children.size(), 8u);
    const host::AccessNode* watching = host::find_access_node(tree, "remote.session.menu.view-only");
    ASSERT_NE(watching, nullptr);
    EXPECT_EQ(watching->role, host::AccessRole::Toggle);
    EXPECT_TRUE(watching->selected && watching->focused);
    EXPECT_EQ(watching->bounds, open.frame.menu->items[6]);
    // A disabled entry has no actions, and its id maps to no menu item.
    EXPECT_TRUE(host::find_access_node(tree, "remote.session.menu.send-ctrl-alt-del")->actions.empty())
        << "nothing is sent while watching";
    EXPECT_EQ(session_menu_item_for_node("remote.session.menu.view-only", input), SessionMenuItem::ViewOnly);
    EXPECT_EQ(session_menu_item_for_node("remote.session.menu.send-ctrl-alt-del", input), std::nullopt);
    EXPECT_EQ(session_button_for_node("remote.session.menu", input), B::Menu);

    // Once closed, nothing from the menu is painted, but the menu node stays in the tree with no
    // children.
    input.menu.reset();
    const Painted closed = paint(input);
    EXPECT_FALSE(closed.frame.menu);
    EXPECT_EQ(closed.scene.find_text("View only"), nullptr);
    EXPECT_TRUE(
        host::find_access_node(session_access_tree(input, closed.frame), "remote.session.menu")->children.empty());
}

TEST(SessionView, FramebufferImageSharesThePixelsInTheWindowsByteOrder) {
    Framebuffer framebuffer(4, 2);
    framebuffer.set_pixel(1, 1, 0xFF0000FFu);  // red
    framebuffer.set_generation(9);
    const host::SharedPixels view = framebuffer_image(framebuffer, 5);
    // The view points at the framebuffer's own buffer rather than a copy.
    EXPECT_EQ(view->data().data(), framebuffer.pixels()->data());
    EXPECT_TRUE(view->consistent());
    ASSERT_EQ(view->format, host::PixelFormat::Bgrx8888);
    // Pixel (1, 1) starts at byte (1 × 4 + 1) × 4 = 20 in a 4-pixel-wide row. In Bgrx8888 the
    // bytes read blue, green, red, then the unused byte, so red is 0, 0, 0xFF, 0xFF.
    const std::uint8_t* red = view->data().data() + (1 * 4 + 1) * 4;
    EXPECT_EQ(std::vector<std::uint8_t>(red, red + 4), (std::vector<std::uint8_t>{0, 0, 0xFF, 0xFF}));
    // The stride is 4 pixels × 4 bytes. The generation comes from the framebuffer and the id from
    // the argument.
    EXPECT_EQ(view->stride, 16u);
    EXPECT_EQ(view->generation, 9u);
    EXPECT_EQ(view->id, 5u);
    // Later writes go to a fresh copy, so the drawn image keeps what it showed.
    framebuffer.set_pixel(0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(view->data()[0], 0);
    EXPECT_EQ(view->data()[(1 * 4 + 1) * 4 + 2], 0xFF);
}

}  // namespace
}  // namespace remote
