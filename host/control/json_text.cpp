#include "host/control/json_text.h"

#include <cstdio>

#include "platform/base/utf8.h"

namespace host {

std::string json_quote(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '"': out += "\\\""; continue;
            case '\\': out += "\\\\"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (c < 0x20 || c == 0x7f) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        // A well-formed sequence is copied; each maximal ill-formed part becomes U+FFFD.
        const base::Utf8Step step = base::decode_utf8_at(text, i);
        if (step.code_point) {
            out.append(text.substr(i, step.length));
        } else {
            out += "\\ufffd";
        }
        // step.length spans the whole sequence or ill-formed part, and the loop's own ++i adds the
        // last 1, so i lands on the first byte after it.
        i += step.length - 1;
    }
    out += '"';
    return out;
}

}  // namespace host
