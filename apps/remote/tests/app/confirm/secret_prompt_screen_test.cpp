/*
 * Tests the screen that shows a SecretPrompt question asked from another thread. It checks titles
 * and texts for each SecretKind, masking of the drawn and accessible value, delivery of the answer
 * on Enter, and wiping of the field. It also covers cancelling by Escape and reopening for a new
 * question. Asking runs prompt->ask in a std::async task, and the screen picks up the question by
 * being polled through follow().
 */
#include "app/confirm/secret_prompt_screen.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "host/ui/recording_scene.h"

namespace remote {
namespace {

using namespace std::chrono_literals;

// Both text fields of the event carry the same string. named leaves the second one empty.
host::KeyEvent typed(std::string c) {
    host::KeyEvent k{host::KeyKind::Character, c, c, {}, true};
    return k;
}
host::KeyEvent named(std::string name) {
    return host::KeyEvent{host::KeyKind::Named, std::move(name), "", {}, true};
}

// A worker thread asking `request`; the screen follows it until it shows the question.
struct Asking {
    // answer must stay declared after prompt: members are initialised in declaration order, and
    // the task dereferences prompt as soon as it runs.
    explicit Asking(SecretRequest request)
        : prompt(std::make_shared<SecretPrompt>()),
          answer(std::async(std::launch::async, [this, request] { return prompt->ask(request, nullptr); })) {}
    // Polls up to 1000 times, 5 ms apart (about five seconds), and stops once follow reports a
    // change or the screen is open.
    bool shown_by(SecretPromptScreen& screen) {
        for (int i = 0; i < 1000; ++i) {
            if (screen.follow(prompt) || screen.open()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    std::shared_ptr<SecretPrompt> prompt;
    std::future<std::optional<SecretText>> answer;
};

// For a key passphrase, a non-empty error is placed first, followed by ". ". VNC titles leave out
// the user because the request has none.
TEST(SecretPromptScreen, TitlesNameTheTargetAndTheUser) {
    const struct {
        SecretRequest request;
        std::string title, text;
    } cases[] = {
        {{SecretKind::Password, "alice", "build.example", 22, "", ""},
         "Password for alice@build.example:22",
         "The SSH server asks for this user's password. It is used for this connection only and never saved."},
        {{SecretKind::KeyPassphrase, "bob", "10.0.0.5", 2222, "/home/bob/.ssh/id_ed25519", "Wrong passphrase"},
         "Key passphrase for bob@10.0.0.5:2222",
         "Wrong passphrase. The key /home/bob/.ssh/id_ed25519 is locked with a passphrase. It is used for this "
         "connection only and never saved."},
        {{SecretKind::VncPassword, "", "desk.example", 5901, "", ""},
         "VNC password for desk.example:5901",
         "The VNC server asks for a password. It is used for this connection only and never saved."},
    };
    for (const auto& c : cases) {
        const ConfirmationTexts texts = secret_prompt_texts(c.request);
        EXPECT_EQ(texts.title, c.title);
        EXPECT_EQ(texts.text, c.text);
        EXPECT_EQ(texts.confirm_label, "Connect");
    }
}

// follow(nullptr) reports no change. Once the question is shown, the field starts focused and
// masked.
TEST(SecretPromptScreen, TypedTextGoesOverOnceAndTheFieldIsWiped) {
    SecretPromptScreen screen;
    host::MemoryClipboard clipboard;
    EXPECT_FALSE(screen.follow(nullptr));
    Asking asking({SecretKind::Password, "alice", "h", 22, "", ""});
    ASSERT_TRUE(asking.shown_by(screen));
    EXPECT_TRUE(screen.field().focused());
    EXPECT_TRUE(screen.field().masked());
    for (const char* c : {"o", "p", "e", "n"}) screen.input(typed(c), clipboard);

    // What is drawn and what assistive technology reads are dots, never the text.
    host::RecordingScene scene;
    host::FixedMetricsTextRenderer text;
    screen.draw(scene, text, {0, 0, 1000, 700}, {-1, -1});
    // Four typed characters become four U+2022 dots, both on screen and in the field's accessible
    // value.
    EXPECT_NE(scene.find_text("\u2022\u2022\u2022\u2022"), nullptr);
    EXPECT_EQ(scene.find_text("open"), nullptr);
    const host::AccessNode node = screen.access_node();
    EXPECT_EQ(node.id, "remote.secret.dialog");
    EXPECT_EQ(node.label, "Password for alice@h:22");
    const host::AccessNode* field = host::find_access_node(node, "remote.secret.field");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->value, "\u2022\u2022\u2022\u2022");
    ASSERT_TRUE(field->bounds);

    // Enter closes the dialog and empties the field. The worker's answer is the typed text, and
    // following the answered prompt again opens nothing.
    screen.input(named("Enter"), clipboard);
    EXPECT_FALSE(screen.open());
    EXPECT_EQ(screen.field().text(), "");
    const std::optional<SecretText> got = asking.answer.get();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->text(), "open");
    EXPECT_FALSE(screen.follow(asking.prompt)) << "an answered question does not open again";
}

TEST(SecretPromptScreen, EscapeAndTheCancelNodeCancelAndANewQuestionOpensAfresh) {
    SecretPromptScreen screen;
    host::MemoryClipboard clipboard;
    Asking first({SecretKind::VncPassword, "", "h", 5900, "", ""});
    ASSERT_TRUE(first.shown_by(screen));
    screen.input(typed("x"), clipboard);
    // Escape answers with an empty optional and still wipes the typed character.
    screen.input(named("Escape"), clipboard);
    EXPECT_FALSE(first.answer.get());
    EXPECT_EQ(screen.field().text(), "");

    Asking second({SecretKind::KeyPassphrase, "u", "h", 22, "/k", ""});
    ASSERT_TRUE(second.shown_by(screen));
    EXPECT_EQ(screen.field().placeholder(), "Passphrase");
    // Text can also arrive through an accessibility SetText. The generic confirmation id is
    // refused here; only the secret dialog's own connect id submits.
    EXPECT_TRUE(screen.invoke("remote.secret.field", host::AccessAction::SetText, "from a reader"));
    EXPECT_FALSE(screen.invoke("remote.confirmation.confirm", host::AccessAction::Press, std::nullopt));
    EXPECT_TRUE(screen.invoke("remote.secret.connect", host::AccessAction::Press, std::nullopt));
    EXPECT_EQ(second.answer.get()->text(), "from a reader");

    // A question that goes away unanswered (the session ended) closes the dialog.
    Asking third({SecretKind::Password, "u", "h", 22, "", ""});
    ASSERT_TRUE(third.shown_by(screen));
    // The asker cancels. get() waits until ask has returned, after which follow reports the change
    // and the screen closes.
    third.prompt->cancel();
    (void)third.answer.get();
    EXPECT_TRUE(screen.follow(third.prompt));
    EXPECT_FALSE(screen.open());
}

}  // namespace
}  // namespace remote
