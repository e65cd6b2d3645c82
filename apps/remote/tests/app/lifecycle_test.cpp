/*
 * These tests drive the application through AppFixture: operations are encoded and passed to
 * begin_operation, run_operation and poll_operation, fake SSH workers expose status, input, output
 * and wake channels the tests set by hand, and read_profiles reads the document store back.
 * LifecycleTest stores two SSH profiles with REMOTE_LIVE_SESSIONS set, and its connected() helper
 * leaves a finished, connected SSH session to `ssh_`. The cases cover contract checks, one
 * operation at a time, input acknowledgements, terminal replies, wake descriptors, device routes
 * fed with encoded frames, saturation of the session identity, first sync, and edit dispatch with
 * rollback. A begun operation reports its outcome once through polling, and nullopt means still
 * pending, unknown, or already reported.
 */
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <thread>

#include "actions/action_codec.h"
#include "app/app_descriptor.h"
#include "app_fixture.h"
#include "doc/connections_document.h"
#include "doc/sample_data.h"
#include "host/document/document_store.h"
#include "host/h264/h264_encoder.h"
#include "host/tests/document/store_faults.h"
#include "host/ui/recording_scene.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using host::BeginResult;
using host::OperationId;
using host::OperationOutcome;
using host::OperationType;
using host::RunResult;
using testing::AppFixture;
using testing::encode;
using testing::make_profile;

// Only operations under this name are taken as encoded RemoteOperations; another name, such as
// "remote.action", is not handled.
constexpr std::string_view kOp = "remote.operation";

class LifecycleTest : public ::testing::Test {
protected:
    // live_ is declared before f_, so the environment variable is already set when the fixture is
    // constructed. The stored profiles give each test two SSH profiles to start with.
    LifecycleTest() : live_("REMOTE_LIVE_SESSIONS", "1") {
        ssh_ = make_profile("Shell", ConnectionKind::Ssh, "127.0.0.1", 22);
        other_ = make_profile("Other", ConnectionKind::Ssh, "127.0.0.2", 22);
        f_.store_profiles({ssh_, other_});
    }

    // Always declares the Session contract, so view operations passed here are refused.
    BeginResult begin(const OperationId& id, const RemoteOperation& op) {
        return f_.app->begin_operation(id, OperationType::Session, kOp, encode(op));
    }
    RunResult run(OperationType contract, const RemoteOperation& op) {
        return f_.app->run_operation(contract, kOp, encode(op));
    }
    // Starts a connected SSH session to `ssh_` and returns the worker's end.
    testing::FakeSshWorker& connected() {
        const OperationId id = OperationId::generate();
        EXPECT_EQ(begin(id, operation::Connect{ssh_.id}), BeginResult::started());
        auto& worker = f_.last_ssh();
        worker.status->set(SessionStatus::connected());
        EXPECT_EQ(f_.app->poll_operation(id, false), OperationOutcome::success());
        return worker;
    }

    // Looks in the application's cached list rather than the document, and throws so that a
    // missing profile fails the calling test.
    const ConnectionProfile& cached(const ConnectionId& id) {
        for (const auto& p : f_.app->profiles())
            if (p.id == id) return p;
        throw std::runtime_error("not cached");
    }

    testsupport::ScopedEnv live_;
    AppFixture f_;
    ConnectionProfile ssh_;
    ConnectionProfile other_;
};

