/*
 * Checks the bounded channel and the one-shot reply from the outside: how try_send tells Full from
 * Closed, which drops close a channel, that the wake descriptor turns readable for values and for
 * closing, that a blocking send waits and gives up on close, and ordering per producer under
 * contention.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/channels/channel.h"
#include "platform/channels/oneshot.h"

using namespace std::chrono_literals;

namespace channels {
namespace {

// A zero timeout polls once without blocking; true only when the descriptor reports POLLIN.
bool readable(int fd, int timeout_ms = 0) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

TEST(Channel, TrySendTellsFullFromClosed) {
    auto [tx, rx] = make_channel<int>(2);
    EXPECT_EQ(tx.try_send(1), SendResult::Sent);
    EXPECT_EQ(tx.try_send(2), SendResult::Sent);
    // Capacity two: the third value is refused as Full, and fits again once one value is received.
    EXPECT_EQ(tx.try_send(3), SendResult::Full);
    EXPECT_EQ(rx.try_recv().value, 1);
    EXPECT_EQ(tx.try_send(3), SendResult::Sent);
    rx.close();
    EXPECT_EQ(tx.try_send(4), SendResult::Closed);
    // What was queued before the closing still drains, then the receiver sees Closed.
    EXPECT_EQ(rx.try_recv().value, 2);
    EXPECT_EQ(rx.try_recv().value, 3);
    EXPECT_EQ(rx.try_recv().state, RecvState::Closed);
}

TEST(Channel, ClosesWhenTheLastSenderGoesOrTheReceiverGoes) {
    auto [tx, rx] = make_channel<std::string>(4);
    {
        Sender<std::string> second = tx;
        // Drops the first sender while its copy lives on, so the channel stays open and reports
        // only Empty.
        tx = Sender<std::string>();
        EXPECT_EQ(rx.try_recv().state, RecvState::Empty);
        EXPECT_EQ(second.try_send("last"), SendResult::Sent);
    }
    // second was destroyed at the end of the block; its queued value is still delivered before
    // Closed.
    EXPECT_EQ(*rx.try_recv().value, "last");
    EXPECT_EQ(rx.try_recv().state, RecvState::Closed);

    auto [tx2, rx2] = make_channel<int>(1);
    { auto gone = std::move(rx2); }
    // The receiver was moved into gone and destroyed, which closes the channel for this sender.
    EXPECT_EQ(tx2.try_send(1), SendResult::Closed);
    EXPECT_TRUE(tx2.is_closed());
}

TEST(Channel, WakeDescriptorFollowsValuesAndClosing) {
    auto [tx, rx] = make_channel<int>(4);
    EXPECT_FALSE(readable(rx.wake_fd()));
    ASSERT_EQ(tx.try_send(7), SendResult::Sent);
    EXPECT_TRUE(readable(rx.wake_fd()));
    rx.drain_wake();
    EXPECT_FALSE(readable(rx.wake_fd()));
    EXPECT_EQ(rx.try_recv().value, 7);

    // The only sender is dropped after 20 ms with nothing queued, so the 5000 ms poll can be woken
    // only by the close.
    std::thread closer([tx = std::move(tx)]() mutable {
        std::this_thread::sleep_for(20ms);
        tx = Sender<int>();
    });
    EXPECT_TRUE(readable(rx.wake_fd(), 5000));
    closer.join();
    EXPECT_EQ(rx.try_recv().state, RecvState::Closed);
}

TEST(Channel, BlockingSendWaitsForRoomAndWakesOnClose) {
    auto [tx, rx] = make_channel<int>(1);
    ASSERT_EQ(tx.try_send(0), SendResult::Sent);
    std::atomic<bool> sent{false};
    // The channel is already full, so this send blocks until the recv below takes 0.
    std::thread producer([&, tx = tx]() mutable { sent = tx.send(1); });
    EXPECT_EQ(rx.recv(), 0);
    producer.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(rx.recv(), 1);

    std::atomic<bool> result{true};
    ASSERT_EQ(tx.try_send(2), SendResult::Sent);
    // Blocks on a full channel; closing the receiver must release it with false.
    std::thread blocked([&, tx = tx]() mutable { result = tx.send(3); });
    std::this_thread::sleep_for(20ms);
    rx.close();
    blocked.join();
    EXPECT_FALSE(result);
}

TEST(Channel, ManyProducersDeliverEverythingInOrderPerProducer) {
    constexpr int producers = 4;
    constexpr int per_producer = 2000;
    auto [tx, rx] = make_channel<std::pair<int, int>>(8);
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        threads.emplace_back([p, tx = tx]() mutable {
            for (int i = 0; i < per_producer; ++i) ASSERT_TRUE(tx.send({p, i}));
        });
    }
    // Drops the main thread's sender; the loop below ends when recv returns nullopt, which the
    // test expects only once every thread's copy is gone.
    tx = Sender<std::pair<int, int>>();
    std::vector<int> next(producers, 0);
    int total = 0;
    while (auto v = rx.recv()) {
        // next holds the index each producer should deliver next, so any reordering within one
        // producer fails here.
        EXPECT_EQ(v->second, next[v->first]);
        next[v->first] = v->second + 1;
        ++total;
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(total, producers * per_producer);
}

TEST(Oneshot, DeliversOnceOrReportsClosed) {
    {
        auto [tx, rx] = make_oneshot<std::string>();
        EXPECT_EQ(rx.try_recv().state, RecvState::Empty);
        std::thread t([tx = std::move(tx)]() mutable { tx.send("ack"); });
        EXPECT_EQ(rx.recv(), "ack");
        t.join();
        EXPECT_EQ(rx.try_recv().state, RecvState::Closed);
    }
    {
        auto [tx, rx] = make_oneshot<int>();
        // The sender goes away with the thread's lambda without sending, which closes the
        // receiver.
        std::thread t([tx = std::move(tx)]() mutable {});
        t.join();
        EXPECT_EQ(rx.try_recv().state, RecvState::Closed);
        // Once closed, recv does not block and yields no value.
        EXPECT_EQ(rx.recv(), std::nullopt);
    }
    {
        auto [tx, rx] = make_oneshot<int>();
        { auto gone = std::move(rx); }
        EXPECT_FALSE(tx.send(1));
    }
}

}  // namespace
}  // namespace channels
