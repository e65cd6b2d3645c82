/*
 * Unit checks for the core value types: how a ConnectionId is generated, written and parsed, how
 * Result and Status hold a value or an error sentence, that SharedCell hands out copies, and how
 * SecretPrompt and SecretText behave. The SecretPrompt test runs ask() on a second thread through
 * std::async and drives it from the test thread with question(), answer() and cancel(). Before
 * each of those steps it waits on question_of(), so it never acts before the question is up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "core/connection_id.h"
#include "core/result.h"
#include "core/secret_prompt.h"
#include "core/shared_cell.h"

namespace remote {
namespace {

// Character 14 is the version digit and character 19 the variant digit of the usual 8-4-4-4-12
// layout. All 64 draws must give distinct texts, and each must parse back to an equal id.
TEST(ConnectionId, GeneratedIdsAreVersion4AndRoundTripAsLowerCaseText) {
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        ConnectionId id = ConnectionId::generate();
        std::string text = id.to_string();
        ASSERT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4') << text;
        EXPECT_NE(std::string("89ab").find(text[19]), std::string::npos) << text;
        for (char c : text) EXPECT_FALSE(c >= 'A' && c <= 'Z') << text;
        auto parsed = ConnectionId::parse(text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, id);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(ConnectionId, ParsingIsStrict) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"0f8e6c2a-1b3d-4c5e-8f70-112233445566", true},
        {"0F8E6C2A-1B3D-4C5E-8F70-112233445566", true},
        {"0f8e6c2a-1b3d-4c5e-8f70-11223344556", false},
        {"0f8e6c2a-1b3d-4c5e-8f70-1122334455667", false},
        {" 0f8e6c2a-1b3d-4c5e-8f70-11223344556", false},
        {"0f8e6c2a1b3d4c5e8f70112233445566", false},
        {"0f8e6c2a-1b3d-4c5e-8f70-11223344556g", false},
        {"{0f8e6c2a-1b3d-4c5e-8f70-1122334455}", false},
        {"", false},
    };
    // Upper-case hex is accepted, but to_string() writes lower case, as the next check shows.
    // Every other deviation is refused: wrong length, a leading space, missing hyphens, a non-hex
    // digit, braces or an empty string.
    for (const auto& c : cases) EXPECT_EQ(ConnectionId::parse(c.text).has_value(), c.ok) << c.text;
    EXPECT_EQ(ConnectionId::parse("0F8E6C2A-1B3D-4C5E-8F70-112233445566")->to_string(),
              "0f8e6c2a-1b3d-4c5e-8f70-112233445566");
    // 35 visible characters plus a NUL make exactly 36 bytes. Only a parser that checks every byte
    // of the given length, rather than stopping at the NUL, refuses it.
    std::string embedded_nul("0f8e6c2a-1b3d-4c5e-8f70-11223344556\0", 36);
    EXPECT_FALSE(ConnectionId::parse(embedded_nul).has_value());
}

TEST(Result, CarriesEitherValueOrSentence) {
    Result<std::string> good(std::string("value"));
    // fail() marks its text as an error, so the same string "value" ends up on the error side
    // instead of being taken as the value.
    Result<std::string> bad(fail("value"));
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(good.value(), "value");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "value");
    // A default-constructed Status counts as success.
    Status done;
    Status failed = fail("no");
    EXPECT_TRUE(done.ok());
    EXPECT_EQ(failed.error(), "no");
}

TEST(SharedCell, HandsOutCopies) {
    SharedCell<std::string> cell("a");
    // get() returns a copy, so the later set() leaves that copy holding the old value.
    std::string copy = cell.get();
    cell.set("b");
    EXPECT_EQ(copy, "a");
    EXPECT_EQ(cell.get(), "b");
}

}  // namespace
}  // namespace remote

namespace remote {
namespace {

// Waits (generously) until the prompt shows a question.
std::optional<SecretRequest> question_of(const SecretPrompt& prompt) {
    // Polls every 5 ms for at most 1000 rounds, about five seconds, so the asking thread has time
    // to post its question before the test answers or cancels.
    for (int i = 0; i < 1000 && !prompt.question(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return prompt.question();
}

TEST(SecretPrompt, TheWorkerGetsTheAnswerOnceAndNothingWhenCancelledOrGone) {
    SecretPrompt prompt;
    EXPECT_FALSE(prompt.question());
    prompt.answer(SecretText("unasked"));  // no question open: dropped

    const SecretRequest request{SecretKind::Password, "alice", "example.net", 22, "", ""};
    auto asked = std::async(std::launch::async, [&] { return prompt.ask(request, nullptr); });
    EXPECT_EQ(question_of(prompt), request);
    EXPECT_EQ(prompt.asked(), 1u);
    prompt.answer(SecretText("s3cret"));
    prompt.cancel();  // too late to change the answer
    // ask() returns the answer given before cancel(), and the answer dropped at the start never
    // reached it.
    const std::optional<SecretText> got = asked.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text(), "s3cret");
    EXPECT_FALSE(prompt.question()) << "an answered question closes";

    auto cancelled = std::async(std::launch::async, [&] { return prompt.ask(request, nullptr); });
    ASSERT_TRUE(question_of(prompt));
    prompt.cancel();
    EXPECT_FALSE(cancelled.get());

    std::atomic<bool> ended{false};
    // The second argument to ask() is a check on the wait. Once it returns true, ask() gives back
    // nothing, as the assertion after ended = true shows. The earlier asks pass nullptr and end
    // only through answer() or cancel().
    auto abandoned = std::async(std::launch::async, [&] { return prompt.ask(request, [&] { return ended.load(); }); });
    ASSERT_TRUE(question_of(prompt));
    // asked() counts every question posed, the cancelled one included, so it reads 3 at the third
    // ask.
    EXPECT_EQ(prompt.asked(), 3u);
    ended = true;
    EXPECT_FALSE(abandoned.get()) << "the session's end ends the wait";
    EXPECT_FALSE(prompt.question());
}

TEST(SecretText, MovingLeavesNothingBehindAndWipingEmpties) {
    SecretText a(std::string(40, 'x'));
    // Moving out of a SecretText leaves the source empty, and wipe() empties the target in place.
    SecretText b(std::move(a));
    EXPECT_EQ(a.text(), "");
    EXPECT_EQ(b.text(), std::string(40, 'x'));
    b.wipe();
    EXPECT_EQ(b.text(), "");
}

}  // namespace
}  // namespace remote
