/*
 * Tests the rendezvous pieces: TURN credentials derived from a secret, reading that secret from a
 * private file, sealing and opening signed offer and answer messages, and the gate that admits
 * each fresh message once. The corpus test expects identity_of(1) and identity_of(2) to match keys
 * in a file signed outside this program.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "host/ice/rendezvous_gate.h"
#include "host/ice/rendezvous_message.h"
#include "host/ice/turn_credentials.h"
#include "host/ice/turn_secret.h"
#include "host/tests/link/test_identity.h"
#include "tools/testsupport/isolated_env.h"

namespace host {
namespace {

using testing::identity_of;

TEST(TurnCredentials, MatchTheRestFormTheRelayChecks) {
    // Answers computed independently with Python's hmac and base64 modules.
    const std::string id = "abababababababababababababababababababababababababababababababab";
    // The username is the expiry time, a colon and the id. The password is checked against fixed
    // answers.
    EXPECT_EQ(turn_credentials("north-wind", id, 1700000000),
              (TurnCredentials{"1700000000:abababababababababababababababababababababababababababababababab",
                               "RVRKCAwunaDAn+MAF3O6NK8W3iA="}));
    // An empty secret and time zero still yield credentials rather than an error.
    EXPECT_EQ(turn_credentials("", "x", 0), (TurnCredentials{"0:x", "gT5OTD9FG/UPchypDDvBVB/BWP9="}));
}

TEST(TurnSecret, ReadsAPrivateFileAndRefusesTheRest) {
    const std::string dir = testsupport::make_temp_dir("turn-secret");
    // write creates the file and then sets its mode, so the mode under test is the one chmod
    // gives, not one left by the umask.
    const auto write = [&](const std::string& name, const std::string& text, mode_t mode) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        ::chmod(path.c_str(), mode);
        return path;
    };
    // Trailing space, carriage return and newline are cut from the secret.
    auto read = read_turn_secret(write("good", "s3cret \r\n", 0600));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, "s3cret");
    // Exactly kMaxTurnSecret bytes is accepted, and mode 0400 counts as private as well as 0600.
    EXPECT_TRUE(read_turn_secret(write("longest", std::string(kMaxTurnSecret, 'k'), 0400)));

    struct Case {
        std::string path;
        const char* why;
    };
    // Each refusal must name its reason. The newline-only file is refused as empty, which shows
    // that trimming comes before the emptiness check.
    const Case refused[] = {
        {dir + "/missing", "No such file"},
        {dir, "not a regular file"},
        {write("shared", "s3cret", 0644), "others may read"},
        {write("empty", "\n", 0600), "empty"},
        {write("long", std::string(kMaxTurnSecret + 1, 'k'), 0600), "longer"},
    };
    for (const Case& c : refused) {
        auto r = read_turn_secret(c.path);
        ASSERT_FALSE(r) << c.path;
        EXPECT_NE(r.error().find(c.why), std::string::npos) << r.error();
        // The shared file holds the secret text, so this proves that a refusal does not quote the
        // file's contents.
        EXPECT_EQ(r.error().find("s3cret"), std::string::npos) << "the secret is never repeated";
    }
}

RendezvousMessage offer_from(const MachineIdentity& from, const MachineIdentity& to, std::int64_t at) {
    RendezvousMessage m;
    m.kind = RendezvousKind::Offer;
    m.sender = from.key;
    m.recipient = to.key;
    m.timestamp = at;
    // Every call draws a new random nonce, so two offers built at the same time are still
    // different messages to the gate.
    m.nonce = random_rendezvous_nonce();
    m.payload = "v=0\r\no=- 1 2 IN IP4 10.0.0.1\r\n";
    return m;
}

TEST(RendezvousMessage, SealedMessageOpensToTheSameFields) {
    const auto viewer = identity_of(1), sharer = identity_of(2);
    // A negative timestamp, an in_reply_to nonce, and both an empty payload and the largest
    // allowed one must all come back unchanged.
    RendezvousMessage m = offer_from(viewer, sharer, -5);
    m.kind = RendezvousKind::Answer;
    m.in_reply_to = random_rendezvous_nonce();
    for (const std::string& payload : {std::string(), std::string(kMaxRendezvousPayload, 'x')}) {
        m.payload = payload;
        auto sealed = seal_rendezvous_message(m, viewer);
        ASSERT_TRUE(sealed) << sealed.error();
        auto opened = open_rendezvous_message(*sealed);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ(*opened, m);
    }
}

TEST(RendezvousMessage, OpensAMessageSealedByAnotherImplementationOfTheLayout) {
    // fuzz/corpus/rendezvous_message/answer was written with Python's cryptography package.
    const char* source = std::getenv("REMOTE_SOURCE_DIR");
    // The test needs REMOTE_SOURCE_DIR to point at the source tree that holds the corpus file, and
    // fails without it.
    ASSERT_NE(source, nullptr);
    std::ifstream in(std::string(source) + "/fuzz/corpus/rendezvous_message/answer", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto opened = open_rendezvous_message(bytes);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opened->kind, RendezvousKind::Answer);
    EXPECT_EQ(opened->sender, identity_of(2).key);
    EXPECT_EQ(opened->recipient, identity_of(1).key);
    EXPECT_EQ(opened->timestamp, 1'800'000'001);
    EXPECT_EQ(opened->nonce[0], 16);
    EXPECT_EQ(opened->in_reply_to[15], 15);
    EXPECT_EQ(opened->payload.substr(0, 5), "v=0\r\n");
    EXPECT_EQ(opened->payload.size(), bytes.size() - 172);
}

TEST(RendezvousMessage, SealingRefusesAnotherSenderAndAnOversizedPayload) {
    const auto viewer = identity_of(1), sharer = identity_of(2);
    RendezvousMessage m = offer_from(viewer, sharer, 0);
    EXPECT_FALSE(seal_rendezvous_message(m, sharer));
    m.payload.assign(kMaxRendezvousPayload + 1, 'x');
    EXPECT_FALSE(seal_rendezvous_message(m, viewer));
}

TEST(RendezvousMessage, EveryAlteredOrCutMessageIsRefused) {
    const auto viewer = identity_of(1), sharer = identity_of(2);
    const auto sealed = *seal_rendezvous_message(offer_from(viewer, sharer, 1000), viewer);
    // Any single flipped bit breaks the signature or the framing.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        auto altered = sealed;
        altered[i] ^= 0x01;
        EXPECT_FALSE(open_rendezvous_message(altered)) << "byte " << i;
    }
    // The cuts are an empty input, a single byte, the message without its last 64 bytes and
    // without its last byte. An extra trailing byte is refused too.
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, sealed.size() - 64, sealed.size() - 1}) {
        EXPECT_FALSE(open_rendezvous_message(std::span(sealed).first(cut))) << "cut at " << cut;
    }
    auto longer = sealed;
    longer.push_back(0);
    EXPECT_FALSE(open_rendezvous_message(longer));

    // Someone else's valid signature over the same fields does not pass as the sender's.
    RendezvousMessage forged = offer_from(sharer, sharer, 1000);
    auto by_sharer = *seal_rendezvous_message(forged, sharer);
    // The sender key is copied over the bytes from offset 2, so the message claims the viewer as
    // sender while carrying the sharer's signature.
    std::copy(viewer.key.bytes.begin(), viewer.key.bytes.end(), by_sharer.begin() + 2);
    EXPECT_FALSE(open_rendezvous_message(by_sharer));
}

TEST(RendezvousGate, AdmitsAFreshMessageOnceAndRefusesTheRest) {
    const auto viewer = identity_of(1), sharer = identity_of(2), other = identity_of(3);
    constexpr std::int64_t now = 1'800'000'000;
    // The gate answers for the sharer only and accepts timestamps up to 60 s either side of now.
    RendezvousGate gate(sharer.key, std::chrono::seconds(60));

    const RendezvousMessage fresh = offer_from(viewer, sharer, now - 60);
    ASSERT_TRUE(gate.admit(fresh, now));
    EXPECT_FALSE(gate.admit(fresh, now)) << "played again";
    EXPECT_FALSE(gate.admit(fresh, now + 30)) << "played again later, still inside the window";

    struct Case {
        const char* name;
        RendezvousMessage message;
        bool admitted;
    };
    // Both edges of the window are inclusive: 60 s in the past or future is admitted and 61 s is
    // not. A message addressed to another device is refused whatever its age.
    const Case cases[] = {
        {"edge of the past", offer_from(viewer, sharer, now - 60), true},
        {"edge of the future", offer_from(viewer, sharer, now + 60), true},
        {"too old", offer_from(viewer, sharer, now - 61), false},
        {"from the future", offer_from(viewer, sharer, now + 61), false},
        {"for another device", offer_from(viewer, other, now), false},
    };
    for (const Case& c : cases) EXPECT_EQ(bool(gate.admit(c.message, now)), c.admitted) << c.name;

    // The same nonce from another sender is another message.
    RendezvousMessage same_nonce = offer_from(other, sharer, now);
    same_nonce.nonce = fresh.nonce;
    // Replays are recognised by sender and nonce together, so another sender's message reusing a
    // nonce is admitted.
    EXPECT_TRUE(gate.admit(same_nonce, now));
}

TEST(RendezvousGate, AFullMemoryForgetsOnlyWhatTheWindowRefusesAnyway) {
    const auto viewer = identity_of(1), sharer = identity_of(2);
    constexpr std::int64_t now = 1'800'000'000;
    // The third argument caps the remembered messages at 3.
    RendezvousGate gate(sharer.key, std::chrono::seconds(60), 3);
    const RendezvousMessage old = offer_from(viewer, sharer, now - 50);
    ASSERT_TRUE(gate.admit(old, now));
    ASSERT_TRUE(gate.admit(offer_from(viewer, sharer, now), now));
    ASSERT_TRUE(gate.admit(offer_from(viewer, sharer, now), now));
    // Full of messages that could still be played again: a new one is refused, none forgotten.
    EXPECT_FALSE(gate.admit(offer_from(viewer, sharer, now), now));
    EXPECT_FALSE(gate.admit(old, now));
    // Once the oldest has left the window its place is free, and it stays refused by its age.
    EXPECT_TRUE(gate.admit(offer_from(viewer, sharer, now + 20), now + 20));
    EXPECT_FALSE(gate.admit(old, now + 20));
}

}  // namespace
}  // namespace host
