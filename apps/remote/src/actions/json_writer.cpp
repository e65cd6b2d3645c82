/*
 * Builds compact JSON text in one string and keeps a flag for each open object, so that commas
 * fall only between members. append_quoted serves both keys and string values.
 */
#include "actions/json_writer.h"

#include "platform/base/utf8.h"

namespace remote::json {

void Writer::begin_object() {
    out_.push_back('{');
    // One flag for each open object; end_object pops it, so begin and end calls must pair.
    first_in_object_.push_back(true);
}

void Writer::end_object() {
    out_.push_back('}');
    first_in_object_.pop_back();
}

void Writer::key(std::string_view name) {
    // A comma goes before every key except the first in the current object: {"a":1,"b":2}.
    if (!first_in_object_.back()) out_.push_back(',');
    first_in_object_.back() = false;
    append_quoted(out_, name);
    out_.push_back(':');
}

void Writer::string(std::string_view text) {
    append_quoted(out_, text);
}

void Writer::number(std::uint64_t value) {
    out_ += std::to_string(value);
}

void Writer::boolean(bool value) {
    out_ += value ? "true" : "false";
}

void append_quoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    // The repaired copy is made only for ill-formed input; otherwise valid stays empty and source
    // views the original text.
    const std::string valid = base::valid_utf8(text) ? std::string() : base::to_valid_utf8(text);
    const std::string_view source = valid.empty() ? text : std::string_view(valid);
    out.push_back('"');
    for (char c : source) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[(c >> 4) & 0x0f]);
                    out.push_back(hex[c & 0x0f]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

}  // namespace remote::json
