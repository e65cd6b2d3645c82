// The session view inside the application: pages and their buttons as hit regions, the live
// terminal and image, and keys and pointer reaching the session.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "app/session/terminal_session.h"
#include "doc/sample_data.h"
#include "frame_fixture.h"
#include "host/endpoint/endpoint_key.h"
#include "rfb/cut_text.h"
#include "rfb/messages.h"
#include "tools/rfbtest/scripted_rfb_server.h"
#include "tools/rfbtest/wire_builder.h"
#include "tools/testsupport/isolated_env.h"

namespace remote::testing {
namespace {

using namespace std::chrono_literals;

// Every byte string the fake SSH worker was handed, in order; a window change as "[CxR]".
std::vector<std::string> ssh_input(FakeSshWorker& worker) {
    // Drains the worker's input channel without blocking until try_recv yields nothing, so each
    // call returns only what arrived since the previous call.
    std::vector<std::string> got;
    while (auto r = worker.input->try_recv().value) {
        // A window change is turned into text so it can sit in one vector with the bytes and be
        // compared in order.
        if (r->window) {
            got.push_back("[" + std::to_string(r->window->columns) + "x" + std::to_string(r->window->rows) + "]");
        } else {
            got.push_back(std::move(r->bytes));
        }
    }
    return got;
}

// Builds the same "[CxR]" form ssh_input gives a window change, so a test can expect the size a
// grid should have sent.
std::string window_text(TerminalSize size) {
    return "[" + std::to_string(size.columns) + "x" + std::to_string(size.rows) + "]";
}

// Runs without REMOTE_LIVE_SESSIONS, so the session shows fixed status pages that
// show_fixed_session sets directly and no worker is started.
TEST(SessionFrameTest, StatusPagesOfferTheirButtonsAsHitRegionsAndAccessibleActions) {
    ConnectionProfile ssh = make_profile("Build box", ConnectionKind::Ssh, "build.local", 22);
    FrameFixture f({ssh});
    const ConnectionId id = ssh.id;

    // A failed status offers both a retry, which is RequestConnect, and an EndSession button.
    f.app().show_fixed_session(id, SessionStatus::failed("Connection refused"));
    f.draw();
    EXPECT_NE(f.scene.find_text("Connection failed"), nullptr);
    EXPECT_TRUE(f.has_region(message::RequestConnect{id}));
    EXPECT_TRUE(f.has_region(message::EndSession{}));
    // The accessibility tree is copied out, because the pointers that find_access_node returns
    // point into it.
    const host::AccessNode tree = *f.app().accessibility_tree();
    const host::AccessNode* status = host::find_access_node(tree, "remote.session.status");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->label, "Connection failed: Connection refused");
    EXPECT_NE(host::find_access_node(tree, "remote.connection:" + id.to_string() + ":connect"), nullptr);

    // An unavailable status offers Edit in place of Connect, and pressing the Edit control through
    // accessibility opens the edit form.
    f.app().show_fixed_session(id, SessionStatus::unavailable("SSH needs live sessions."));
    f.draw();
    EXPECT_TRUE(f.has_region(message::EditConnection{id}));
    EXPECT_FALSE(f.has_region(message::RequestConnect{id}));
    EXPECT_TRUE(f.app().invoke_control("remote.connection:" + id.to_string() + ":edit", host::AccessAction::Press, {}));
    EXPECT_EQ(f.app().view(), ViewState{view::EditForm{id}});

