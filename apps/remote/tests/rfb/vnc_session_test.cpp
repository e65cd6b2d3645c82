/*
 * Runs VncSession against ScriptedRfbServer, whose script plays the server side of one loopback
 * connection while the test thread polls status, takes frames and queues input. Promises and
 * atomics order the two sides wherever a script must wait for the client or the client for the
 * script. The vectors a script fills are checked only after the block holding the server has
 * ended. The tests cover update-request pacing, early requests, switching encodings by measured
 * speed, handing pictures to the UI with their changed areas, input order and closing, final
 * statuses, the input queue bound, desktop-size requests, continuous updates with fences, and
 * password sources.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "rfb/desktop_size.h"
#include "rfb/framebuffer_update.h"
#include "rfb/messages.h"
#include "rfb/protocol_numbers.h"
#include "rfb/stream.h"
#include "rfb/vnc_auth.h"
#include "rfb/vnc_session.h"
#include "tools/rfbtest/scripted_rfb_server.h"
#include "tools/rfbtest/wire_builder.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using namespace std::chrono_literals;
using rfbtest::ScriptedRfbServer;
using rfbtest::ServerConnection;
using rfbtest::Wire;

// Waits (generously) until the session's status satisfies `done`.
SessionStatus wait_for_status(const VncSession& session, const std::function<bool(const SessionStatus&)>& done,
                              std::chrono::milliseconds timeout = 10s) {
    // Polls every 10 ms and returns the last status seen, even on timeout, so a failing EXPECT
    // prints what the session actually reached.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    SessionStatus s = session.status();
    while (!done(s) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        s = session.status();
    }
    return s;
}

bool is(const SessionStatus& s, SessionStatus::Kind kind) {
    return s.kind == kind;
}
// A predicate that accepts any status other than Connecting: connected, closed or failed.
auto settled() {
    return [](const SessionStatus& s) { return s.kind != SessionStatus::Kind::Connecting; };
}

// The script sends one update, then records every client message for 2.6 s, with each read lasting
// at most 500 ms.
TEST(VncSession, PublishesFramesAndRequestsUpdatesWhileTheServerIsSilent) {
    std::promise<void> frame_taken;
    std::promise<void> done;
    std::vector<std::vector<std::uint8_t>> requests;
    bool handshake_ok = false;
    {
        ScriptedRfbServer server([&](ServerConnection& c) {
            handshake_ok = c.accept_handshake(4, 2);
            // Message type 0 with one raw (encoding 0) 1x1 rectangle at (1,0); the rest of the 4x2
            // framebuffer stays black.
            c.send(Wire().u8(0).update(1).rect(1, 0, 1, 1, 0).pixel(0x33, 0x66, 0xCC).bytes);
            // Right after the update comes the next request, then one about every 500 ms.
            auto deadline = std::chrono::steady_clock::now() + 2600ms;
            while (std::chrono::steady_clock::now() < deadline) {
                auto m = c.read_client_message(500ms);
                if (m) requests.push_back(*m);
            }
            // Holding the connection until the test has the frame keeps the status connected for
            // the check below, instead of closed.
            frame_taken.get_future().wait_for(10s);
            done.set_value();
        });
        auto session = start_vnc_session("127.0.0.1", server.port());
        ASSERT_TRUE(session.ok()) << session.error();
        // The worker may already have finished the handshake on a fast loopback.
        EXPECT_TRUE(session->status() == SessionStatus::connecting() ||
                    session->status() == SessionStatus::connected());

        std::optional<Framebuffer> frame;
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto f = session->take_new_frame();
            // Generation 1 is the picture after the one update.
            if (f && f->picture.generation() == 1) {
                frame = f->picture;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        frame_taken.set_value();
        ASSERT_TRUE(frame.has_value());
        EXPECT_EQ(session->status(), SessionStatus::connected());
        EXPECT_EQ(session->framebuffer_size(), (FramebufferSize{4, 2}));
        EXPECT_EQ(frame->pixel_at(1, 0), rfbtest::rgb(0x33, 0x66, 0xCC));
        EXPECT_EQ(frame->pixel_at(0, 0), rfbtest::rgb(0, 0, 0));
        // With no new update, a second take returns nothing.
        EXPECT_FALSE(session->take_new_frame().has_value()) << "a generation is handed over once";
        // done is set after the script's last use of `requests`, so reading the vector below does
        // not race the script.
        EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    }
    EXPECT_TRUE(handshake_ok);
    // In 2.6 s of reads, one request follows the update at once and then about one comes every 500
    // ms; the range 4 to 8 allows for timing without permitting a flood.
    ASSERT_GE(requests.size(), 4u) << "one after the update, then at least three in 2.6 s of silence";
    EXPECT_LE(requests.size(), 8u) << "requests must not flood a silent server";
    // Every request is incremental and covers the whole 4x2 framebuffer.
    for (const auto& r : requests) EXPECT_EQ(r, encode_framebuffer_update_request(true, 0, 0, 4, 2));
}

// The server announces two rectangles but sends only one, then waits for a
// FramebufferUpdateRequest (type 3) before sending the second, so the update completes only if the
// client asks while still inside it.
TEST(VncSession, AsksForTheNextPictureBeforeDecodingThisOne) {
    std::atomic<bool> asked_early{false};
    std::vector<std::uint8_t> size_request;
    {
        ScriptedRfbServer server([&](ServerConnection& c) {
            if (!c.accept_handshake(4, 2)) return;
            // The second rectangle comes only once the next picture was asked for.
            if (!c.send(Wire().u8(0).update(2).rect(0, 0, 1, 1, 0).pixel(1, 2, 3).bytes)) return;
            for (auto m = c.read_client_message(5s); m; m = c.read_client_message(5s)) {
                if ((*m)[0] != 3) continue;
                // asked_early records whether the first request is incremental and covers the full
                // 4x2 area; other message types that come before it are skipped.
                asked_early = *m == encode_framebuffer_update_request(true, 0, 0, 4, 2);
                break;
            }
            if (!c.send(Wire().rect(1, 0, 1, 1, 0).pixel(4, 5, 6).bytes)) return;
            // After a new size, a request for the whole new area follows the one sent early.
            if (!c.send(Wire().u8(0).update(1).rect(0, 0, 6, 3, rfb::encoding::kDesktopSize).bytes)) return;
            for (auto m = c.read_client_message(5s); m; m = c.read_client_message(5s)) {
                // Bytes 6 and 7 of a type-3 request hold the width, so requests still sized 4 are
                // passed over.
                if ((*m)[0] == 3 && load_be16(&(*m)[6]) == 6) {
                    size_request = *m;
                    break;
                }
            }
            // Keeps the connection open until the client closes it when the session is destroyed,
            // so no closed status interferes with the checks.
            c.wait_closed(5s);
        });
        auto session = start_vnc_session("127.0.0.1", server.port());
        ASSERT_TRUE(session.ok()) << session.error();
        std::optional<Framebuffer> frame;
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             !frame && std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
            // Frames are taken until pixel (1,0) is set, that is, until the second rectangle has
            // arrived.
            if (auto f = session->take_new_frame(); f && f->picture.pixel_at(1, 0) != 0) frame = f->picture;
        }
        ASSERT_TRUE(frame.has_value()) << "the update did not complete";
        EXPECT_EQ(frame->pixel_at(0, 0), rfbtest::rgb(1, 2, 3));
        EXPECT_EQ(frame->pixel_at(1, 0), rfbtest::rgb(4, 5, 6));
        // The size is polled on its own because the worker may apply it after the picture has been
        // handed over.
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             session->framebuffer_size() != FramebufferSize{6, 3} && std::chrono::steady_clock::now() < deadline;)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(session->framebuffer_size(), (FramebufferSize{6, 3}));
    }
    EXPECT_TRUE(asked_early) << "the next request waited for the whole update";
    EXPECT_EQ(size_request, encode_framebuffer_update_request(true, 0, 0, 6, 3));
}

// The encodings of a SetEncodings message, type byte included; empty for other messages.
std::vector<std::int32_t> set_encodings_of(const std::vector<std::uint8_t>& m) {
    // Reads 4-byte signed encodings from byte 4 onwards, past the type, padding and count bytes;
    // how many are read follows the message length, not the count field.
    std::vector<std::int32_t> list;
    if (m.empty() || m[0] != 2) return list;
    for (std::size_t i = 4; i + 4 <= m.size(); i += 4) list.push_back(static_cast<std::int32_t>(load_be32(&m[i])));
    return list;
}

// A slow server must switch the plan to TightJpeg with one SetEncodings, and a fast one must
// switch it back to Lossless with a second.
TEST(VncSession, ASlowServerTurnsTheClientToJpegAndAFastOneBackToZrle) {
    // Raw updates of 100x100 (40 kB) trickled over at least 150 ms each; then of 512x512
    // (1 MiB, mostly past the framebuffer) sent at once, which even a busy machine reads at
    // well over 12 MB/s.
    auto update = [](std::uint16_t side) {
        Wire w;
        w.u8(0).update(1).rect(0, 0, side, side, 0);
        for (int i = 0; i < side * side; ++i) w.pixel(static_cast<std::uint8_t>(i), 9, 9);
        return w.bytes;
    };
    std::vector<std::vector<std::int32_t>> lists;
    std::atomic<bool> slow_done{false};
    std::promise<void> checked;
    bool handshake_ok = false;
    // Reads client messages for up to 5 s and keeps only the first SetEncodings, returning as soon
    // as one arrives; other messages, such as update requests, are dropped.
    auto collect_until_set_encodings = [&](ServerConnection& c) {
        for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
            auto m = c.read_client_message(500ms);
            if (m && !set_encodings_of(*m).empty()) {
                lists.push_back(set_encodings_of(*m));
                return;
            }
        }
    };
    {
        ScriptedRfbServer server([&](ServerConnection& c) {
            handshake_ok = c.accept_handshake(100, 100);
            const auto bytes = update(100);
            for (int n = 0; n < 4; ++n) {
                // Sends each update in pieces of size/10 + 1 bytes with 15 ms between them, which
                // always makes exactly ten pieces, so each update takes at least 150 ms.
                for (std::size_t at = 0; at < bytes.size(); at += bytes.size() / 10 + 1) {
                    c.send({bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() +
                                static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + bytes.size() / 10 + 1))});
                    std::this_thread::sleep_for(15ms);
                }
            }
            collect_until_set_encodings(c);
            // slow_done lets the test thread read the plan once the slow phase has produced its
            // SetEncodings and before the fast updates begin.
            slow_done = true;
            const auto big = update(512);
            // Four 1 MiB updates sent back to back, fast enough to switch the plan back to
            // lossless.
            for (int n = 0; n < 4; ++n) c.send(big);
            collect_until_set_encodings(c);
            checked.get_future().wait_for(10s);
        });
        auto session = start_vnc_session("127.0.0.1", server.port());
        ASSERT_TRUE(session.ok()) << session.error();
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!slow_done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        const VncDecodeStats slow = session->decode_stats();
        EXPECT_EQ(slow.plan, EncodingPlan::TightJpeg);
        // Uses the same 10 s deadline for the switch back.
        while (session->decode_stats().plan != EncodingPlan::Lossless && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(session->decode_stats().plan, EncodingPlan::Lossless);
        // All eight updates, four slow and four fast, arrive as raw rectangles whatever plan is in
        // force.
        EXPECT_GE(session->decode_stats().rectangles.raw, 8u);
        checked.set_value();
    }
    EXPECT_TRUE(handshake_ok);
    // The two collected lists must match the default encodings for each plan, in the order the
    // plans changed.
    ASSERT_EQ(lists.size(), 2u) << "one SetEncodings for each change";
    EXPECT_EQ(lists[0], encodings_for(default_request(EncodingPlan::TightJpeg)));
    EXPECT_EQ(lists[1], encodings_for(default_request(EncodingPlan::Lossless)));
}

TEST(VncSession, PicturesTheUiHoldsStayAsTakenWhileUpdatesStreamInAndSayWhereTheyChanged) {
    // Bands of new rows and scrolls, sent without waiting for requests, while this thread takes
    // pictures as a frame loop does: the worker writes into pictures the UI has let go of,
    // never into the one it holds, and the last picture is every update applied in order. A
    // screen that copies only the areas each taken picture names as changed (pictures it never
    // took included) ends up equal to it.
    constexpr int kUpdates = 300;
    // Each update's header and rectangles are followed by one row of 32 pixels: shade i in the
    // first channel, x*8 in the second and i/3 in the third.
    std::vector<std::vector<std::uint8_t>> updates;
    for (int i = 0; i < kUpdates; ++i) {
        Wire w;
        const auto shade = static_cast<std::uint8_t>(i);
        // Every third update scrolls, using a CopyRect (encoding 1) of 32x15 from source (0,1) to
        // (0,0) followed by a raw row at y = 15; the others overwrite row i % 16 raw. For example,
        // i = 2 scrolls and i = 3 rewrites row 3.
        if (i % 3 == 2) {
            w.u8(0).update(2).rect(0, 0, 32, 15, 1).u16(0).u16(1).rect(0, 15, 32, 1, 0);
        } else {
            w.u8(0).update(1).rect(0, static_cast<std::uint16_t>(i % 16), 32, 1, 0);
        }
        for (int x = 0; x < 32; ++x) w.pixel(shade, static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(i / 3));
        updates.push_back(w.bytes);
    }
    // The expected final picture comes from decoding the same bytes locally in order; subspan(1)
    // drops the message-type byte, which read_framebuffer_update does not read.
    Framebuffer expected(32, 16);
    DecodeScratch scratch;
    for (const auto& u : updates) {
        MemoryReader in(std::span<const std::uint8_t>(u).subspan(1));
        ASSERT_TRUE(read_framebuffer_update(in, expected, client_pixel_format(), scratch).ok());
    }

    ScriptedRfbServer server([&](ServerConnection& c) {
        if (!c.accept_handshake(32, 16)) return;
        // All 300 updates are sent back to back without waiting for requests.
        for (const auto& u : updates)
            if (!c.send(u)) return;
        c.wait_closed(20s);
    });
    auto session = start_vnc_session("127.0.0.1", server.port());
    ASSERT_TRUE(session.ok()) << session.error();
    std::optional<Framebuffer> held;
    std::vector<std::uint8_t> held_pixels;
    std::vector<std::uint8_t> screen;
    int taken = 0;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((!held || held->generation() < kUpdates) && std::chrono::steady_clock::now() < deadline) {
        // An empty result means no newer picture exists; the 100 µs sleep lets the worker keep
        // writing meanwhile.
        auto frame = session->take_new_frame();
        if (!frame) {
            std::this_thread::sleep_for(100us);
            continue;
        }
        if (held) {
            // The pixels of the picture held since the last round must be unchanged byte for byte,
            // even though the worker kept applying updates.
            ASSERT_EQ(*held->pixels(), held_pixels) << "a held picture changed";
        }
        held = std::move(frame->picture);
        held_pixels = *held->pixels();
        // A whole-picture change replaces the screen copy; otherwise only the listed areas are
        // copied.
        if (frame->changed.whole()) screen = held_pixels;
        // Rows are 32 pixels of 4 bytes; for example, an area with x0 = 0 and x1 = 32 on row y = 5
        // copies 128 bytes from offset 640.
        for (const PixelArea& a : frame->changed.areas())
            for (std::uint32_t y = a.y0; y < a.y1; ++y)
                std::copy_n(held_pixels.begin() + (y * 32 + a.x0) * 4, (a.x1 - a.x0) * 4,
                            screen.begin() + (y * 32 + a.x0) * 4);
        ASSERT_EQ(screen, held_pixels) << "picture " << held->generation() << " changed outside its areas";
        ++taken;
    }
    ASSERT_TRUE(held);
    ASSERT_EQ(held->generation(), static_cast<std::uint64_t>(kUpdates));
    // The last picture must equal every update applied in order by the local decode.
    EXPECT_EQ(*held->pixels(), *expected.pixels());
    // Taking more than two pictures shows that the loop interleaved with the stream instead of
    // seeing only its end.
    EXPECT_GT(taken, 2);
}

// The server records the first four messages that are not update requests (type 3), then waits
// until the handle is dropped and times how long the client takes to close its socket.
TEST(VncSession, InputIsSentInOrderAndDroppingTheHandleClosesTheConnection) {
    std::promise<void> connected;
    std::promise<void> all_received;
    std::vector<std::vector<std::uint8_t>> received;
    bool closed = false;
    std::atomic<bool> dropped{false};
    std::chrono::steady_clock::duration close_delay{};
    {
        ScriptedRfbServer server([&](ServerConnection& c) {
            if (!c.accept_handshake(8, 8)) return;
            connected.set_value();
            while (received.size() < 4) {
                auto m = c.read_client_message();
                if (!m) return;
                if ((*m)[0] != 3) received.push_back(*m);
            }
            all_received.set_value();
            while (!dropped) std::this_thread::sleep_for(1ms);
            auto start = std::chrono::steady_clock::now();
            closed = c.wait_closed(2s);
            close_delay = std::chrono::steady_clock::now() - start;
        });
        auto session = start_vnc_session("localhost", server.port());
        ASSERT_TRUE(session.ok());
        ASSERT_EQ(connected.get_future().wait_for(10s), std::future_status::ready);
        ASSERT_TRUE(is(wait_for_status(*session, settled()), SessionStatus::Kind::Connected));
        EXPECT_TRUE(session->send_input(VncKey{true, 0x41}).ok());
        EXPECT_TRUE(session->send_input(VncKey{false, 0x41}).ok());
        EXPECT_TRUE(session->send_input(VncPointer{1, 7, 3}).ok());
        EXPECT_TRUE(session->send_input(VncPointer{0, 65535, 0}).ok());
        EXPECT_EQ(all_received.get_future().wait_for(10s), std::future_status::ready);
        // The status is read before the drop, since afterwards there is no handle to ask.
        auto status_before = session->status();
        { VncSession gone = std::move(session).value(); }
        dropped = true;
        EXPECT_EQ(status_before, SessionStatus::connected());
    }
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0], encode_key_event(true, 0x41));
    EXPECT_EQ(received[1], encode_key_event(false, 0x41));
    EXPECT_EQ(received[2], encode_pointer_event(1, 7, 3));
    EXPECT_EQ(received[3], encode_pointer_event(0, 65535, 0));
    EXPECT_TRUE(closed) << "a dropped handle ends the worker and closes its socket";
    // Closing within 2 s means that destroying the handle ended the worker promptly rather than
    // leaving it blocked on a read.
    EXPECT_LT(close_delay, 2s);
}

// Each case runs its own server script and waits only for Closed or Failed, then compares both
// kind and sentence exactly.
TEST(VncSession, EndsWithTheRightStatus) {
    struct Case {
        const char* name;
        std::function<void(ServerConnection&)> script;
        SessionStatus expected;
    };
    const std::vector<std::uint8_t> challenge(16, 7);
    // A set but empty password keeps the authentication case from prompting, so the client answers
    // the challenge at once.
    testsupport::ScopedEnv empty_password("REMOTE_VNC_PASSWORD", "");
    const Case cases[] = {
        {"server closes while connected", [](ServerConnection& c) { c.accept_handshake(2, 2); },
         SessionStatus::closed()},
        {"unknown message type",
         [](ServerConnection& c) {
             // 9 is not a server message type that the client handles; the script then waits for
             // the client to close.
             if (c.accept_handshake(2, 2)) c.send({9});
             c.wait_closed(5s);
         },
         SessionStatus::failed("unknown server message 9")},
        {"limit breach",
         [](ServerConnection& c) {
             // An update announcing 4097 rectangles must be refused from its header alone, before
             // any rectangle is sent.
             if (c.accept_handshake(2, 2)) c.send(Wire().u8(0).update(4097).bytes);
             c.wait_closed(5s);
         },
         SessionStatus::failed("RFB update has too many rectangles")},
        {"authentication refused with a reason",
         [&](ServerConnection& c) {
             // Sends the version, then a list holding one security type, 2, which is VNC
             // authentication; the client's 12-byte version and 1-byte choice are read together as
             // 13 bytes.
             c.send(Wire().text("RFB 003.008\n").u8(1).u8(2).bytes);
             c.read(13);
             c.send(challenge);
             c.read(16);
             // A failed SecurityResult (1) with a 22-byte reason, exactly the length of
             // "Authentication failure".
             c.send(Wire().u32(1).u32(22).text("Authentication failure").bytes);
         },
         SessionStatus::failed("Authentication failure")},
        {"server closes during the handshake",
         // Reads the client's version first: closing with it unread would reset the connection.
         [](ServerConnection& c) {
             c.send(Wire().text("RFB 003.008\n").bytes);
             c.read(12);
         },
         SessionStatus::failed(kEndOfStreamSentence)},
    };
    // Each case's server and session live only within one iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedRfbServer server(c.script);
        auto session = start_vnc_session("127.0.0.1", server.port());
        ASSERT_TRUE(session.ok());
        auto status = wait_for_status(*session, [](const SessionStatus& s) {
            return s.kind == SessionStatus::Kind::Closed || s.kind == SessionStatus::Kind::Failed;
        });
        EXPECT_EQ(status, c.expected);
    }
}

// Nothing listens on an unused port, so the connection is refused. The input queue may still
// accept messages until the ended worker closes it, which is why the send below is retried for up
// to 5 s.
TEST(VncSession, RefusedPortFailsAndTheEndedWorkerClosesTheInputQueue) {
    auto session = start_vnc_session("127.0.0.1", rfbtest::unused_port());
    ASSERT_TRUE(session.ok());
    EXPECT_EQ(wait_for_status(*session, settled()), SessionStatus::failed("Connection refused"));
    auto deadline = std::chrono::steady_clock::now() + 5s;
    Status sent = session->send_input(VncKey{true, 1});
    while (sent.ok() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        sent = session->send_input(VncKey{true, 1});
    }
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error(), "VNC session input channel is closed");
    // No size is known because the handshake never happened.
    EXPECT_FALSE(session->framebuffer_size().has_value());
}

TEST(VncSession, UnresolvableHostFails) {
    // The .invalid top-level domain never resolves; the 30 s timeout allows for a slow resolver.
    auto session = start_vnc_session("no-such-host.invalid", 5900);
    ASSERT_TRUE(session.ok());
    auto status = wait_for_status(*session, settled(), 30s);
    EXPECT_EQ(status.kind, SessionStatus::Kind::Failed);
    // The sentence depends on the resolver, so only its presence is checked.
    EXPECT_FALSE(status.sentence.empty());
}

// The server sends an update header and one raw rectangle's header but withholds its pixel, so the
// worker blocks inside the update and stops draining input while 300 pointer events are offered.
TEST(VncSession, InputBeyondTheQueueBoundIsRefusedWhileTheWorkerIsBusy) {
    std::promise<void> stalled;
    std::promise<void> filled;
    std::promise<void> done;
    std::size_t pointer_events = 0;
    {
        ScriptedRfbServer server([&](ServerConnection& c) {
            if (!c.accept_handshake(16, 16)) return;
            // Half an update: the worker waits inside it while the UI queues input.
            c.send(Wire().u8(0).update(1).rect(0, 0, 1, 1, 0).bytes);
            stalled.set_value();
            filled.get_future().wait_for(10s);
            // The withheld pixel releases the worker, which then sends the queued events. The
            // script counts pointer events (type 5) until it has kVncInputCapacity of them or a
            // second passes with no message.
            c.send(Wire().pixel(1, 2, 3).bytes);
            for (;;) {
                auto m = c.read_client_message(1s);
                if (!m) break;
                if ((*m)[0] == 5) ++pointer_events;
                if (pointer_events == kVncInputCapacity) break;
            }
            done.set_value();
        });
        auto session = start_vnc_session("127.0.0.1", server.port());
        ASSERT_TRUE(session.ok());
        ASSERT_EQ(stalled.get_future().wait_for(10s), std::future_status::ready);
        ASSERT_TRUE(is(wait_for_status(*session, settled()), SessionStatus::Kind::Connected));
        std::this_thread::sleep_for(100ms);  // let the worker enter the update
        std::size_t queued = 0;
        std::string refusal;
        for (int i = 0; i < 300; ++i) {
            // Each event either enters the queue or is refused with the busy text.
            Status s = session->send_input(VncPointer{0, static_cast<std::uint16_t>(i), 0});
            if (s.ok())
                ++queued;
            else
                refusal = s.error();
        }
        filled.set_value();
        // Exactly the queue's capacity is accepted, and every later event gets the refusal.
        EXPECT_EQ(queued, kVncInputCapacity);
        EXPECT_EQ(refusal, "VNC input is busy; wait for the remote desktop to catch up");
        EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    }
    // The server received exactly the queued events and none of the refused ones.
    EXPECT_EQ(pointer_events, kVncInputCapacity);
}

// An update holding one ExtendedDesktopSize rectangle: one screen (id 7) covering the desktop.
std::vector<std::uint8_t> extended_size(std::uint16_t reason, std::uint16_t width, std::uint16_t height) {
    // The rectangle's x field carries `reason` and its y field zero, with encoding -308. The body
    // is a count of one screen and three padding bytes, then screen id 7 at 0,0 with the given
    // size and flags 0.
    return Wire()
        .u8(0)
        .update(1)
        .rect(reason, 0, width, height, -308)
        .u8(1)
        .fill(3, 0)
        .u32(7)
        .u16(0)
        .u16(0)
        .u16(width)
        .u16(height)
        .u32(0)
        .bytes;
}

// The first request goes out at once. Two more made before its answer must not reach the server,
// and after the answer only the newest size, 140x60, is sent.
TEST(VncSession, SizeRequestsGoOneAtATimeAndTheNewestWaitsForTheAnswer) {
    std::promise<void> announced;
    std::promise<void> first_seen;
    std::promise<void> asked_three;
    std::promise<void> finished;
    std::vector<std::vector<std::uint8_t>> requests;
    {
        ScriptedRfbServer server([&](ServerConnection& c) {
            if (!c.accept_handshake(100, 50)) return;
            // Reason 0 announces the current 100x50 layout without being asked; only after it does
            // the client allow resizing.
            c.send(extended_size(0, 100, 50));
            announced.set_value();
            auto read_request = [&] {
                for (auto deadline = std::chrono::steady_clock::now() + 5s;
                     std::chrono::steady_clock::now() < deadline;) {
                    auto m = c.read_client_message(1s);
                    // 251 is the type byte of the messages that encode_set_desktop_size produces;
                    // an empty vector is recorded if none arrives within 5 s.
                    if (m && (*m)[0] == 251) return *m;
                }
                return std::vector<std::uint8_t>{};
            };
            requests.push_back(read_request());
            first_seen.set_value();
            asked_three.get_future().wait_for(10s);
            // Nothing more may come before the answer.
            for (auto until = std::chrono::steady_clock::now() + 500ms; std::chrono::steady_clock::now() < until;) {
                auto m = c.read_client_message(100ms);
                if (m && (*m)[0] == 251) requests.push_back(*m);
            }
            // Reason 1 answers the client's own request; only then may the newest pending size go
            // out.
            c.send(extended_size(1, 120, 60));
            requests.push_back(read_request());
            finished.set_value();
        });
        auto session = start_vnc_session("127.0.0.1", server.port());
        ASSERT_TRUE(session.ok());
        ASSERT_EQ(announced.get_future().wait_for(10s), std::future_status::ready);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!session->can_resize() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(session->can_resize());
        EXPECT_TRUE(session->send_input(VncDesktopSize{120, 60}).ok());
        ASSERT_EQ(first_seen.get_future().wait_for(10s), std::future_status::ready);
        // Both sizes are queued while the first request is still unanswered, and 140 supersedes
        // 130.
        for (std::uint16_t width : {130, 140}) EXPECT_TRUE(session->send_input(VncDesktopSize{width, 60}).ok());
        asked_three.set_value();
        EXPECT_EQ(finished.get_future().wait_for(20s), std::future_status::ready);
    }
    // Screen id 7, the one the server announced, is carried into each request.
    EXPECT_EQ(requests, (std::vector<std::vector<std::uint8_t>>{encode_set_desktop_size(120, 60, 7),
                                                                encode_set_desktop_size(140, 60, 7)}))
        << "the first request, then after its answer only the newest size";
}

// The first type 150 tells the client that the server can push updates, and the client enables
// them; while they are on, it must send no update requests. A second 150 ends them, after which
// requests resume.
TEST(VncSession, AServerThatPushesChangesGetsNoRequestsAndItsFencesAnswered) {
    std::promise<void> finished;
    std::vector<std::vector<std::uint8_t>> pushed, after_stop;
    {
        ScriptedRfbServer server([&](ServerConnection& c) {
            if (!c.accept_handshake(8, 4)) return;
            auto collect = [&](std::vector<std::vector<std::uint8_t>>& into, std::chrono::milliseconds span) {
                for (auto until = std::chrono::steady_clock::now() + span; std::chrono::steady_clock::now() < until;) {
                    if (auto m = c.read_client_message(100ms)) into.push_back(*m);
                }
            };
            c.send(Wire().u8(150).bytes);  // continuous updates offered
            // A fence asking for an answer, with flags the client cannot honour beside those it can.
            c.send(Wire().u8(248).fill(3, 0).u32(0x80000000u | 0x7u | 0x100u).u8(3).u8(1).u8(2).u8(3).bytes);
            // Three pushed updates that, with continuous updates on, need no request in return.
            for (int i = 0; i < 3; ++i) c.send(Wire().u8(0).update(1).rect(0, 0, 1, 1, 0).pixel(1, 2, 3).bytes);
            // Collects for 1.2 s everything the client sends while pushing is on.
            collect(pushed, 1200ms);
            c.send(Wire().u8(150).bytes);  // and withdrawn
            collect(after_stop, 700ms);
            finished.set_value();
        });
        auto session = start_vnc_session("127.0.0.1", server.port());
        ASSERT_TRUE(session.ok());
        EXPECT_EQ(finished.get_future().wait_for(20s), std::future_status::ready);
    }
    // Exactly two messages: the enable for the whole 8x4 area, and the fence reply with flags 0x7,
    // with the request bit and 0x100 cleared and the payload echoed.
    EXPECT_EQ(pushed,
              (std::vector<std::vector<std::uint8_t>>{encode_enable_continuous_updates(true, 0, 0, 8, 4),
                                                      encode_client_fence(0x7u, std::vector<std::uint8_t>{1, 2, 3})}))
        << "pushed pictures need no request, and the fence comes back with the flags understood";
    ASSERT_FALSE(after_stop.empty());
    EXPECT_EQ(after_stop.front(), encode_framebuffer_update_request(true, 0, 0, 8, 4))
        << "when the server stops pushing, requests resume";
}

// The variable is set only while start_vnc_session runs, yet the response must use it, so the
// password is read at start rather than when the challenge arrives.
TEST(VncSession, PasswordComesFromTheEnvironmentAtStart) {
    std::vector<std::uint8_t> challenge(16);
    // Challenge bytes are i*31 truncated to 8 bits; since 31 is odd, all 16 differ.
    for (std::size_t i = 0; i < 16; ++i) challenge[i] = static_cast<std::uint8_t>(i * 31);
    VncChallenge c16{};
    std::copy(challenge.begin(), challenge.end(), c16.begin());
    std::optional<std::vector<std::uint8_t>> response;
    {
        ScriptedRfbServer server([&](ServerConnection& c) {
            c.send(Wire().text("RFB 003.008\n").u8(1).u8(2).bytes);
            c.read(13);
            c.send(challenge);
            response = c.read(16);
            // A failed result with the 4-byte reason "nope".
            c.send(Wire().u32(1).u32(4).text("nope").bytes);
        });
        // Held in an optional so that the session outlives the block that sets the variable.
        std::optional<Result<VncSession>> session;
        {
            testsupport::ScopedEnv env("REMOTE_VNC_PASSWORD", "s3cret!");
            session.emplace(start_vnc_session("127.0.0.1", server.port()));
        }
        ASSERT_TRUE(session->ok());
        EXPECT_EQ(wait_for_status(session->value(), settled()), SessionStatus::failed("nope"));
    }
    auto expected = vnc_auth_response("s3cret!", c16);
    ASSERT_TRUE(response.has_value());
    // The 16 bytes the server read must equal vnc_auth_response for the password that was set at
    // start.
    EXPECT_EQ(*response, std::vector<std::uint8_t>(expected.begin(), expected.end()));
}

TEST(VncSession, WithoutTheVariableThePasswordIsAskedForWhenTheServerWantsOne) {
    // nullptr unsets the variable, so the worker must ask through the prompt when the server wants
    // VNC authentication.
    testsupport::ScopedEnv no_password("REMOTE_VNC_PASSWORD", nullptr);
    std::vector<std::uint8_t> challenge(16, 7);
    VncChallenge c16{};
    std::copy(challenge.begin(), challenge.end(), c16.begin());
    // Runs once answering and once cancelling, each time with its own server and session, and the
    // session is destroyed before the server.
    for (const bool answer : {true, false}) {
        std::optional<std::vector<std::uint8_t>> response;
        ScriptedRfbServer server([&](ServerConnection& c) {
            c.send(Wire().text("RFB 003.008\n").u8(1).u8(2).bytes);
            c.read(13);
            c.send(challenge);
            // The 10 s read waits while the test thread answers the prompt.
            response = c.read(16, 10s);
            c.send(Wire().u32(1).u32(4).text("nope").bytes);
        });
        auto session = start_vnc_session("127.0.0.1", server.port());
        ASSERT_TRUE(session.ok());
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Polls until the worker has posted its question.
        while (!session->prompt()->question() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        // The question names the VNC password kind, the host as given and the server's port.
        ASSERT_EQ(session->prompt()->question(),
                  (SecretRequest{SecretKind::VncPassword, "", "127.0.0.1", server.port(), "", ""}));
        if (answer) {
            // The answer must produce the response for "typed", after which the server's "nope"
            // fails the session.
            session->prompt()->answer(SecretText("typed"));
            EXPECT_EQ(wait_for_status(*session, settled()), SessionStatus::failed("nope"));
            const VncChallenge expected = vnc_auth_response("typed", c16);
            ASSERT_TRUE(response);
            EXPECT_EQ(*response, std::vector<std::uint8_t>(expected.begin(), expected.end()));
        } else {
            // Cancelling fails the session with its own sentence, and no response is sent to the
            // challenge.
            session->prompt()->cancel();
            EXPECT_EQ(wait_for_status(*session, settled()),
                      SessionStatus::failed("Cancelled: no password was entered"));
            EXPECT_FALSE(response) << "nothing was answered to the challenge";
        }
    }
}

}  // namespace
}  // namespace remote
