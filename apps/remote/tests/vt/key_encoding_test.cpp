#include "vt/key_encoding.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace remote {
namespace {

TerminalKey named(std::string name, std::string text = "") {
    TerminalKey event;
    event.kind = TerminalKey::Kind::Named;
    event.key = std::move(name);
    event.text = std::move(text);
    return event;
}

TerminalKey character(std::string key, std::string text, bool control = false, bool shift = false) {
    TerminalKey event;
    event.kind = TerminalKey::Kind::Character;
    event.key = std::move(key);
    event.text = std::move(text);
    event.ctrl = control;
    event.shift = shift;
    return event;
}

TerminalKey with_alt(TerminalKey event) {
    event.alt = true;
    return event;
}

TEST(EncodeKey, Table) {
    struct Case {
        const char* name;
        TerminalKey event;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"Enter", named("Enter", "\r"), "\r"},
        {"Enter without text", named("Enter"), "\r"},
        {"Tab", named("Tab", "\t"), "\t"},
        {"Space", named("Space", " "), " "},
        {"ArrowUp", named("ArrowUp"), "\x1b[A"},
        {"ArrowDown", named("ArrowDown"), "\x1b[B"},
        {"ArrowRight", named("ArrowRight"), "\x1b[C"},
        {"ArrowLeft", named("ArrowLeft"), "\x1b[D"},
        {"Home", named("Home"), "\x1b[H"},
        {"End", named("End"), "\x1b[F"},
        {"Backspace", named("Backspace", "\b"), "\x7f"},
        {"Delete", named("Delete", "\x7f"), "\x1b[3~"},
        {"Escape", named("Escape", "\x1b"), "\x1b"},
        {"Alt+ArrowUp is not modified", with_alt(named("ArrowUp")), "\x1b[A"},
        {"F1 without text", named("F1"), std::nullopt},
        {"PageUp without text", named("PageUp"), std::nullopt},
        {"Shift alone", named("Shift"), std::nullopt},
        {"other named key with text", named("Unidentified", "\xc3\xa9"), "\xc3\xa9"},
        {"letter", character("a", "a"), "a"},
        {"shifted letter", character("A", "A", false, true), "A"},
        {"non-ASCII text", character("\xc3\xa9", "\xc3\xa9"), "\xc3\xa9"},
        {"event text wins over key text", character("a", "\xc3\xa0"), "\xc3\xa0"},
        {"key text when the event has none", character("z", ""), "z"},
        {"Alt is not encoded", with_alt(character("x", "x")), "x"},
        {"Ctrl+C", character("c", "\x03", true), "\x03"},
        {"Ctrl+Shift+A", character("A", "\x01", true, true), "\x01"},
        {"Ctrl+Z", character("z", "", true), "\x1a"},
        {"Ctrl+1 sends its text", character("1", "1", true), "1"},
        {"Ctrl+non-letter without text", character("[", "", true), "["},
        {"Ctrl with empty key text", character("", "x", true), std::nullopt},
        {"empty key without text", character("", ""), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_key(c.event), c.bytes) << c.name;
    }
}

TEST(EncodeKey, ApplicationCursorKeysUseSs3) {
    struct Case {
        const char* key;
        const char* normal;
        const char* application;
    };
    const Case cases[] = {
        {"ArrowUp", "\x1b[A", "\x1bOA"},
        {"ArrowDown", "\x1b[B", "\x1bOB"},
        {"ArrowRight", "\x1b[C", "\x1bOC"},
        {"ArrowLeft", "\x1b[D", "\x1bOD"},
        {"Home", "\x1b[H", "\x1bOH"},
        {"End", "\x1b[F", "\x1bOF"},
        {"Enter", "\r", "\r"},
        {"Delete", "\x1b[3~", "\x1b[3~"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_key(named(c.key), false), c.normal) << c.key;
        EXPECT_EQ(encode_key(named(c.key), true), c.application) << c.key;
    }
    EXPECT_EQ(encode_key(character("a", "a"), true), "a");
}

}  // namespace
}  // namespace remote
