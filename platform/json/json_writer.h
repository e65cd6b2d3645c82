#pragma once
// The one way the program writes JSON: a compact writer whose strings are always valid UTF-8,
// whatever bytes the caller hands it.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <string_view>

namespace json {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// A writer with its own buffer.
class Output {
public:
    Writer& writer() { return writer_; }
    std::string text() const { return std::string(buffer_.GetString(), buffer_.GetSize()); }

private:
    rapidjson::StringBuffer buffer_;
    Writer writer_{buffer_};
};

// Ill-formed UTF-8 becomes U+FFFD, so the output stays valid JSON.
void write_text(Writer& writer, std::string_view text);
void write_member(Writer& writer, std::string_view key, std::string_view text);
// A value that is already JSON text, written as it stands.
void write_raw(Writer& writer, std::string_view json, rapidjson::Type type = rapidjson::kObjectType);

// A JSON string literal, quotes included, for sentences that quote a value.
std::string quoted(std::string_view text);

}  // namespace json