    f.app().show_fixed_session(id, SessionStatus::closed());
    f.draw();
    EXPECT_NE(f.scene.find_text("Session ended"), nullptr);
    // Clicking the centre of the EndSession hit region works as a pointer click would.
    f.click(f.region_of(message::EndSession{}).center());
    EXPECT_EQ(f.app().view(), ViewState{view::List{}}) << "Back to list";
}

TEST(SessionFrameTest, ConnectedSshDrawsTheTerminalAndTypesIntoIt) {
    // Turns on live sessions for this test only, so ConnectNow starts a fake SSH worker rather
    // than showing a fixed page.
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    ConnectionProfile ssh = make_profile("Build box", ConnectionKind::Ssh, "build.local", 22);
    // Stored as Offline, so the Online checked later can only have come from the connected
    // session.
    ssh.presence = Presence::Offline;
    FrameFixture f({ssh});
    f.app().apply(message::ConnectNow{ssh.id});
    f.draw();
    EXPECT_NE(f.scene.find_text("Connecting…"), nullptr);
    FakeSshWorker& worker = f.fixture.last_ssh();
    // Nothing was sent yet, not even a window change, which shows the pty was opened at the grid's
    // size.
    EXPECT_TRUE(ssh_input(worker).empty()) << "the pty was asked for at the grid's size already";

    f.char_key("x");
    EXPECT_TRUE(ssh_input(worker).empty()) << "nothing is sent while connecting";

    // A status that moves on after a frame asks for one more, even with nothing else new.
    f.draw();
    // Drawing cleared the pending redraw, so the true that follows comes only from the status
    // change.
    EXPECT_FALSE(f.app().needs_redraw());
    worker.status->set(SessionStatus::connected());
    EXPECT_TRUE(f.app().needs_redraw()) << "the page would stay on Connecting…";
    // The worker's output channel is what the session reads as remote output.
    ASSERT_EQ(worker.output->try_send("hello"), channels::SendResult::Sent);
    f.draw();
    const host::RecordedCall* row = nullptr;
    for (const host::RecordedCall* c : f.scene.all<host::DrawText>()) {
        const std::string& t = std::get<host::DrawText>(c->call).run.text;
        // The last drawn run that begins with the output is kept, because the row can be wider
        // than the text.
        if (t.starts_with("hello")) row = c;
    }
    ASSERT_NE(row, nullptr) << "the terminal shows the session's output";
    // The grid fills the surface, and the pseudo-terminal was asked for at that size.
    ASSERT_TRUE(f.app().session_frame().surface);
    // The grid is worked out again from the drawn surface with default metrics, and the pty, the
    // terminal's columns and its rows must all agree with it.
    const TerminalSize grid = terminal_grid(*f.app().session_frame().surface, TerminalMetrics{});
    EXPECT_GT(grid.columns, 80);
    EXPECT_EQ(worker.target.size, grid);
    EXPECT_EQ(f.app().live_session()->terminal()->columns(), grid.columns);
    EXPECT_EQ(f.app().live_session()->terminal()->row_count(), grid.rows);
    EXPECT_EQ(f.app().profiles()[0].presence, Presence::Online) << "a connected profile is shown online";
    EXPECT_NE(host::find_access_node(*f.app().accessibility_tree(), "remote.session.surface"), nullptr);
    EXPECT_FALSE(f.has_region(message::ToggleFullscreen{})) << "a terminal has no fullscreen";

    f.char_key("l");
    f.named_key("Enter");
    f.char_key("c", kCtrl);
    // The Control+C case gives byte 0x03, not the text "c".
    EXPECT_EQ(ssh_input(worker), (std::vector<std::string>{"l", "\r", "\x03"}));

    // The live terminal has the keyboard: Control+W erases a word there; with Shift it is the
    // application's.
    f.char_key("w", kCtrl);
    // Control+W without Shift stays in the session and sends its control byte.
    EXPECT_EQ(f.app().view(), ViewState{view::Session{ssh.id}});
    EXPECT_EQ(ssh_input(worker), std::vector<std::string>{"\x17"});
    f.char_key("W", kCtrlShift);
    EXPECT_EQ(f.app().view(), ViewState{view::List{}});
    EXPECT_TRUE(ssh_input(worker).empty()) << "Control+Shift+W is the application's";
}

// The Online a connected session lends its profile's cached copy ends with the session, however
// it ends; the list then reads the stored presence again.
TEST(SessionFrameTest, OnlineLentByASessionEndsWithIt) {
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    struct Case {
        Presence stored;
        bool ended_by_peer;
        const char* words;
    };
    // Three stored presences, with one of them ended by the peer, so both the peer's close and the
    // local EndSession are checked to give the stored presence back.
    for (const Case& c : {Case{Presence::Offline, false, "offline"}, Case{Presence::Unknown, true, "status unknown"},
                          Case{Presence::Online, false, "online"}}) {
        SCOPED_TRACE(c.words);
        ConnectionProfile ssh = make_profile("Build box", ConnectionKind::Ssh, "build.local", 22);
        ssh.presence = c.stored;
        FrameFixture f({ssh});
        f.app().apply(message::ConnectNow{ssh.id});
        FakeSshWorker& worker = f.fixture.last_ssh();
        worker.status->set(SessionStatus::connected());
        f.draw();
        ASSERT_EQ(f.app().profiles()[0].presence, Presence::Online);

        // When the peer ends it, the closed page's EndSession button is clicked, which is the way
        // a user leaves that page.
        if (c.ended_by_peer) {
            worker.status->set(SessionStatus::closed());
            f.draw();
            f.click(f.region_of(message::EndSession{}).center());
        } else {
            f.app().apply(message::EndSession{});
        }
        f.draw();
        ASSERT_EQ(f.app().view(), ViewState{view::List{}});
        EXPECT_EQ(f.app().profiles()[0].presence, c.stored);
        const host::AccessNode* row = host::find_access_node(*f.app().accessibility_tree(),
                                                             "remote.connection:" + ssh.id.to_string() + ":select");
        ASSERT_NE(row, nullptr);
        // The row's description holds the presence words between commas, which is why the search
        // adds ", " on both sides.
        EXPECT_NE(row->description.find(std::string(", ") + c.words + ", "), std::string::npos) << row->description;
        // The list summary counts the profile as online only when it was stored as Online.
        EXPECT_NE(f.scene.find_text(c.stored == Presence::Online ? "1 saved · 1 online" : "1 saved · 0 online"),
                  nullptr);
    }
}

// A connected terminal with a fake worker, drawn in a 1280x800 window.
struct LiveTerminal {
    // Members are built in declaration order, so the environment variable is set before the
    // FrameFixture and its app are built.
    testsupport::ScopedEnv live{"REMOTE_LIVE_SESSIONS", "1"};
    ConnectionProfile ssh = make_profile("Build box", ConnectionKind::Ssh, "build.local", 22);
    FrameFixture f{{ssh}};
    FakeSshWorker* worker = nullptr;

