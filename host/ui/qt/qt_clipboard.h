#pragma once
// The desktop clipboard and primary selection through QGuiApplication::clipboard(); needs a
// QGuiApplication. On a desktop without a primary selection it is kept in memory instead.
#include <QMetaObject>

#include "host/ui/input/clipboard.h"

namespace host {

class QtClipboard final : public Clipboard {
public:
    QtClipboard();
    ~QtClipboard() override;
    QtClipboard(const QtClipboard&) = delete;
    QtClipboard& operator=(const QtClipboard&) = delete;

    std::string text(ClipboardMode mode = ClipboardMode::Clipboard) const override;
    void set_text(std::string_view text, ClipboardMode mode = ClipboardMode::Clipboard) override;

private:
    QMetaObject::Connection connection_;
    std::string local_selection_;
};

}  // namespace host
