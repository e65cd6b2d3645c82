/*
 * Hands one secret from the UI thread to a waiting worker under one mutex. ask puts the question
 * and sleeps; answer or cancel settles it; ask then closes the question and moves the answer out.
 */
#include "core/secret_prompt.h"

namespace remote {

std::optional<SecretText> SecretPrompt::ask(SecretRequest request, const std::function<bool()>& gone) {
    std::unique_lock lock(mutex_);
    question_ = std::move(request);
    answer_.reset();
    cancelled_ = false;
    // The counter lets the UI tell a new question from an equal earlier one.
    ++asked_;
    if (wake_) wake_->notify();
    while (!answer_ && !cancelled_) {
        // The session's end has no way to wake this wait, so it is looked at now and then.
        answered_.wait_for(lock, std::chrono::milliseconds(100));
        if (!answer_ && !cancelled_ && gone && gone()) break;
    }
    question_.reset();
    if (wake_) wake_->notify();
    std::optional<SecretText> given = std::move(answer_);
    answer_.reset();
    return given;
}

std::optional<SecretRequest> SecretPrompt::question() const {
    std::lock_guard lock(mutex_);
    return question_;
}

std::uint64_t SecretPrompt::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

void SecretPrompt::answer(SecretText secret) {
    std::lock_guard lock(mutex_);
    // The first answer or cancel wins. Anything after it, or after ask has closed the question, is
    // dropped.
    if (!question_ || answer_ || cancelled_) return;
    answer_ = std::move(secret);
    answered_.notify_all();
}

void SecretPrompt::cancel() {
    std::lock_guard lock(mutex_);
    if (!question_ || answer_) return;
    cancelled_ = true;
    answered_.notify_all();
}

}  // namespace remote