    // Connects, draws once, and then takes the worker that ConnectNow created and marks it
    // connected.
    LiveTerminal() {
        f.app().apply(message::ConnectNow{ssh.id});
        f.draw();
        worker = &f.fixture.last_ssh();
        worker->status->set(SessionStatus::connected());
        f.draw();
        (void)ssh_input(*worker);
    }
    // Sends remote output and draws, so the screen and the session state reflect it before the
    // test checks them.
    void output(const std::string& bytes) {
        EXPECT_EQ(worker->output->try_send(bytes), channels::SendResult::Sent);
        f.draw();
    }
    TerminalSession& session() { return *f.app().live_session()->terminal_session(); }
    const TerminalScreen& screen() { return *f.app().live_session()->terminal(); }
    // The centre of a cell of the view, in window coordinates.
    host::Point cell_centre(std::size_t row, std::size_t column) {
        const host::Rect surface = *f.app().session_frame().surface;
        const TerminalMetrics metrics = f.app().terminal_metrics();
        return {surface.x0 + kTerminalInset + metrics.cell_width() * (static_cast<double>(column) + 0.5),
                surface.y0 + kTerminalInset + metrics.line_height() * (static_cast<double>(row) + 0.5)};
    }
    // Pointer presses and releases go straight to the app at scale 1.0; down false is the release.
    void press(host::Point p, host::MouseButton button = host::MouseButton::Primary, bool down = true) {
        f.app().input(host::PointerButtonEvent{p, button, down, {}}, 1.0);
    }
};

// With focus on the terminal, the app's keyboard_focus is empty and Tab reaches the remote.
TEST(SessionFrameTest, TabGoesToTheTerminalAndF6MovesTheKeyboardToTheHeaderAndBack) {
    LiveTerminal t;
    t.f.named_key("Tab");
    EXPECT_EQ(ssh_input(*t.worker), std::vector<std::string>{"\t"}) << "the terminal has the keyboard";
    EXPECT_FALSE(t.f.app().keyboard_focus().has_value());

    // F6 moves keys to the header, whose first focus is EndSession, and while it is there typed
    // keys and Tab go nowhere remote.
    t.f.named_key("F6");
    ASSERT_TRUE(t.f.app().session_header_focused());
    EXPECT_EQ(t.f.app().keyboard_focus()->message, UiMessage{message::EndSession{}}) << "the header's button";
    t.f.char_key("x");
    t.f.named_key("Tab");
    EXPECT_TRUE(ssh_input(*t.worker).empty()) << "keys reached the remote while the header had them";

    t.f.named_key("F6");
    EXPECT_FALSE(t.f.app().session_header_focused());
    t.f.char_key("y");
    EXPECT_EQ(ssh_input(*t.worker), std::vector<std::string>{"y"});

    t.f.named_key("F6");
    while (t.f.app().keyboard_focus()->message != UiMessage{message::EndSession{}}) t.f.named_key("Tab");
    t.f.char_key(" ");
    EXPECT_EQ(t.f.app().view(), ViewState{view::List{}}) << "Space on Disconnect ends the session";
    EXPECT_FALSE(t.f.app().session_header_focused());
}

TEST(SessionFrameTest, TheTerminalScrollsBackByWheelAndShiftPageUpAndOutputOrAKeyReturns) {
    LiveTerminal t;
    std::string lines;
    for (int i = 1; i <= 200; ++i) lines += "line " + std::to_string(i) + "\r\n";
    t.output(lines);
    const std::size_t rows = t.screen().row_count();
    ASSERT_GT(t.screen().scrollback_size(), 100u);

    EXPECT_TRUE(t.f.wheel_lines(2));
    // Two notches at three lines each give 6.
    EXPECT_EQ(t.session().scroll_offset(), 6u) << "a notch is three lines";
    EXPECT_TRUE(t.f.named_key("PageUp", kShift));
    // Shift+PageUp adds one page, which is the row count less one line kept for context.
    EXPECT_EQ(t.session().scroll_offset(), 6 + rows - 1);
    EXPECT_TRUE(ssh_input(*t.worker).empty()) << "scrolling sends nothing";
    t.f.draw();
    // The view's top row is the history line that far back, and nothing older shows.
    auto drawn = [&](std::size_t line) {
        const std::string text = "line " + std::to_string(line);
        for (const host::RecordedCall* c : t.f.scene.all<host::DrawText>()) {
            const std::string& run = std::get<host::DrawText>(c->call).run.text;
            if (run == text || run.starts_with(text + " ")) return true;
        }
        return false;
    };
    const std::size_t top = 202 - rows - (6 + rows - 1);
    EXPECT_TRUE(drawn(top)) << top;
    EXPECT_FALSE(drawn(top - 1));
    EXPECT_TRUE(t.f.named_key("PageDown", kShift));
    EXPECT_EQ(t.session().scroll_offset(), 6u);

    t.output("new output\r\n");
    // New output snaps back to the bottom, and so does a typed key, which is also sent.
    EXPECT_EQ(t.session().scroll_offset(), 0u) << "output returns to the bottom";
    t.f.wheel_lines(1);
    t.f.char_key("q", {});
    EXPECT_EQ(t.session().scroll_offset(), 0u) << "a key returns to the bottom";
    EXPECT_EQ(ssh_input(*t.worker), std::vector<std::string>{"q"});

    // A full-screen program's screen keeps no history: the wheel moves it as arrows do.
    t.output("\x1b[?1049h\x1b[?1h");
    t.f.wheel_lines(1);
    EXPECT_EQ(t.session().scroll_offset(), 0u);
    EXPECT_EQ(ssh_input(*t.worker), std::vector<std::string>{"\x1bOA\x1bOA\x1bOA"});
}

TEST(SessionFrameTest, TheTerminalSelectsCopiesAndPastesThroughTheSystemClipboard) {
    LiveTerminal t;
    t.output("echo /usr/local/bin done\r\nsecond line");
    host::MemoryClipboard& clipboard = t.f.fixture.services.system_clipboard;

    // A drag selects characters; letting go makes them the primary selection.
    t.press(t.cell_centre(0, 5));
    t.f.move(t.cell_centre(0, 8));
    t.press(t.cell_centre(0, 8), host::MouseButton::Primary, false);
    EXPECT_EQ(clipboard.text(host::ClipboardMode::Selection), "/usr");
    // Selecting fills only the Selection mode of the clipboard; the clipboard proper is written
    // only by Control+Shift+C.
    EXPECT_EQ(clipboard.text(), "") << "selecting alone leaves the clipboard";
    EXPECT_TRUE(t.f.char_key("C", kCtrlShift));
    EXPECT_EQ(clipboard.text(), "/usr");
    EXPECT_TRUE(ssh_input(*t.worker).empty()) << "copying sends nothing";
    t.f.draw();
    EXPECT_NE(t.f.scene.find_text("/usr"), nullptr) << "the selection is drawn as its own run";

    // A double click takes the word, a triple click the line.
    t.f.advance(5);
    for (int i = 0; i < 2; ++i) {
        // Two press and release pairs at column 9, the '/' that opens "/local", take the whole
        // word; the slashes count as part of that word.
        t.press(t.cell_centre(0, 9));
        t.press(t.cell_centre(0, 9), host::MouseButton::Primary, false);
    }
    EXPECT_EQ(clipboard.text(host::ClipboardMode::Selection), "/usr/local/bin");
    // A third press in the same place takes the whole line.
    t.press(t.cell_centre(0, 9));
    t.press(t.cell_centre(0, 9), host::MouseButton::Primary, false);
    EXPECT_EQ(clipboard.text(host::ClipboardMode::Selection), "echo /usr/local/bin done");

    // Another program taking the primary selection takes the highlight away.
    ASSERT_TRUE(t.session().selection());
    clipboard.set_text("elsewhere", host::ClipboardMode::Selection);
    EXPECT_FALSE(t.session().selection());
    // Puts the line back into the primary selection, so the middle-button paste below has known
    // text.
    clipboard.set_text("echo /usr/local/bin done", host::ClipboardMode::Selection);

    // Pasting: line ends become CR; bracketed when the program asked, with no way to end the
    // bracket from inside.
    clipboard.set_text("ls\nrm -rf x\x1b[201~;");
    EXPECT_TRUE(t.f.char_key("V", kCtrlShift));
    // Without bracketed paste the text goes as it is, apart from LF becoming CR, and that includes
    // the embedded end-bracket sequence.
    EXPECT_EQ(ssh_input(*t.worker), std::vector<std::string>{"ls\rrm -rf x\x1b[201~;"});
    // The program asks for bracketed paste; from here on the paste is wrapped, and the end-bracket
    // sequence inside the text is removed so it cannot close the bracket early.
    t.output("\x1b[?2004h");
    EXPECT_TRUE(t.f.named_key("Insert", kShift));
    EXPECT_EQ(ssh_input(*t.worker), std::vector<std::string>{"\x1b[200~ls\rrm -rf x;\x1b[201~"});
    // The middle button pastes the primary selection.
    t.press(t.cell_centre(1, 0), host::MouseButton::Middle);
    EXPECT_EQ(ssh_input(*t.worker), std::vector<std::string>{"\x1b[200~echo /usr/local/bin done\x1b[201~"});

    // One byte over kMaxPasteBytes is refused as a whole: nothing is sent and the notice is shown.
    clipboard.set_text(std::string(kMaxPasteBytes + 1, 'x'));
    t.f.char_key("V", kCtrlShift);
    EXPECT_TRUE(ssh_input(*t.worker).empty());
    EXPECT_EQ(t.f.app().notice(), std::string(kPasteTooLarge));
}

TEST(SessionFrameTest, ControlPlusMinusAndZeroChangeTheCellsAndTheGridFollows) {
    LiveTerminal t;
    const std::size_t columns = t.screen().columns();
    // Two steps of +1, by Control+Shift+plus and by Control+=, give the default size plus 2, so
    // fewer columns fit.
    EXPECT_TRUE(t.f.char_key("+", kCtrlShift));
    EXPECT_TRUE(t.f.char_key("=", kCtrl));
    t.f.draw();
    EXPECT_EQ(t.f.app().terminal_metrics().font_size, kDefaultTerminalFontSize + 2);
    EXPECT_LT(t.screen().columns(), columns);
    const TerminalSize grid = terminal_grid(*t.f.app().session_frame().surface, t.f.app().terminal_metrics());
    // The last input sent is a window change that matches the new grid.
    EXPECT_EQ(ssh_input(*t.worker).back(), window_text(grid)) << "the server learns the size";
    // Forty steps down are more than enough to reach the minimum, which holds the size there.
    for (int i = 0; i < 40; ++i) t.f.char_key("-", kCtrl);
    EXPECT_EQ(t.f.app().terminal_metrics().font_size, kMinTerminalFontSize);
    // Control+0 goes back to the default size, and with it the first column count.
    t.f.char_key("0", kCtrl);
    t.f.draw();
    EXPECT_EQ(t.f.app().terminal_metrics().font_size, kDefaultTerminalFontSize);
    EXPECT_EQ(t.screen().columns(), columns);
}

// A loopback RFB server that reports every client message but update requests.
struct VncPeer {
    // The default size, 100 by 50, gives a 2:1 framebuffer whose centre is (50, 25).
    explicit VncPeer(std::uint16_t w = 100, std::uint16_t h = 50) : width(w), height(h) {}
    std::uint16_t width;
    std::uint16_t height;
    std::promise<void> ready;
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> received;
    std::atomic<bool> done{false};
    // Runs on the server's own thread; ready is fulfilled only after a handshake succeeds, so a
    // failed handshake shows up as a timeout in the test.
    rfbtest::ScriptedRfbServer server{[this](rfbtest::ServerConnection& c) {
        if (!c.accept_handshake(width, height)) return;
        ready.set_value();
        // The 100 ms read timeout lets the loop see done soon after the destructor sets it.
        while (!done) {
            auto m = c.read_client_message(100ms);
            if (!m) continue;
            // Type 3 messages are skipped, so only the messages the test expects are collected.
            if ((*m)[0] == 3) continue;
            // received is shared by the server thread and wait_for, so each access holds mutex.
            std::lock_guard lock(mutex);
            received.push_back(*m);
        }
    }};
    // The body runs before the members are destroyed, and server, the last member, is destroyed
    // first, so its loop has done set before its thread is stopped.
    ~VncPeer() { done = true; }

