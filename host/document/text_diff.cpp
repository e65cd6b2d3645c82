/*
 * Computes the common prefix and suffix of the current and wanted text in code points, then issues
 * one splice_text over the differing middle, or none when the texts are equal.
 */
#include "host/document/text_diff.h"

#include "platform/base/utf8.h"

namespace host {

base::Status splice_text_diffed(Document& document, ObjId text, std::string_view new_text) {
    const auto current_utf8 = document.text(text);
    if (!current_utf8) return base::fail("The document object is not a text.");
    const auto wanted = base::decode_utf8(new_text);
    if (!wanted) return base::fail("Text inserted into a document must be UTF-8.");
    const auto current = base::decode_utf8(*current_utf8);
    if (!current) return base::fail("The document text is not UTF-8.");

    std::size_t prefix = 0;
    while (prefix < current->size() && prefix < wanted->size() && (*current)[prefix] == (*wanted)[prefix]) {
        ++prefix;
    }
    std::size_t suffix = 0;
    // The suffix is bounded by what the prefix left, so the two never overlap: "abc" to "abXc"
    // gives prefix 2, suffix 1, and a splice at 2 removing 0 and inserting "X".
    while (suffix < current->size() - prefix && suffix < wanted->size() - prefix &&
           (*current)[current->size() - 1 - suffix] == (*wanted)[wanted->size() - 1 - suffix]) {
        ++suffix;
    }
    const std::size_t removed = current->size() - prefix - suffix;
    const std::size_t added = wanted->size() - prefix - suffix;
    if (removed == 0 && added == 0) return {};

    std::string insert;
    for (std::size_t k = prefix; k < prefix + added; ++k) base::append_utf8(insert, (*wanted)[k]);
    return document.splice_text(text, prefix, removed, insert);
}

}  // namespace host
