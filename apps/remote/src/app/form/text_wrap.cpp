/*
 * Greedy word wrap: each word joins the current line while the measured line fits the width.
 * Otherwise the line is closed and the word starts the next one.
 */
#include "app/form/text_wrap.h"

namespace remote {

std::vector<std::string> wrap_text(const host::TextRenderer& text, std::string_view sentence, double size, double width,
                                   int weight) {
    std::vector<std::string> lines;
    std::string line;
    std::size_t start = 0;
    // `<=` lets the last word, with no space after it, be read: find gives npos and end becomes
    // the size.
    while (start <= sentence.size()) {
        std::size_t end = sentence.find(' ', start);
        if (end == std::string_view::npos) end = sentence.size();
        std::string_view word = sentence.substr(start, end - start);
        // Leading, trailing or doubled spaces give empty words, which are skipped.
        if (!word.empty()) {
            std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
            // An empty line always takes the word, so an over-wide word stands alone.
            if (!line.empty() && text.measure(candidate, size, weight).width > width) {
                lines.push_back(std::move(line));
                line = std::string(word);
            } else {
                line = std::move(candidate);
            }
        }
        start = end + 1;
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

}  // namespace remote