// Begun view operations are refused. A contract that does not match the operation's kind fails in
// either direction. The None contract, another operation name, or a begin under the View contract
// are not handled. An unknown JSON kind fails with some sentence and starts no session.
TEST_F(LifecycleTest, ContractsAndKindsAreChecked) {
    EXPECT_EQ(f_.app->begin_operation(OperationId::generate(), OperationType::Session, kOp,
                                      encode(operation::ShowConnections{})),
              BeginResult::refused("view operations do not start background work"));
    EXPECT_EQ(run(OperationType::Session, operation::ShowConnections{}),
              RunResult::failure("remote operation kind does not match its declared contract"));
    EXPECT_EQ(run(OperationType::View, operation::Connect{ssh_.id}),
              RunResult::failure("remote operation kind does not match its declared contract"));
    EXPECT_EQ(run(OperationType::None, operation::ShowConnections{}), RunResult::not_handled());
    EXPECT_EQ(f_.app->run_operation(OperationType::View, "remote.action", "{}"), RunResult::not_handled());
    EXPECT_EQ(
        f_.app->begin_operation(OperationId::generate(), OperationType::View, kOp, encode(operation::Connect{ssh_.id})),
        BeginResult::not_handled());
    auto malformed = f_.app->run_operation(OperationType::View, kOp, "{\"Nope\":null}");
    EXPECT_EQ(malformed.kind, RunResult::Kind::Failure);
    EXPECT_FALSE(malformed.sentence.empty());
    EXPECT_FALSE(f_.app->active_session().has_value());

    // View operations switch the view at once; editing an id not in the list fails and leaves the
    // view alone.
    EXPECT_EQ(run(OperationType::View, operation::NewConnectionForm{}), RunResult::success());
    EXPECT_EQ(f_.app->view(), ViewState(view::NewForm{}));
    EXPECT_EQ(run(OperationType::View, operation::EditConnection{ConnectionId::generate()}),
              RunResult::failure("saved connection no longer exists"));
    EXPECT_EQ(run(OperationType::View, operation::EditConnection{ssh_.id}), RunResult::success());
    EXPECT_EQ(f_.app->view(), ViewState(view::EditForm{ssh_.id}));
    EXPECT_EQ(run(OperationType::View, operation::ShowConnections{}), RunResult::success());
    EXPECT_EQ(f_.app->view(), ViewState(view::List{}));
}

// Each case begins a new connect, which moves to the Session view and marks the cached profile
// "just now" before any status arrives. The poll then stays pending until the worker's status is
// set, maps that final status to its outcome, and reports it once.
TEST_F(LifecycleTest, ConnectWaitsForTheWorkerAndReportsEachEnding) {
    struct Case {
        SessionStatus final_status;
        std::optional<OperationOutcome> outcome;
    };
    const std::vector<Case> cases = {
        {SessionStatus::connected(), OperationOutcome::success()},
        {SessionStatus::failed("Connection refused"),
         OperationOutcome::failure("remote.connect_failed", "Connection refused")},
        {SessionStatus::unavailable("gone"), OperationOutcome::failure("remote.transport_unavailable", "gone")},
        {SessionStatus::closed(),
         OperationOutcome::failure("remote.connection_closed", "remote connection closed before it became ready")},
    };
    for (const auto& c : cases) {
        const OperationId id = OperationId::generate();
        ASSERT_EQ(begin(id, operation::Connect{ssh_.id}), BeginResult::started());
        EXPECT_EQ(f_.app->view(), ViewState(view::Session{ssh_.id}));
        EXPECT_EQ(cached(ssh_.id).last_used, "just now");
        // A freshly generated id belongs to no operation, so it gets nullopt, the same as a
        // pending one.
        EXPECT_EQ(f_.app->poll_operation(OperationId::generate(), false), std::nullopt) << "another id";
        EXPECT_EQ(f_.app->poll_operation(id, false), std::nullopt) << "still connecting";
        f_.last_ssh().status->set(c.final_status);
        EXPECT_EQ(f_.app->poll_operation(id, false), c.outcome);
        EXPECT_EQ(f_.app->poll_operation(id, false), std::nullopt) << "reported once";
    }
    // The cached "just now" is never written; a sync that replaces the list brings back the stored label.
    for (const auto& p : read_profiles(f_.services.store.document())) EXPECT_EQ(p.last_used, "Never");
}

// The SendText below is never acknowledged, so it stays running and the second begin is refused
// while the first session stays active.
TEST_F(LifecycleTest, OnlyOneOperationRunsAtATime) {
    auto& worker = connected();
    (void)worker;
    ASSERT_EQ(begin(OperationId::generate(), operation::SendText{ssh_.id, "ls\n"}), BeginResult::started());
    EXPECT_EQ(begin(OperationId::generate(), operation::Connect{other_.id}),
              BeginResult::refused("another remote operation is still running"));
    EXPECT_EQ(f_.app->active_session(), ssh_.id);
}

