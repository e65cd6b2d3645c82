#pragma once
// The system clipboard's text, as the application sees it: the clipboard proper (copy and
// paste) and, where the desktop has one, the primary selection (select, then middle-click).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace host {

enum class ClipboardMode { Clipboard, Selection };

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual std::string text(ClipboardMode mode = ClipboardMode::Clipboard) const = 0;
    virtual void set_text(std::string_view text, ClipboardMode mode = ClipboardMode::Clipboard) = 0;
    // Called on the UI thread after either text changed, whoever changed it; one listener.
    void on_change(std::function<void(ClipboardMode)> listener) { listener_ = std::move(listener); }

protected:
    void changed(ClipboardMode mode) {
        if (listener_) listener_(mode);
    }

private:
    std::function<void(ClipboardMode)> listener_;
};

// A clipboard held in memory: for tests and for headless runs, which must not take over the
// desktop's clipboard.
class MemoryClipboard final : public Clipboard {
public:
    std::string text(ClipboardMode mode = ClipboardMode::Clipboard) const override {
        return mode == ClipboardMode::Clipboard ? clipboard_ : selection_;
    }
    void set_text(std::string_view text, ClipboardMode mode = ClipboardMode::Clipboard) override {
        (mode == ClipboardMode::Clipboard ? clipboard_ : selection_) = text;
        changed(mode);
    }

private:
    std::string clipboard_;
    std::string selection_;
};

}  // namespace host
