#pragma once
// A secret the user typed: held only in memory, never copied by accident, and wiped when it
// goes.
#include <string.h>

#include <string>
#include <string_view>
#include <utility>

namespace remote {

class SecretText {
public:
    SecretText() = default;
    explicit SecretText(std::string text) : text_(std::move(text)) {}
    SecretText(const SecretText&) = delete;
    SecretText& operator=(const SecretText&) = delete;
    SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
    SecretText& operator=(SecretText&& other) noexcept {
        if (this != &other) {
            wipe();
            text_ = std::move(other.text_);
            other.wipe();
        }
        return *this;
    }
    ~SecretText() { wipe(); }

    const std::string& text() const { return text_; }
    const char* c_str() const { return text_.c_str(); }
    void wipe() {
        // The whole capacity: a shorter text may have overwritten only part of a longer one.
        text_.resize(text_.capacity());
        explicit_bzero(text_.data(), text_.size());
        text_.clear();
    }

private:
    std::string text_;
};

}  // namespace remote
