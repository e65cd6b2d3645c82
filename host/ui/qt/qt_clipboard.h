#pragma once
// The desktop clipboard through QGuiApplication::clipboard(); needs a QGuiApplication.
#include "host/ui/input/clipboard.h"

namespace host {

class QtClipboard final : public Clipboard {
public:
    std::string text() const override;
    void set_text(std::string_view text) override;
};

}  // namespace host
