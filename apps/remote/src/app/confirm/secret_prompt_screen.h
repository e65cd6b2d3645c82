#pragma once
// The dialog that asks for a session's secret: it follows the question the session's worker
// waits on, takes the typed text in a masked field, and hands it over once or cancels.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "app/confirm/confirmation_dialog.h"
#include "core/secret_prompt.h"
#include "host/ui/input/clipboard.h"
#include "host/ui/input/events.h"

namespace remote {

inline constexpr DialogIds kSecretDialogIds{"remote.secret.dialog", "remote.secret.cancel", "remote.secret.connect",
                                            "remote.secret.field"};

// The title names the target and the user; a repeated question says why first.
ConfirmationTexts secret_prompt_texts(const SecretRequest& request);

class SecretPromptScreen {
public:
    SecretPromptScreen();

    bool open() const { return question_.has_value(); }
    const std::optional<SecretRequest>& question() const { return question_; }
    const host::TextInput& field() const { return field_; }

    // Each frame, with the active session's prompt (null without one): a new question opens
    // the dialog with an empty field, a question gone closes it. True when it changed.
    bool follow(const std::shared_ptr<SecretPrompt>& prompt);
    // Connect hands the typed text over; both close the dialog and wipe the field.
    void submit();
    void cancel();

    // While open the dialog takes every key and press: Enter connects, Escape cancels, the
    // rest edits the field.
    void input(const host::InputEvent& event, host::Clipboard& clipboard);
    void draw(host::Scene& scene, const host::TextRenderer& text, const host::Rect& bounds, host::Point pointer);
    host::AccessNode access_node() const;
    // An action on one of the dialog's nodes; false for any other node.
    bool invoke(std::string_view id, host::AccessAction action, const std::optional<std::string>& text);

private:
    void close();

    std::shared_ptr<SecretPrompt> prompt_;
    std::uint64_t asked_ = 0;  // the question of prompt_ last opened
    std::optional<SecretRequest> question_;
    host::TextInput field_;
    std::optional<DialogLayout> layout_;
};

}  // namespace remote
