/*
 * Drives the password or passphrase dialog for a shared SecretPrompt. follow is polled with the
 * current prompt and opens or closes the dialog; input and invoke route keys, clicks and
 * accessibility actions to submit or cancel; draw reuses the confirmation card with a masked
 * field. Clicks are tested against the layout from the last draw, so before any drawing they reach
 * only the field. Submit and cancel each answer the prompt and then close, which wipes the field.
 */
#include "app/confirm/secret_prompt_screen.h"

#include <string>

namespace remote {
namespace {

constexpr std::string_view kUsedOnce = " It is used for this connection only and never saved.";

std::string target(const SecretRequest& r) {
    // For example, user "root", host "h" and port 22 give "root@h:22", while an empty user gives
    // "h:22".
    return (r.user.empty() ? "" : r.user + "@") + r.host + ":" + std::to_string(r.port);
}

}  // namespace

ConfirmationTexts secret_prompt_texts(const SecretRequest& r) {
    ConfirmationTexts texts;
    switch (r.kind) {
        case SecretKind::Password:
            texts.title = "Password for " + target(r);
            texts.text = "The SSH server asks for this user's password.";
            break;
        case SecretKind::KeyPassphrase:
            texts.title = "Key passphrase for " + target(r);
            texts.text = "The key " + r.key_path + " is locked with a passphrase.";
            break;
        case SecretKind::VncPassword:
            texts.title = "VNC password for " + target(r);
            texts.text = "The VNC server asks for a password.";
            break;
    }
    texts.text += kUsedOnce;
    // The reason for asking again goes in front of the body, joined with ". ".
    if (!r.again_because.empty()) texts.text = r.again_because + ". " + texts.text;
    texts.confirm_label = "Connect";
    texts.description = "Type the secret and choose Connect; it is never saved.";
    return texts;
}

SecretPromptScreen::SecretPromptScreen() : field_("Password") {
    field_.set_masked(true);
}

bool SecretPromptScreen::follow(const std::shared_ptr<SecretPrompt>& prompt) {
    const std::optional<SecretRequest> now = prompt ? prompt->question() : std::nullopt;
    // A change in either the prompt object or its asked() count counts as a new question, even
    // when the request itself looks the same.
    const std::uint64_t asked = prompt ? prompt->asked() : 0;
    // Returns true only when the dialog opens or closes; opening wipes any previous text and
    // focuses the field.
    if (now && (prompt != prompt_ || asked != asked_)) {
        prompt_ = prompt;
        asked_ = asked;
        question_ = now;
        field_.wipe();
        field_.set_placeholder(now->kind == SecretKind::KeyPassphrase ? "Passphrase" : "Password");
        field_.set_focused(true);
        return true;
    }
    if (!now && question_) {
        close();
        return true;
    }
    return false;
}

void SecretPromptScreen::close() {
    question_.reset();
    field_.wipe();
    layout_.reset();
}

void SecretPromptScreen::submit() {
    if (!question_ || !prompt_) return;
    prompt_->answer(SecretText(field_.text()));
    // The prompt stays known, so the same question is not opened again before the worker
    // takes the answer.
    close();
}

void SecretPromptScreen::cancel() {
    if (!question_ || !prompt_) return;
    prompt_->cancel();
    close();
}

void SecretPromptScreen::input(const host::InputEvent& event, host::Clipboard& clipboard) {
    if (!question_) return;
    // Enter and Escape act only on a press; all other keys fall through to the field.
    if (const auto* key = std::get_if<host::KeyEvent>(&event); key && key->pressed) {
        if (key->is_named("Enter")) return submit();
        if (key->is_named("Escape")) return cancel();
    }
    if (const auto* press = std::get_if<host::PointerButtonEvent>(&event);
        press && press->pressed && press->button == host::MouseButton::Primary && layout_) {
        if (layout_->confirm.contains(press->position)) return submit();
        if (layout_->cancel.contains(press->position)) return cancel();
    }
    (void)field_.handle_event(event, clipboard);
}

void SecretPromptScreen::draw(host::Scene& scene, const host::TextRenderer& text, const host::Rect& bounds,
                              host::Point pointer) {
    if (!question_) return;
    layout_ = draw_confirmation_dialog(scene, text, secret_prompt_texts(*question_), bounds, pointer,
                                       host::ColorTokens::dark(), &field_);
}

host::AccessNode SecretPromptScreen::access_node() const {
    // Dereferences question_ without a check, so call it only while the dialog is open.
    return confirmation_access_node(secret_prompt_texts(*question_), layout_ ? &*layout_ : nullptr, kSecretDialogIds,
                                    &field_);
}

bool SecretPromptScreen::invoke(std::string_view id, host::AccessAction action,
                                const std::optional<std::string>& text) {
    if (!question_) return false;
    if (id == kSecretDialogIds.field) {
        // SetText with no text clears the field; SetText and Focus both focus it, and any other
        // action on the field is refused.
        if (action == host::AccessAction::SetText) field_.set_text(text.value_or(""));
        if (action != host::AccessAction::SetText && action != host::AccessAction::Focus) return false;
        field_.set_focused(true);
        return true;
    }
    const std::optional<DialogButton> button = dialog_access_action(id, action, kSecretDialogIds);
    if (!button) return false;
    if (*button == DialogButton::Confirm) {
        submit();
    } else {
        cancel();
    }
    return true;
}

}  // namespace remote