    // Polls every 10 ms for up to 5 s and hands over everything collected once at least count
    // messages are there, clearing the list. On timeout it returns what did arrive, so the
    // comparison shows what is missing.
    std::vector<std::vector<std::uint8_t>> wait_for(std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (received.size() >= count) return std::exchange(received, {});
            }
            std::this_thread::sleep_for(10ms);
        }
        std::lock_guard lock(mutex);
        return std::exchange(received, {});
    }
};

TEST(SessionFrameTest, VncImagePointerFullscreenAndKeys) {
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    VncPeer peer;
    ConnectionProfile vnc = make_profile("Desk", ConnectionKind::Vnc, "127.0.0.1", peer.server.port());
    FrameFixture f({vnc}, 1280, 800);
    f.app().apply(message::ConnectNow{vnc.id});
    ASSERT_EQ(peer.ready.get_future().wait_for(10s), std::future_status::ready);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Draws in a loop until the first framebuffer has arrived and been drawn, or 10 s have passed.
    while (!f.app().session_view().drawn_image && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        f.draw();
    }
    ASSERT_TRUE(f.app().session_view().drawn_image.has_value()) << "the framebuffer is drawn";
    const host::Rect drawn = *f.app().session_view().drawn_image;
    ASSERT_EQ(f.scene.all<host::DrawImage>().size(), 1u);
    // The screenshot image and the drawn image are compared as the same object, not as equal
    // pixels.
    EXPECT_EQ(f.app().displayed_image(), std::get<host::DrawImage>(f.scene.all<host::DrawImage>()[0]->call).image)
        << "the image a screenshot saves is the one drawn, shared";
    EXPECT_TRUE(f.has_region(message::ToggleFullscreen{}));
    EXPECT_TRUE(f.has_region(message::ToggleScale{}));

    // The image is fitted (aspect 2:1) into the surface; its centre is the framebuffer's centre.
    f.move(drawn.center());
    // Pressing at the centre gives button mask 1 at (50, 25); the move before it gives mask 0.
    f.app().input(host::PointerButtonEvent{drawn.center(), host::MouseButton::Primary, true, {}}, 1.0);
    // x1 less 0.01 is the last pixel column, 99, while x1 itself would map one past the
    // framebuffer.
    f.move({drawn.x1 - 0.01, drawn.y0});
    f.app().input(host::PointerButtonEvent{{drawn.x1 - 0.01, drawn.y0}, host::MouseButton::Primary, false, {}}, 1.0);
    // Nothing is sent off the image, so the peer gets exactly these four events.
    f.move({drawn.x0 - 5, drawn.y0 - 5});  // off the image: not sent
    EXPECT_EQ(peer.wait_for(4),
              (std::vector<std::vector<std::uint8_t>>{encode_pointer_event(0, 50, 25), encode_pointer_event(1, 50, 25),
                                                      encode_pointer_event(1, 99, 0), encode_pointer_event(0, 99, 0)}));

    // The wheel: a notch up is button 4 pressed and let go; a touchpad's pixels add up to steps,
    // sideways as buttons 6 and 7.
    auto turn = [&](double line_dy, double pixel_dy, double pixel_dx) {
        host::WheelEvent wheel;
        wheel.position = drawn.center();
        wheel.line_dy = line_dy;
        wheel.has_pixel_delta = line_dy == 0;
        wheel.pixel_dy = pixel_dy;
        wheel.pixel_dx = pixel_dx;
        f.app().input(wheel, 1.0);
    };
    turn(1, 0, 0);
    turn(0, -30, 0);
    turn(0, -30, -50);
    // Each step is a press with one button bit, 8, 16 or 64, and then a release with mask 0 at the
    // same point, so the three turns make six messages.
    EXPECT_EQ(peer.wait_for(6),
              (std::vector<std::vector<std::uint8_t>>{
                  encode_pointer_event(8, 50, 25), encode_pointer_event(0, 50, 25), encode_pointer_event(16, 50, 25),
                  encode_pointer_event(0, 50, 25), encode_pointer_event(64, 50, 25), encode_pointer_event(0, 50, 25)}));

    f.click(f.region_of(message::ToggleFullscreen{}).center());
    EXPECT_TRUE(f.app().session_view().fullscreen);
    EXPECT_FALSE(f.has_region(message::ShowList{})) << "no panel in fullscreen";
    EXPECT_FALSE(f.has_region(message::EndSession{})) << "no header in fullscreen";
    EXPECT_NE(f.scene.find_text("Esc to exit fullscreen"), nullptr);
    // The first Escape leaves fullscreen and sends nothing; only the second Escape is the
    // desktop's.
    f.named_key("Escape");
    EXPECT_FALSE(f.app().session_view().fullscreen);
    f.named_key("Escape");
    EXPECT_EQ(f.app().view(), ViewState{view::Session{vnc.id}}) << "Escape outside fullscreen is the session's";
    f.char_key("A");
    // Key presses are sent down only; a release goes out only when the window reports one.
    EXPECT_EQ(peer.wait_for(2),
              (std::vector<std::vector<std::uint8_t>>{encode_key_event(true, 0xFF1B), encode_key_event(true, 0x41)}))
        << "only the Escape outside fullscreen reached the server, each key down as it was pressed";
    // A named key with pressed false sends Escape's release.
    f.named_key("Escape", {}, false);
    EXPECT_EQ(peer.wait_for(1), (std::vector<std::vector<std::uint8_t>>{encode_key_event(false, 0xFF1B)}));

    // The live desktop has the keyboard: Control+W goes to the server. With Shift the
    // shortcuts are the application's, and nothing stays held on the server when the view
    // changes.
    f.char_key("w", kCtrl);
    EXPECT_EQ(f.app().view(), ViewState{view::Session{vnc.id}});
    EXPECT_EQ(peer.wait_for(1), (std::vector<std::vector<std::uint8_t>>{encode_key_event(true, 'w')}));
    // Control+Shift+N is the application's: the view changes, and the keys still held on the
    // server, A and w, are released first.
    f.char_key("N", kCtrlShift);
    EXPECT_EQ(peer.wait_for(2),
              (std::vector<std::vector<std::uint8_t>>{encode_key_event(false, 0x41), encode_key_event(false, 'w')}));
    EXPECT_EQ(f.app().view(), ViewState{view::NewForm{}});
    f.app().apply(message::EndSession{});
    // Ending the session drops the image that screenshots use.
    EXPECT_EQ(f.app().displayed_image(), nullptr);
}