// Setting the variable to nullptr removes it for the rest of the test. begin then refuses before
// touching the session: the identity, the active profile and the status all stay as they were.
TEST_F(LifecycleTest, SshConnectWithoutLiveSessionsIsRefusedAndLeavesTheSessionAlone) {
    connected();
    const std::uint64_t identity = f_.app->session_identity();
    testsupport::ScopedEnv off("REMOTE_LIVE_SESSIONS", nullptr);
    EXPECT_EQ(begin(OperationId::generate(), operation::Connect{other_.id}),
              BeginResult::refused("SSH is installed, but this build has not been granted live network access."));
    EXPECT_EQ(f_.app->active_session(), ssh_.id);
    EXPECT_EQ(f_.app->session_identity(), identity);
    EXPECT_EQ(f_.app->current_status(), SessionStatus::connected());
    // run_operation starts the unavailable session instead, which shows the sentence.
    EXPECT_EQ(run(OperationType::Session, operation::Connect{other_.id}), RunResult::success());
    EXPECT_EQ(f_.app->current_status(),
              SessionStatus::unavailable("SSH is installed, but this build has not been granted live network access."));
}

// A Disconnect while the connect is pending ends it, and its outcome becomes session_replaced
// rather than a connection result.
TEST_F(LifecycleTest, EndingOrCancellingAPendingConnect) {
    const OperationId replaced = OperationId::generate();
    ASSERT_EQ(begin(replaced, operation::Connect{ssh_.id}), BeginResult::started());
    EXPECT_EQ(run(OperationType::Session, operation::Disconnect{ssh_.id}), RunResult::success());
    EXPECT_EQ(f_.app->view(), ViewState(view::List{}));
    EXPECT_EQ(f_.app->poll_operation(replaced, false),
              OperationOutcome::failure("remote.session_replaced",
                                        "the connection attempt was superseded by a newer session"));

    const OperationId cancelled = OperationId::generate();
    ASSERT_EQ(begin(cancelled, operation::Connect{ssh_.id}), BeginResult::started());
    auto& worker = f_.last_ssh();
    // Polling with cancel set ends the attempt and drops the session handle. After the cancelled
    // outcome is reported, later polls with either flag return nothing.
    EXPECT_EQ(f_.app->poll_operation(cancelled, true),
              OperationOutcome::cancelled("remote connection attempt cancelled"));
    EXPECT_FALSE(f_.app->active_session().has_value());
    EXPECT_EQ(worker.input->try_recv().state, channels::RecvState::Closed)
        << "the dropped handle closes the worker's input";
    EXPECT_EQ(f_.app->poll_operation(cancelled, false), std::nullopt);
    EXPECT_EQ(f_.app->poll_operation(cancelled, true), std::nullopt);
}

// The ack channel carries the worker's answer: an empty Status means success, and fail(...)
// carries the sentence into a remote.input_failed outcome.
TEST_F(LifecycleTest, InputAcknowledgements) {
    auto& worker = connected();
    // Acknowledged, refused, and a worker that drops the acknowledgement.
    const OperationId ok = OperationId::generate();
    ASSERT_EQ(begin(ok, operation::SendText{ssh_.id, "echo hi\n"}), BeginResult::started());
    auto input = worker.input->try_recv();
    ASSERT_EQ(input.state, channels::RecvState::Value);
    EXPECT_EQ(input.value->bytes, "echo hi\n");
    // Cancelling cannot take back bytes already handed to the worker, so the operation keeps
    // waiting for the acknowledgement.
    EXPECT_EQ(f_.app->poll_operation(ok, true), std::nullopt) << "cancel cannot recall input";
    input.value->ack->send(Status{});
    EXPECT_EQ(f_.app->poll_operation(ok, false), OperationOutcome::success());

    const OperationId refused = OperationId::generate();
    ASSERT_EQ(begin(refused, operation::SendText{ssh_.id, "x"}), BeginResult::started());
    worker.input->try_recv().value->ack->send(fail("SSH channel write failed"));
    EXPECT_EQ(f_.app->poll_operation(refused, false),
              OperationOutcome::failure("remote.input_failed", "SSH channel write failed"));

    const OperationId lost = OperationId::generate();
    ASSERT_EQ(begin(lost, operation::SendText{ssh_.id, "y"}), BeginResult::started());
    { auto dropped = worker.input->try_recv(); }
    EXPECT_EQ(
        f_.app->poll_operation(lost, false),
        OperationOutcome::failure("remote.input_worker_lost", "remote input worker stopped before acknowledgement"));

    // Empty text, or text for a profile that is not the active one, is refused before any input is
    // sent.
    EXPECT_EQ(begin(OperationId::generate(), operation::SendText{ssh_.id, ""}),
              BeginResult::refused("SSH input cannot be empty"));
    EXPECT_EQ(begin(OperationId::generate(), operation::SendText{other_.id, "z"}),
              BeginResult::refused("that remote session is no longer active"));

    const OperationId ended = OperationId::generate();
    ASSERT_EQ(begin(ended, operation::SendText{ssh_.id, "z"}), BeginResult::started());
    // Ending the session while an acknowledgement is pending turns that wait into
    // session_replaced.
    f_.app->apply(message::EndSession{});
    EXPECT_EQ(f_.app->poll_operation(ended, false),
              OperationOutcome::failure("remote.session_replaced",
                                        "the SSH session ended before input delivery was acknowledged"));

    worker.status->set(SessionStatus::connecting());
    EXPECT_EQ(run(OperationType::Session, operation::SendText{ssh_.id, "z"}),
              RunResult::failure("that remote session is no longer active"));
}

