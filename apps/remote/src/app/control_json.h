#pragma once
// What the control socket's replies are written with: texts always go out as valid UTF-8.
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <string_view>

#include "platform/base/utf8.h"

namespace remote {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

inline void write_text(JsonWriter& w, std::string_view value) {
    const std::string valid = base::to_valid_utf8(value);
    w.String(valid.data(), static_cast<rapidjson::SizeType>(valid.size()));
}

}  // namespace remote
