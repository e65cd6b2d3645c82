#pragma once
// The system clipboard's text, as the text input sees it.
#include <string>
#include <string_view>

namespace host {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::string text() const = 0;
    virtual void set_text(std::string_view text) = 0;
};

// A clipboard held in memory: for tests and for headless runs.
class MemoryClipboard final : public Clipboard {
public:
    std::string text() const override { return text_; }
    void set_text(std::string_view text) override { text_ = text; }

private:
    std::string text_;
};

}  // namespace host