// While the session is still connecting, run refuses text. Once the status is connected, the same
// text reaches the worker's input unchanged.
TEST_F(LifecycleTest, SendTextNeedsAConnectedTerminal) {
    const OperationId id = OperationId::generate();
    ASSERT_EQ(begin(id, operation::Connect{ssh_.id}), BeginResult::started());
    EXPECT_EQ(run(OperationType::Session, operation::SendText{ssh_.id, "ls\n"}),
              RunResult::failure("text input requires a connected SSH terminal"));
    f_.last_ssh().status->set(SessionStatus::connected());
    EXPECT_EQ(run(OperationType::Session, operation::SendText{ssh_.id, "ls\n"}), RunResult::success());
    EXPECT_EQ(f_.last_ssh().input->try_recv().value->bytes, "ls\n");
}

// What the remote program asks of the terminal goes back as input once its output is read, and
// the cursor keys follow the mode it asked for.
TEST_F(LifecycleTest, TheTerminalAnswersQueriesAndFollowsTheCursorKeyMode) {
    // "ab" moves the cursor to column 3, so the reply to the position query reports row 1, column
    // 3, followed by the reply to the attributes query. The control_query on "terminal" is what
    // reads the output and queues these replies.
    auto& worker = connected();
    ASSERT_EQ(worker.output->try_send("ab\x1b[6n\x1b[c"), channels::SendResult::Sent);
    ASSERT_TRUE(f_.app->control_query("terminal", f_.services.store.document()).has_value());
    auto answer = worker.input->try_recv();
    ASSERT_EQ(answer.state, channels::RecvState::Value);
    EXPECT_EQ(answer.value->bytes, "\x1b[1;3R\x1b[?62;22c");

    host::KeyEvent up;
    up.kind = host::KeyKind::Named;
    up.key = "ArrowUp";
    ASSERT_TRUE(f_.app->input(up, 1.0));
    EXPECT_EQ(worker.input->try_recv().value->bytes, "\x1b[A");
    // After the program asks for application cursor keys with ESC[?1h, ArrowUp is sent as ESC O A
    // instead of ESC [ A.
    ASSERT_EQ(worker.output->try_send("\x1b[?1h"), channels::SendResult::Sent);
    ASSERT_TRUE(f_.app->control_query("terminal", f_.services.store.document()).has_value());
    ASSERT_TRUE(f_.app->input(up, 1.0));
    EXPECT_EQ(worker.input->try_recv().value->bytes, "\x1bOA");
    EXPECT_EQ(worker.input->try_recv().state, channels::RecvState::Empty) << "nothing else was sent";
}

// Disconnecting a profile that is not the active one fails and leaves the identity, the active
// session and the view unchanged.
TEST_F(LifecycleTest, DisconnectOfAnInactiveProfileChangesNothing) {
    connected();
    const std::uint64_t identity = f_.app->session_identity();
    EXPECT_EQ(run(OperationType::Session, operation::Disconnect{other_.id}),
              RunResult::failure("that remote session is no longer active"));
    EXPECT_EQ(f_.app->active_session(), ssh_.id);
    EXPECT_EQ(f_.app->session_identity(), identity);
    EXPECT_EQ(f_.app->view(), ViewState(view::Session{ssh_.id}));
}