// Connects to the peer's desktop and draws until its image shows.
bool open_desktop(FrameFixture& f, VncPeer& peer, const ConnectionProfile& vnc) {
    f.app().apply(message::ConnectNow{vnc.id});
    if (peer.ready.get_future().wait_for(10s) != std::future_status::ready) return false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!f.app().session_view().drawn_image && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        f.draw();
    }
    return f.app().session_view().drawn_image.has_value();
}

TEST(SessionFrameTest, ANewPictureRepaintsOnlyWhereItChangedAndAnythingElseRepaintsTheWindow) {
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    std::promise<void> ready;
    std::promise<void> send_update;
    std::promise<void> send_shape;
    std::atomic<bool> done{false};
    // The script sends each message only when the test fulfils the promise for it, so the test can
    // check the state before and after each one.
    rfbtest::ScriptedRfbServer server([&](rfbtest::ServerConnection& c) {
        if (!c.accept_handshake(100, 50)) return;
        ready.set_value();
        send_update.get_future().wait();
        rfbtest::Wire w;
        // One raw update rectangle at (10, 5), 4 by 2 pixels, so 8 pixels follow.
        w.u8(0).update(1).rect(10, 5, 4, 2, 0);
        for (int i = 0; i < 8; ++i) w.pixel(0xFF, 0x80, 0);
        if (!c.send(w.bytes)) return;
        send_shape.get_future().wait();
        // A 2 x 2 pointer shape with its hotspot at (1, 0).
        rfbtest::Wire shape;
        // The pointer shape has four pixels, followed by its mask bytes.
        shape.u8(0).update(1).rect(1, 0, 2, 2, -239);
        for (int i = 0; i < 4; ++i) shape.pixel(0, 0, 0xFF);
        shape.u8(0xC0).u8(0xC0);
        if (!c.send(shape.bytes)) return;
        while (!done) (void)c.read_client_message(100ms);
    });
    // However the test ends, the script runs out, so the server's thread can end.
    const std::unique_ptr<void, std::function<void(void*)>> release(&server, [&](void*) {
        done = true;
        for (std::promise<void>* p : {&send_update, &send_shape}) {
            try {
                p->set_value();
            } catch (const std::future_error&) {}
        }
    });
    ConnectionProfile vnc = make_profile("Desk", ConnectionKind::Vnc, "127.0.0.1", server.port());
    FrameFixture f({vnc}, 1280, 800);
    // As the host's notifier does when the session's descriptor turns readable.
    auto wake = [&] {
        for (int fd = 0; fd < 1024; ++fd)
            if (const std::function<void()>* woken = f.fixture.services.watching(fd)) (*woken)();
    };
    f.app().apply(message::ConnectNow{vnc.id});
    ASSERT_EQ(ready.get_future().wait_for(10s), std::future_status::ready);
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !f.app().session_view().drawn_image && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(10ms);
        wake();
        f.draw();
    }
    ASSERT_TRUE(f.app().session_view().drawn_image);
    f.draw();
    // After a plain draw nothing is pending, so any redraw that follows comes from the update.
    ASSERT_FALSE(f.app().needs_redraw());

    send_update.set_value();
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !f.app().needs_redraw() && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(10ms);
        wake();
    }
    ASSERT_TRUE(f.app().needs_redraw());
    const host::DamagedArea area = f.app().redraw_area();
    // Only the changed picture area is damaged, not the whole window.
    ASSERT_FALSE(area.whole()) << "only the picture changed";
    // The image is stretched 100 x 50 into the surface, so one more image pixel each side.
    const host::Rect drawn = *f.app().session_view().drawn_image;
    const double scale = drawn.width() / 100;
    // The update covers image pixels x 10 to 14 and y 5 to 7; with one extra pixel on each side
    // that is 9 to 15 and 4 to 8, multiplied by scale.
    EXPECT_EQ(area.rects(), (std::vector<host::Rect>{{drawn.x0 + 9 * scale, drawn.y0 + 4 * scale, drawn.x0 + 15 * scale,
                                                      drawn.y0 + 8 * scale}}));
    f.draw();
    EXPECT_FALSE(f.app().needs_redraw());

    // Entering the image may change anything; without a remote pointer shape, a move within it
    // changes nothing drawn.
    f.move(drawn.center());
    EXPECT_TRUE(f.app().redraw_area().whole()) << "input may change anything";
    f.draw();
    // Once the pointer is in, a move within the image with no remote shape leaves nothing to
    // redraw.
    f.move({drawn.center().x - 10, drawn.center().y - 5});
    EXPECT_FALSE(f.app().needs_redraw());
    f.move(drawn.center());

    send_shape.set_value();
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         !f.app().needs_redraw() && std::chrono::steady_clock::now() < deadline;) {
        std::this_thread::sleep_for(10ms);
        wake();
    }
    // A new pointer shape damages the whole window.
    ASSERT_TRUE(f.app().redraw_area().whole()) << "a new pointer shape";
    f.draw();
    ASSERT_FALSE(f.app().needs_redraw());

    // The shape moves: its old and new places, a pixel wider, and nothing else.
    const host::Point from = drawn.center();
    const host::Point to{from.x + 30, from.y + 20};
    f.move(to);
    ASSERT_TRUE(f.app().needs_redraw());
    const host::DamagedArea moved = f.app().redraw_area();
    ASSERT_FALSE(moved.whole());
    const auto shape_at = [&](host::Point p) {
        // With the hotspot one image pixel from the left and on the top row, the shape spans 2
        // scaled pixels from p.x - scale and from p.y, with 1 window unit added around it.
        const double left = p.x - scale;  // the hotspot is one image pixel in
        return host::Rect{left - 1, p.y - 1, left + 2 * scale + 1, p.y + 2 * scale + 1};
    };
    EXPECT_EQ(moved.rects(), (std::vector<host::Rect>{shape_at(from), shape_at(to)}));
    f.draw();

    // Leaving the image shows the host's own pointer again: the whole window.
    f.move({drawn.x0 - 5, drawn.center().y});
    EXPECT_TRUE(f.app().redraw_area().whole()) << "the pointer left the image";
    // Lets the server loop stop early; the guard sets it again anyway.
    done = true;
}

