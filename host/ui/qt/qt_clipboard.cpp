#include "host/ui/qt/qt_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace host {

std::string QtClipboard::text() const {
    return QGuiApplication::clipboard()->text().toStdString();
}

void QtClipboard::set_text(std::string_view text) {
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace host