TEST_F(LifecycleTest, AProfileDeletedElsewhereEndsItsSessionAtTheNextSync) {
    connected();
    // A second store opened on the same file deletes the profile and commits it. refresh then
    // reports true because the file changed, and only the next sync applies that change to the
    // application.
    auto elsewhere = host::DocumentStore::open(f_.services.store.path()).value();
    EXPECT_TRUE(delete_profile(elsewhere.document(), ssh_.id).ok());
    ASSERT_TRUE(elsewhere.commit().ok());
    auto refreshed = f_.services.store.refresh();
    ASSERT_TRUE(refreshed.ok()) << refreshed.error();
    ASSERT_TRUE(*refreshed);
    ASSERT_EQ(read_profiles(f_.services.store.document()).size(), 1u);
    f_.sync();
    // After the sync the session is gone, the view returns to the list, and the selection moves to
    // the one remaining profile.
    EXPECT_FALSE(f_.app->active_session().has_value());
    EXPECT_EQ(f_.app->current_status(), std::nullopt);
    EXPECT_EQ(f_.app->view(), ViewState(view::List{}));
    ASSERT_EQ(f_.app->profiles().size(), 1u);
    EXPECT_EQ(f_.app->selection(), other_.id);
}

// Starting one below the maximum, the first connect reaches the maximum. The next connect starts
// no worker but still makes the profile active with a failed status. Ending that session leaves
// the counter at the maximum instead of wrapping.
TEST_F(LifecycleTest, IdentitySaturates) {
    f_.app->set_session_identity(kMaxSessionIdentity - 1);
    EXPECT_EQ(run(OperationType::Session, operation::Connect{ssh_.id}), RunResult::success());
    EXPECT_EQ(f_.app->session_identity(), kMaxSessionIdentity);
    const std::size_t workers = f_.ssh_workers.size();
    EXPECT_EQ(run(OperationType::Session, operation::Connect{other_.id}), RunResult::success());
    EXPECT_EQ(f_.ssh_workers.size(), workers) << "no worker starts once the counter is exhausted";
    EXPECT_EQ(f_.app->active_session(), other_.id);
    EXPECT_EQ(f_.app->current_status(),
              SessionStatus::failed("remote session identity exhausted; restart the application"));
    f_.app->end_session();
    EXPECT_EQ(f_.app->session_identity(), kMaxSessionIdentity);
}

// "not-a-node" does not parse as a device endpoint, so no route request is queued and the status
// is not connected. RDP is refused at begin.
TEST_F(LifecycleTest, RdpIsRefusedAndABadDeviceEndpointFailsWithoutARoute) {
    auto bad = make_profile("Device", ConnectionKind::Orvi, "not-a-node", 0, AuthMethod::DeviceIdentity);
    auto rdp = make_profile("Win", ConnectionKind::Rdp, "10.0.0.9", 3389);
    f_.store_profiles({bad, rdp});
    EXPECT_EQ(run(OperationType::Session, operation::Connect{bad.id}), RunResult::success());
    ASSERT_TRUE(f_.app->current_status().has_value());
    EXPECT_NE(f_.app->current_status()->kind, SessionStatus::Kind::Connected);
    EXPECT_TRUE(f_.app->take_outgoing().empty());
    EXPECT_EQ(begin(OperationId::generate(), operation::Connect{rdp.id}),
              BeginResult::refused("RDP profiles are preserved, but this Orvi build has no RDP client backend."));
}

// A zero timeout makes the poll return at once; 1 means the descriptor has an event ready, here
// expected to be input.
bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

