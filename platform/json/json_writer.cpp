/*
 * Writes text into rapidjson as JSON strings, passing well-formed UTF-8 through unchanged and
 * otherwise writing a repaired copy from base::to_valid_utf8.
 */
#include "platform/json/json_writer.h"

#include "platform/base/utf8.h"

namespace json {

void write_text(Writer& writer, std::string_view text) {
    // The common case writes straight from the caller's bytes, with no copy.
    if (base::valid_utf8(text)) {
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        return;
    }
    const std::string valid = base::to_valid_utf8(text);
    writer.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}

void write_member(Writer& writer, std::string_view key, std::string_view text) {
    writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    write_text(writer, text);
}

void write_raw(Writer& writer, std::string_view json, rapidjson::Type type) {
    writer.RawValue(json.data(), json.size(), type);
}

std::string quoted(std::string_view text) {
    // A fresh Output, so the result is exactly one complete string literal.
    Output out;
    write_text(out.writer(), text);
    return out.text();
}

}  // namespace json
