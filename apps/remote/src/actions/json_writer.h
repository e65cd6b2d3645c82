#pragma once
// A compact JSON writer for the action vocabulary: no blanks, members in the order written,
// strings escaped the way the standard externally tagged writer does it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace remote::json {

// Callers write keys only inside objects and exactly one value after each key.
class Writer {
public:
    void begin_object();
    void end_object();
    void key(std::string_view name);
    void string(std::string_view text);
    void number(std::uint64_t value);
    void boolean(bool value);

    std::string take() { return std::move(out_); }

private:
    std::string out_;
    std::vector<bool> first_in_object_;
};

// Appends text as a JSON string. Ill-formed UTF-8 becomes U+FFFD so the output is always valid
// JSON and writing can never fail.
void append_quoted(std::string& out, std::string_view text);

}  // namespace remote::json