// Presses the keysyms in order and releases them in reverse, so n keys make 2n messages.
std::vector<std::vector<std::uint8_t>> chord(std::initializer_list<std::uint32_t> keysyms) {
    std::vector<std::vector<std::uint8_t>> events;
    for (std::uint32_t k : keysyms) events.push_back(encode_key_event(true, k));
    for (auto it = std::rbegin(keysyms); it != std::rend(keysyms); ++it) events.push_back(encode_key_event(false, *it));
    return events;
}

TEST(SessionFrameTest, TheSessionMenuSendsKeysTheDesktopWouldTakeAndSwitchesToWatchingOnly) {
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    VncPeer peer;
    ConnectionProfile vnc = make_profile("Desk", ConnectionKind::Vnc, "127.0.0.1", peer.server.port());
    FrameFixture f({vnc}, 1280, 800);
    f.fixture.services.system_clipboard.set_text("copied before");
    ASSERT_TRUE(open_desktop(f, peer, vnc));
    const host::Rect drawn = *f.app().session_view().drawn_image;
    // The first message after connecting is the clipboard text that was set before connecting.
    EXPECT_EQ(peer.wait_for(1), (std::vector<std::vector<std::uint8_t>>{encode_client_cut_text("copied before")}))
        << "what was copied before connecting reaches the desktop once it is up";

    // F8 opens the menu on its first entry; Enter sends Control+Alt+Delete. F8 itself stays here.
    EXPECT_TRUE(f.named_key("F8"));
    EXPECT_TRUE(f.app().session_view().menu_open);
    EXPECT_EQ(f.app().session_view().menu_focus, SessionMenuItem::SendCtrlAltDel);
    // Releasing F8 sends nothing, which the six-message count below confirms.
    f.named_key("F8", {}, false);
    f.named_key("Enter");
    EXPECT_FALSE(f.app().session_view().menu_open);
    EXPECT_EQ(peer.wait_for(6), chord({0xFFE3, 0xFFE9, 0xFFFF}));

    // The header's button opens it too; a click on an entry chooses it, and while it is open the
    // pointer reaches nothing behind it.
    f.click(f.region_of(message::ToggleSessionMenu{}).center());
    ASSERT_TRUE(f.app().session_frame().menu);
    EXPECT_EQ(f.app().session_view().menu_focus, std::nullopt);
    const SessionMenuLayout menu = *f.app().session_frame().menu;
    // A move outside the menu over the image sends no pointer event while the menu is open, so
    // only the four key events arrive.
    f.move({menu.menu.x0 - 20, drawn.center().y});
    f.click(menu.items[1].center());
    EXPECT_EQ(peer.wait_for(4), chord({0xFFE9, 0xFF09})) << "Alt+Tab, and no pointer event while the menu was open";

    // A click outside closes it without reaching the desktop; Escape closes it even in fullscreen.
    f.click(f.region_of(message::ToggleSessionMenu{}).center());
    // A click outside the menu closes it; that it sent nothing shows later, when only 'z' arrives.
    f.click(drawn.center());
    EXPECT_FALSE(f.app().session_view().menu_open);
    f.app().apply(message::ToggleFullscreen{});
    f.named_key("F8");
    // With the menu open in fullscreen, Escape closes only the menu, and the next Escape leaves
    // fullscreen.
    f.named_key("Escape");
    EXPECT_FALSE(f.app().session_view().menu_open);
    EXPECT_TRUE(f.app().session_view().fullscreen) << "the Escape closed the menu, not fullscreen";
    f.named_key("Escape");

    // View only, by the arrow keys: keys, the pointer and the clipboard send nothing, and no
    // shortcut acts in their place.
    f.named_key("F8");
    // Six ArrowDown presses from the first entry land on ViewOnly.
    for (int i = 0; i < 6; ++i) f.named_key("ArrowDown");
    EXPECT_EQ(f.app().session_view().menu_focus, SessionMenuItem::ViewOnly);
    f.char_key(" ");
    f.named_key("Enter");
    EXPECT_FALSE(f.app().session_view().menu_open);
    // While watching, these keys, the click and the new clipboard text are not sent, and Escape
    // and Control+W do not end the session.
    f.char_key("q");
    f.char_key("w", kCtrl);
    f.named_key("Escape");
    EXPECT_EQ(f.app().view(), ViewState{view::Session{vnc.id}});
    f.click(drawn.center());
    f.fixture.services.system_clipboard.set_text("not for the server");
    f.app().invoke_control("remote.session.menu", host::AccessAction::Press, std::nullopt);
    EXPECT_FALSE(
        f.app().invoke_control("remote.session.menu.send-ctrl-alt-del", host::AccessAction::Press, std::nullopt))
        << "nothing can be sent while watching";
    // Pressing view-only again through accessibility ends watching, so the later 'z' is sent.
    EXPECT_TRUE(f.app().invoke_control("remote.session.menu.view-only", host::AccessAction::Press, std::nullopt));
    f.draw();
    f.char_key("z");
    EXPECT_EQ(peer.wait_for(1), (std::vector<std::vector<std::uint8_t>>{encode_key_event(true, 'z')}))
        << "only the key typed after watching ended reached the server";
}