// The session's worker wakes the application through a descriptor the host watches: output
// for a shown terminal asks for a frame, output behind another screen is taken in without
// one, a new status always asks, and the watch ends with the session.
TEST_F(LifecycleTest, ASessionWakesTheApplicationThroughItsWatchedDescriptor) {
    f_.app->set_animations_suspended(true);
    f_.app->layout(host::Rect{0, 0, 1000, 700}, 1.0);
    testing::FakeSshWorker& worker = connected();
    const int fd = worker.wake->fd();
    const std::function<void()>* woken = f_.services.watching(fd);
    ASSERT_NE(woken, nullptr) << "the session's descriptor is not watched";
    host::FixedMetricsTextRenderer text;
    host::RecordingScene scene;
    f_.app->draw(scene, text);
    ASSERT_FALSE(f_.app->needs_redraw());
    (*woken)();

    ASSERT_EQ(worker.output->try_send("shown"), channels::SendResult::Sent);
    worker.wake->notify();
    ASSERT_TRUE(readable(fd));
    (*woken)();
    EXPECT_FALSE(readable(fd)) << "a wake-up left the descriptor readable, so it would fire again and again";
    EXPECT_TRUE(f_.app->needs_redraw());
    // "shown" is 5 characters, so the cursor moving to column 5 shows the output reached the
    // terminal.
    EXPECT_EQ(f_.app->live_session()->terminal()->cursor_col(), 5u) << "the output was not taken";
    EXPECT_FALSE(f_.app->wants_frames()) << "a live session asks for no continuous frames";

    f_.app->apply(message::ShowList{});
    f_.app->draw(scene, text);
    ASSERT_EQ(worker.output->try_send("hidden"), channels::SendResult::Sent);
    worker.wake->notify();
    (*woken)();
    EXPECT_FALSE(readable(fd));
    EXPECT_FALSE(f_.app->needs_redraw()) << "output behind the list drew a frame";
    // Another 6 characters, "hidden", bring the cursor to column 11, so output is still taken
    // while the list is shown, just without a frame.
    EXPECT_EQ(f_.app->live_session()->terminal()->cursor_col(), 11u) << "the output was not taken";

    // Setting the status alone, with no notify, must make the descriptor readable.
    worker.status->set(SessionStatus::closed());
    ASSERT_TRUE(readable(fd)) << "a new status did not wake the application";
    (*woken)();
    EXPECT_TRUE(f_.app->needs_redraw()) << "the list shows the session's end";

    f_.app->apply(message::EndSession{});
    EXPECT_EQ(f_.services.watching(fd), nullptr) << "the watch outlived its session";
}

