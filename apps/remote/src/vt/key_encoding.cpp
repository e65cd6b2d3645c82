#include "vt/key_encoding.h"

#include <array>
#include <string_view>

namespace remote {

namespace {

struct NamedKeyBytes {
    std::string_view name;
    std::string_view bytes;
};

constexpr std::array<NamedKeyBytes, 12> kNamedKeys{{
    {"Enter", "\r"},
    {"Tab", "\t"},
    {"Space", " "},
    {"ArrowUp", "\x1b[A"},
    {"ArrowDown", "\x1b[B"},
    {"ArrowRight", "\x1b[C"},
    {"ArrowLeft", "\x1b[D"},
    {"Home", "\x1b[H"},
    {"End", "\x1b[F"},
    {"Backspace", "\x7f"},
    {"Delete", "\x1b[3~"},
    {"Escape", "\x1b"},
}};

// What the cursor keys send in application cursor mode.
constexpr std::array<NamedKeyBytes, 6> kCursorKeys{{
    {"ArrowUp", "\x1bOA"},
    {"ArrowDown", "\x1bOB"},
    {"ArrowRight", "\x1bOC"},
    {"ArrowLeft", "\x1bOD"},
    {"Home", "\x1bOH"},
    {"End", "\x1bOF"},
}};

std::optional<std::string> bytes_or_nothing(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    return std::string(bytes);
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::optional<std::string> encode_key(const TerminalKey& event, bool application_cursor) {
    if (event.kind == TerminalKey::Kind::Named) {
        if (application_cursor) {
            for (const auto& entry : kCursorKeys)
                if (entry.name == event.key) return std::string(entry.bytes);
        }
        for (const auto& entry : kNamedKeys) {
            if (entry.name == event.key) return std::string(entry.bytes);
        }
        return bytes_or_nothing(event.text);
    }

    const std::string& character = event.key;
    if (event.ctrl) {
        if (character.empty()) return std::nullopt;
        char first = character.front();
        if (is_ascii_letter(first)) {
            char upper = first >= 'a' ? static_cast<char>(first - 'a' + 'A') : first;
            return std::string(1, static_cast<char>(upper - 0x40));
        }
    }
    return bytes_or_nothing(event.text.empty() ? std::string_view(character) : std::string_view(event.text));
}

}  // namespace remote
