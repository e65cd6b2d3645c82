#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/link/link_tls.h"
#include "host/tests/link/test_identity.h"

namespace host {
namespace {

using testing::identity_of;

const MachineIdentity kViewer = identity_of(1);
const MachineIdentity kSharer = identity_of(2);
const MachineIdentity kStranger = identity_of(3);

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}
std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

struct Ends {
    std::unique_ptr<LinkTls> viewer;
    std::unique_ptr<LinkTls> sharer;
    std::string viewer_error;
    std::string sharer_error;
};

// Carries bytes both ways until neither end has anything to say, delivering one byte at a
// time when asked, the way a slow transport tears records apart.
void pump(Ends& e, bool byte_by_byte = false) {
    for (int round = 0; round < 100; ++round) {
        auto to_sharer = e.viewer->take_output();
        auto to_viewer = e.sharer->take_output();
        if (to_sharer.empty() && to_viewer.empty()) return;
        auto deliver = [&](LinkTls& to, const std::vector<std::uint8_t>& bytes, std::string& error) {
            const std::size_t step = byte_by_byte ? 1 : bytes.size();
            for (std::size_t at = 0; at < bytes.size() && error.empty(); at += step) {
                auto status = to.receive({bytes.data() + at, std::min(step, bytes.size() - at)});
                if (!status) error = status.error();
            }
        };
        deliver(*e.sharer, to_sharer, e.sharer_error);
        deliver(*e.viewer, to_viewer, e.viewer_error);
    }
    FAIL() << "the ends never fell silent";
}

Ends connect(const MachineIdentity& viewer, const EndpointKey& pin, const MachineIdentity& sharer,
             std::optional<EndpointKey> sharer_pin = std::nullopt) {
    auto v = LinkTls::create(LinkSide::Viewer, viewer, pin);
    auto s = LinkTls::create(LinkSide::Sharer, sharer, sharer_pin);
    EXPECT_TRUE(v && s);
    return Ends{std::move(*v), std::move(*s), {}, {}};
}

TEST(LinkTls, BothEndsLearnEachOthersKeyAndTalk) {
    for (bool byte_by_byte : {false, true}) {
        Ends e = connect(kViewer, kSharer.key, kSharer);
        // Written before the handshake: waits for it.
        ASSERT_TRUE(e.viewer->send(bytes_of("may I?")));
        pump(e, byte_by_byte);
        ASSERT_EQ(e.viewer_error, "");
        ASSERT_EQ(e.sharer_error, "");
        EXPECT_TRUE(e.viewer->established());
        EXPECT_TRUE(e.sharer->established());
        EXPECT_EQ(e.viewer->peer_key(), kSharer.key);
        EXPECT_EQ(e.sharer->peer_key(), kViewer.key);
        EXPECT_EQ(text_of(e.sharer->take_plaintext()), "may I?");

        ASSERT_TRUE(e.sharer->send(std::vector<std::uint8_t>(100'000, 'x')));
        pump(e, byte_by_byte);
        EXPECT_EQ(e.viewer->take_plaintext(), std::vector<std::uint8_t>(100'000, 'x'));

        e.sharer->close();
        pump(e);
        EXPECT_TRUE(e.viewer->peer_closed());
    }
}

TEST(LinkTls, TheViewerRefusesADeviceWithAnotherKey) {
    // The sharer is reachable but is not the device the profile names.
    Ends e = connect(kViewer, kStranger.key, kSharer);
    ASSERT_TRUE(e.viewer->send(bytes_of("secret")));
    pump(e);
    EXPECT_EQ(e.viewer_error, "The device's key does not match its endpoint id");
    EXPECT_FALSE(e.viewer->established());
    EXPECT_EQ(e.viewer->peer_key(), std::nullopt);
    EXPECT_FALSE(e.sharer->established());
    EXPECT_NE(e.sharer_error, "");
    EXPECT_TRUE(e.sharer->take_plaintext().empty());
    // A failure is final.
    EXPECT_FALSE(e.viewer->send(bytes_of("more")));
}

TEST(LinkTls, ASharerPinningAKeyRefusesAnotherViewerWhichLearnsItOnItsNextRead) {
    Ends e = connect(kStranger, kSharer.key, kSharer, kViewer.key);
    ASSERT_TRUE(e.viewer->send(bytes_of("let me in")));
    pump(e);
    EXPECT_EQ(e.sharer_error, "The requesting device is not the one this route expects");
    EXPECT_TRUE(e.sharer->take_plaintext().empty());
    // The viewer's own handshake completed: that is not acceptance.
    EXPECT_EQ(e.viewer_error, "The device refused this machine's device key");
}

TEST(LinkTls, AManInTheMiddleWithAnotherKeyFails) {
    // The middle accepts the viewer as if it were the sharer and reaches the sharer as itself.
    Ends front = connect(kViewer, kSharer.key, kStranger);
    Ends back = connect(kStranger, kSharer.key, kSharer);
    ASSERT_TRUE(front.viewer->send(bytes_of("for the sharer only")));
    pump(front);
    pump(back);
    EXPECT_EQ(front.viewer_error, "The device's key does not match its endpoint id");
    EXPECT_TRUE(front.sharer->take_plaintext().empty());
    // The sharer sees the middle's own key, so its user is asked about the stranger.
    EXPECT_EQ(back.sharer->peer_key(), kStranger.key);

    // Passing the bytes through unchanged gets the middle nothing it can read or alter:
    // flipping one bit of a record ends the route.
    Ends e = connect(kViewer, kSharer.key, kSharer);
    pump(e);
    ASSERT_TRUE(e.viewer->send(bytes_of("pay 10")));
    auto record = e.viewer->take_output();
    ASSERT_FALSE(record.empty());
    record.back() ^= 1;
    EXPECT_FALSE(e.sharer->receive(record));
    EXPECT_TRUE(e.sharer->take_plaintext().empty());
}

TEST(LinkTls, GarbageInsteadOfAHandshakeFails) {
    auto sharer = LinkTls::create(LinkSide::Sharer, kSharer, std::nullopt);
    ASSERT_TRUE(sharer);
    const std::string http = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_FALSE((*sharer)->receive(bytes_of(http)));
    EXPECT_FALSE(LinkTls::create(LinkSide::Viewer, kViewer, std::nullopt));
}

}  // namespace
}  // namespace host