// A device session through the application: the route requests it queues for the host, the
// events it takes back, and frames reaching the session view as the host draws.
TEST_F(LifecycleTest, DeviceSessionsOpenFollowAndCloseTheirRoutes) {
    using host::RouteEvent;
    // The device profile's host is a demo node whose parsed endpoint key appears in the route
    // requests. Route ids count up from 1 across the sessions this test starts: 1, 2, 3.
    auto studio = make_profile("Studio", ConnectionKind::Orvi, demo_node(0), 0, AuthMethod::DeviceIdentity);
    f_.store_profiles({studio, ssh_});
    const auto key = *host::parse_endpoint_id(studio.host);
    host::EventReceiver* receiver = f_.app->event_receiver();
    ASSERT_NE(receiver, nullptr);
    f_.app->set_animations_suspended(true);
    EXPECT_FALSE(f_.app->wants_frames());

    const OperationId op = OperationId::generate();
    EXPECT_EQ(begin(op, operation::Connect{studio.id}), BeginResult::started());
    EXPECT_EQ(f_.app->take_outgoing(), (std::vector<host::RouteRequest>{host::OpenDeviceRoute{1, key}}));
    EXPECT_TRUE(f_.app->take_outgoing().empty()) << "the host takes the whole list";
    EXPECT_FALSE(f_.app->wants_frames()) << "route events and decoded frames wake the host";

    // Events are matched by route id, so route 7 leaves the status connecting, while route 1's
    // ready surface connects and completes the operation.
    receiver->handle_background_event(RouteEvent{7, RouteEvent::SurfaceReady{64, 48}});
    EXPECT_EQ(f_.app->current_status(), SessionStatus::connecting()) << "another route's event";
    receiver->handle_background_event(RouteEvent{1, RouteEvent::SurfaceReady{64, 48}});
    EXPECT_EQ(f_.app->current_status(), SessionStatus::connected());
    EXPECT_EQ(f_.app->poll_operation(op, false), OperationOutcome::success());

    // With an intra period of 1, each packet is an intra frame. The picture is 64*48*4 = 12288
    // bytes of RGBA, all set to 0x80.
    auto encoder = host::H264Encoder::create({.width = 64, .height = 48, .intra_period = 1});
    ASSERT_TRUE(encoder.ok()) << encoder.error();
    const std::vector<std::uint8_t> picture(64 * 48 * 4, 0x80);
    host::FixedMetricsTextRenderer text;
    host::RecordingScene scene;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Decoding runs apart from the drawing, so packets are resent and drawn every 20 ms until two
    // frames have been taken or 10 seconds pass.
    while (f_.app->session_view().device_frames_taken < 2 && std::chrono::steady_clock::now() < deadline) {
        auto packet = encoder->encode_rgba(picture);
        ASSERT_TRUE(packet.ok()) << packet.error();
        receiver->handle_background_event(RouteEvent{1, RouteEvent::Packet{std::move(packet).value()}});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        f_.app->draw(scene, text);
    }
    ASSERT_GE(f_.app->session_view().device_frames_taken, 2u);
    ASSERT_TRUE(f_.app->session_view().device_frame.has_value());
    EXPECT_EQ(f_.app->session_view().device_frame->width, 64u);
    EXPECT_EQ(f_.app->session_view().device_frame->height, 48u);

    // Starting another device session closes the first one's route before opening its own.
    EXPECT_EQ(run(OperationType::Session, operation::Connect{studio.id}), RunResult::success());
    EXPECT_EQ(f_.app->take_outgoing(),
              (std::vector<host::RouteRequest>{host::CloseDeviceRoute{1}, host::OpenDeviceRoute{2, key}}));
    EXPECT_FALSE(f_.app->session_view().device_frame.has_value()) << "a new session starts with no frame";
    // The loss on route 2 maps to a failed status with the sentence "Target disconnected".
    receiver->handle_background_event(RouteEvent{2, RouteEvent::Ended{host::RouteLoss::TargetDisconnected}});
    EXPECT_EQ(f_.app->current_status(), SessionStatus::failed("Target disconnected"));
    EXPECT_FALSE(f_.app->wants_frames());

    EXPECT_EQ(run(OperationType::Session, operation::Disconnect{studio.id}), RunResult::success());
    EXPECT_EQ(f_.app->take_outgoing(), (std::vector<host::RouteRequest>{host::CloseDeviceRoute{2}}));
    EXPECT_FALSE(f_.app->current_status().has_value());

    // A device session replaced by another kind closes its route too.
    EXPECT_EQ(run(OperationType::Session, operation::Connect{studio.id}), RunResult::success());
    // Nothing takes the outgoing list between the two connects, so route 3's open and its close
    // arrive together in that order.
    EXPECT_EQ(run(OperationType::Session, operation::Connect{ssh_.id}), RunResult::success());
    EXPECT_EQ(f_.app->take_outgoing(),
              (std::vector<host::RouteRequest>{host::OpenDeviceRoute{3, key}, host::CloseDeviceRoute{3}}));
}

TEST(FirstSyncTest, SampleModeSeedsAnEmptyDocumentAndNormalModeWritesNothing) {
    {
        // create_app_for_launch runs while the variable is set, and the fixture's document is made
        // afterwards. The app needs a document until document_changed runs, then seeds eight
        // samples into both the document and its cache.
        testsupport::ScopedEnv sample("ORVI_REMOTE_SAMPLE", "1");
        auto app = create_app_for_launch({});
        AppFixture f;
        EXPECT_TRUE(app->needs_document());
        app->document_changed(f.services.store.document());
        EXPECT_FALSE(app->needs_document());
        auto stored = read_profiles(f.services.store.document());
        ASSERT_EQ(stored.size(), 8u);
        EXPECT_EQ(app->profiles().size(), 8u);
        for (const auto& p : app->profiles())
            EXPECT_NE(std::find(stored.begin(), stored.end(), p), stored.end()) << p.name;
    }
    {
        // Without the sample variable, a first sync of an empty document writes nothing and leaves
        // nothing uncommitted.
        auto app = create_app_for_launch({});
        AppFixture f;
        app->document_changed(f.services.store.document());
        EXPECT_TRUE(read_profiles(f.services.store.document()).empty());
        EXPECT_FALSE(f.services.store.document().has_uncommitted());
        EXPECT_FALSE(app->needs_document());
    }
}

