#pragma once
// Small helpers for writing JSON text by hand where a DOM would be overkill.
#include <string>
#include <string_view>

namespace host {

// A JSON string literal, quotes included; control characters and invalid UTF-8 escaped safely.
std::string json_quote(std::string_view text);

}  // namespace host