TEST(SessionFrameTest, ADesktopLargerThanTheViewPansByKeyboardAtOneToOne) {
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    // A 2000 by 1200 desktop, larger than the 1280 by 800 window, so at one to one there is room
    // to pan.
    VncPeer peer(2000, 1200);
    ConnectionProfile vnc = make_profile("Wide", ConnectionKind::Vnc, "127.0.0.1", peer.server.port());
    FrameFixture f({vnc}, 1280, 800);
    ASSERT_TRUE(open_desktop(f, peer, vnc));
    const host::Rect surface = *f.app().session_frame().surface;
    constexpr host::Modifiers kPanKeys{.ctrl = true, .shift = true, .alt = true};
    f.named_key("ArrowRight", kPanKeys);
    // While fitted, the pan keys are not taken, and the key goes to the desktop, which is the
    // first of the two messages checked at the end.
    EXPECT_EQ(f.app().session_view().pan, host::Point{}) << "a fitted picture does not pan: the keys are the desktop's";
    // ToggleScale switches to one to one, and the draw lays out the new surface before panning.
    f.app().apply(message::ToggleScale{});
    f.draw();
    f.named_key("ArrowRight", kPanKeys);
    f.named_key("ArrowDown", kPanKeys);
    // Each pan key moves one eighth of the surface on its axis.
    EXPECT_EQ(f.app().session_view().pan, (host::Point{surface.width() / 8, surface.height() / 8}));
    for (int i = 0; i < 20; ++i) f.named_key("ArrowRight", kPanKeys);
    // Twenty steps right would pass the edge, so pan.x is clamped at the desktop width less the
    // surface width.
    EXPECT_EQ(f.app().session_view().pan.x, 2000 - surface.width()) << "kept within the picture";
    f.named_key("ArrowLeft");
    EXPECT_EQ(f.app().session_view().pan.x, 2000 - surface.width()) << "a bare arrow is the desktop's";
    EXPECT_EQ(peer.wait_for(2),
              (std::vector<std::vector<std::uint8_t>>{encode_key_event(true, 0xFF53), encode_key_event(true, 0xFF51)}))
        << "the desktop had the first combination, sent while fitted, and the bare arrow";
}

