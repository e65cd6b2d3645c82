/*
 * Bridges the application's desktop clipboard to the host's Clipboard interface, converting text
 * between UTF-8 and QString both ways. Qt's change signal is forwarded as changed() for the
 * clipboard and the primary selection, and other Qt modes are ignored.
 */
#include "host/ui/qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace host {

QtClipboard::QtClipboard() {
    // The lambda captures this, so the destructor has to break the connection before the object
    // goes away.
    connection_ = QObject::connect(QGuiApplication::clipboard(), &QClipboard::changed, [this](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard) changed(ClipboardMode::Clipboard);
        if (mode == QClipboard::Selection) changed(ClipboardMode::Selection);
    });
}

QtClipboard::~QtClipboard() {
    QObject::disconnect(connection_);
}

std::string QtClipboard::text(ClipboardMode mode) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // When the desktop has no primary selection, the in-memory copy answers instead.
    if (mode == ClipboardMode::Selection && !clipboard->supportsSelection()) return local_selection_;
    return clipboard->text(mode == ClipboardMode::Selection ? QClipboard::Selection : QClipboard::Clipboard)
        .toStdString();
}

void QtClipboard::set_text(std::string_view text, ClipboardMode mode) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (mode == ClipboardMode::Selection && !clipboard->supportsSelection()) {
        local_selection_ = text;
        // No Qt signal fires for the in-memory copy, so listeners are told here directly.
        changed(mode);
        return;
    }
    clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                       mode == ClipboardMode::Selection ? QClipboard::Selection : QClipboard::Clipboard);
}

}  // namespace host
