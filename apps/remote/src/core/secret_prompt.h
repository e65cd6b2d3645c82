#pragma once
// A session's way to ask the user for a secret: the worker asks and waits; the UI thread sees
// the question, then answers or cancels. One question at a time; the answer is handed over
// once and never kept here.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/secret_text.h"
#include "platform/channels/wake_fd.h"

namespace remote {

enum class SecretKind { Password, KeyPassphrase, VncPassword };

// How an attempt ends when the user cancels the question.
inline constexpr std::string_view kNoPasswordGiven = "Cancelled: no password was entered";
inline constexpr std::string_view kNoPassphraseGiven = "Cancelled: no passphrase was entered for ";

struct SecretRequest {
    SecretKind kind = SecretKind::Password;
    std::string user;  // none for VNC
    std::string host;
    std::uint16_t port = 0;
    std::string key_path;  // the key a passphrase opens
    // Why it is asked again in the same attempt ("Wrong passphrase"), if it is.
    std::string again_because;
    bool operator==(const SecretRequest&) const = default;
};

class SecretPrompt {
public:
    // `wake` is notified when a question is put and when it closes, so the UI looks then.
    explicit SecretPrompt(std::shared_ptr<channels::WakeFd> wake = nullptr) : wake_(std::move(wake)) {}

    // Worker side: asks and waits for the answer. Nothing when the user cancelled or when
    // `gone` turns true (checked about every 100 ms), which ends the question too.
    std::optional<SecretText> ask(SecretRequest request, const std::function<bool()>& gone);

    // UI side: the open question, which changes `asked()` each time one is put.
    std::optional<SecretRequest> question() const;
    std::uint64_t asked() const;
    // Both do nothing when no question is open.
    void answer(SecretText secret);
    void cancel();

private:
    mutable std::mutex mutex_;
    std::condition_variable answered_;
    std::optional<SecretRequest> question_;
    std::optional<SecretText> answer_;
    bool cancelled_ = false;
    std::uint64_t asked_ = 0;
    std::shared_ptr<channels::WakeFd> wake_;
};

}  // namespace remote
