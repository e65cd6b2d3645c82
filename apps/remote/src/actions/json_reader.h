#pragma once
// Reads one JSON text into a RapidJSON document within fixed bounds, and words type errors the
// way the standard externally tagged reader does.
#include <cstddef>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "core/result.h"

namespace remote::json {

// Deeper nesting is refused before anything is allocated for it; legitimate values nest at
// most four levels, but unknown members may carry nested values that are skipped.
inline constexpr std::size_t kMaxDepth = 128;
// Values of any kind in one text; bounds the document's memory independent of its shape.
inline constexpr std::size_t kMaxValues = 1 << 16;

// The whole text must be exactly one JSON value (trailing white space allowed), every string
// well-formed UTF-8.
Status parse(std::string_view text, rapidjson::Document& document);

// "integer `5`", "string \"x\"", "map", ...: the value as named in type errors.
std::string describe(const rapidjson::Value& value);

// The text for an error message: at most a short prefix, cut on a character boundary.
std::string shortened(std::string_view text);

std::string_view text_of(const rapidjson::Value& string_value);

}  // namespace remote::json