// The key with both its typed form and its physical code, the way the window delivers it.
host::KeyEvent physical_key(std::string key, std::string code, host::Modifiers modifiers = {}) {
    // A one-character key is a Character event, anything longer is Named; the text is left empty
    // and code carries the physical key.
    const host::KeyKind kind = key.size() == 1 ? host::KeyKind::Character : host::KeyKind::Named;
    host::KeyEvent event{kind, std::move(key), "", modifiers, true};
    event.code = std::move(code);
    return event;
}

TEST(SessionFrameTest, ConnectedDeviceTakesControlWAsKeysWhileAConnectingOneLeavesIt) {
    ConnectionProfile device =
        make_profile("Studio", ConnectionKind::Orvi, demo_node(0), 0, AuthMethod::DeviceIdentity);
    FrameFixture f({device});
    f.app().apply(message::ConnectNow{device.id});
    // The profile's host holds the endpoint id that the route request should carry.
    const auto key = *host::parse_endpoint_id(device.host);
    // The first route opened has id 1.
    ASSERT_EQ(f.app().take_outgoing(), (std::vector<host::RouteRequest>{host::OpenDeviceRoute{1, key}}));
    // A SurfaceReady event for route 1 marks the device session connected.
    f.fixture.app->event_receiver()->handle_background_event(
        host::RouteEvent{1, host::RouteEvent::SurfaceReady{64, 48}});
    f.draw();
    ASSERT_EQ(f.app().current_status(), SessionStatus::connected());

    f.app().input(physical_key("Control", "ControlLeft", kCtrl), 1.0);
    f.app().input(physical_key("w", "KeyW", kCtrl), 1.0);
    f.draw();
    EXPECT_EQ(f.app().view(), ViewState{view::Session{device.id}}) << "the session goes on";
    // Both presses, Control and then w, are forwarded as device key codes on route 1, and the view
    // stays on the session.
    EXPECT_EQ(f.app().take_outgoing(),
              (std::vector<host::RouteRequest>{host::SendDeviceInput{1, {host::DeviceInput::Key{true, 29}}},
                                               host::SendDeviceInput{1, {host::DeviceInput::Key{true, 17}}}}));

    // A device not yet connected sends nothing, and Control+W is the application's again.
    f.app().apply(message::ConnectNow{device.id});
    EXPECT_EQ(f.app().take_outgoing(),
              (std::vector<host::RouteRequest>{host::CloseDeviceRoute{1}, host::OpenDeviceRoute{2, key}}));
    // While the device is not connected, Control+W is the application's: the session ends, which
    // closes route 2.
    f.app().input(physical_key("w", "KeyW", kCtrl), 1.0);
    EXPECT_EQ(f.app().view(), ViewState{view::List{}});
    EXPECT_EQ(f.app().take_outgoing(), (std::vector<host::RouteRequest>{host::CloseDeviceRoute{2}}));
}

}  // namespace
}  // namespace remote::testing
