#include "host/actions/humanize.h"

#include <vector>

namespace host {
namespace {

bool is_upper(char c) {
    return c >= 'A' && c <= 'Z';
}
bool is_lower(char c) {
    return c >= 'a' && c <= 'z';
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_separator(char c) {
    return c == '_' || c == '-' || c == ' ';
}
char to_lower(char c) {
    return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
}
char to_upper(char c) {
    return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c;
}

// A new word starts at an upper-case letter that follows a lower-case letter, a digit or a
// byte outside ASCII ("setFavorite", "Ipv4Address"), and at the last capital of a run of capitals that is
// followed by a lower-case letter ("HTTPServer" splits before "Server").
bool starts_word(std::string_view text, std::size_t i) {
    if (i == 0 || !is_upper(text[i])) return false;
    char before = text[i - 1];
    if (is_lower(before) || is_digit(before) || static_cast<unsigned char>(before) >= 0x80) {
        return true;
    }
    return is_upper(before) && i + 1 < text.size() && is_lower(text[i + 1]);
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    auto flush = [&](std::size_t end) {
        if (end > start) words.push_back(text.substr(start, end - start));
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_separator(text[i])) {
            flush(i);
            start = i + 1;
        } else if (starts_word(text, i)) {
            flush(i);
            start = i;
        }
    }
    flush(text.size());
    return words;
}

bool is_acronym(std::string_view word) {
    bool any_upper = false;
    for (char c : word) {
        if (is_lower(c)) return false;
        any_upper = any_upper || is_upper(c);
    }
    return any_upper && word.size() > 1;
}

}  // namespace

std::string humanize_identifier(std::string_view identifier) {
    std::string label;
    for (std::string_view word : split_words(identifier)) {
        if (!label.empty()) label.push_back(' ');
        bool keep = is_acronym(word);
        for (char c : word) label.push_back(keep ? c : to_lower(c));
    }
    if (!label.empty()) label[0] = to_upper(label[0]);
    return label;
}

}  // namespace host