TEST(FirstSyncTest, ADocumentWithProfilesReplacesTheSamplesAndLaterSyncsOnlyOnChange) {
    // The fixture starts the cache with the sample profiles. The document holds only "Mine", so
    // the sync replaces the cache with that one profile and selects it, without writing the
    // samples.
    AppFixture f(sample_profiles());
    auto mine = make_profile("Mine", ConnectionKind::Vnc, "127.0.0.1", 5900);
    EXPECT_TRUE(upsert_profile(f.services.store.document(), mine).ok());
    ASSERT_TRUE(f.services.store.commit().ok());
    f.sync();
    ASSERT_EQ(f.app->profiles().size(), 1u);
    EXPECT_EQ(f.app->selection(), mine.id);
    EXPECT_EQ(read_profiles(f.services.store.document()).size(), 1u);

    (void)f.app->needs_redraw();
    host::FixedMetricsTextRenderer text;
    host::RecordingScene scene;
    // After a draw clears the redraw flag, a sync of an unchanged document must not set it again.
    f.app->draw(scene, text);
    EXPECT_FALSE(f.app->needs_redraw());
    f.sync();
    EXPECT_FALSE(f.app->needs_redraw()) << "an unchanged document changes nothing";
}

TEST(DispatchEditTest, TheCachedListChangesFirstThenTheDocument) {
    AppFixture f;
    auto p = make_profile("Box", ConnectionKind::Ssh, "127.0.0.1", 22);
    f.store_profiles({p});
    // Each edit changes the cached list and the document together, and take_edit_baseline hands
    // out its baseline once only.
    f.app->edit_profiles(action::SetFavorite{p.id, true});
    EXPECT_TRUE(f.app->profiles()[0].favorite);
    EXPECT_TRUE(read_profiles(f.services.store.document())[0].favorite);
    auto baseline = f.app->take_edit_baseline();
    ASSERT_TRUE(baseline.has_value());
    EXPECT_FALSE(f.app->take_edit_baseline().has_value());
    f.app->edit_profiles(action::DeleteConnection{p.id});
    EXPECT_TRUE(f.app->profiles().empty());
    EXPECT_TRUE(read_profiles(f.services.store.document()).empty());
}

// An edit the document could not keep is taken back from the cached list, the notice names the
// cause, and nothing of it reaches the file later with another edit.
TEST(DispatchEditTest, AFailedDispatchIsTakenBackAndNoticed) {
    AppFixture f;
    auto p = make_profile("Box", ConnectionKind::Ssh, "127.0.0.1", 22);
    auto q = make_profile("Other", ConnectionKind::Ssh, "127.0.0.2", 22);
    f.store_profiles({p, q});
    // While the store refuses commits, both edits return false, are logged on stderr and are
    // undone in the cache. The notice names the later failure, the deletion of "Other".
    store_faults::refuse_new_changes(f.services.store.path());

    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(f.app->edit_profiles(action::SetFavorite{p.id, true}));
    EXPECT_FALSE(f.app->edit_profiles(action::DeleteConnection{q.id}));
    const std::string log = ::testing::internal::GetCapturedStderr();

    EXPECT_NE(log.find("action dispatch failed"), std::string::npos) << log;
    ASSERT_EQ(f.app->profiles().size(), 2u);
    for (const auto& profile : f.app->profiles()) EXPECT_FALSE(profile.favorite) << profile.name;
    EXPECT_EQ(f.app->notice(),
              "\u201cOther\u201d could not be deleted: the document file refused it (disk refused the write).");

    store_faults::accept_new_changes(f.services.store.path());
    // Once commits are accepted again, a rename succeeds. Reopening the file shows that the failed
    // favorite was not carried along with it.
    EXPECT_TRUE(f.app->edit_profiles(action::RenameConnection{q.id, "Renamed"}));
    auto reopened = host::DocumentStore::open(f.services.store.path());
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    const auto stored = read_profiles(reopened->document());
    ASSERT_EQ(stored.size(), 2u);
    for (const auto& profile : stored) EXPECT_FALSE(profile.favorite) << profile.name;
}

}  // namespace
}  // namespace remote
