/*
 * Checks humanize_identifier against a table: words break at case changes, underscores and
 * hyphens; acronyms and digits are kept; the first letter is capitalised; empty or separator-only
 * input gives empty text.
 */
#include <gtest/gtest.h>

#include "host/actions/humanize.h"

namespace host {
namespace {

TEST(HumanizeIdentifier, TurnsIdentifiersIntoLabels) {
    struct Case {
        const char* identifier;
        const char* label;
    };
    // A run of capitals stays one word until the capital that starts the next word, as in
    // HTTPServer. The two-byte letter in the last case passes through unchanged.
    const Case cases[] = {
        {"UpsertConnection", "Upsert connection"},
        {"SetFavorite", "Set favorite"},
        {"RenameConnection", "Rename connection"},
        {"TrustSshHostKey", "Trust ssh host key"},
        {"set_favorite", "Set favorite"},
        {"send-text", "Send text"},
        {"__leading__and__trailing__", "Leading and trailing"},
        {"HTTPServer", "HTTP server"},
        {"parseURL", "Parse URL"},
        {"Ipv4Address", "Ipv4 address"},
        {"frame_2x_scale", "Frame 2x scale"},
        {"404", "404"},
        {"x", "X"},
        {"A", "A"},
        {"", ""},
        {"___", ""},
        {"caf\xc3\xa9Menu", "Caf\xc3\xa9 menu"},
    };
    for (const auto& c : cases) EXPECT_EQ(humanize_identifier(c.identifier), c.label) << c.identifier;
}

}  // namespace
}  // namespace host
