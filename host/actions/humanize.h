#pragma once
// Turns a program identifier into a label a person reads in a history list.
#include <string>
#include <string_view>

namespace host {

// Splits at underscores, hyphens, blanks and case changes ("UpsertConnection", "set_favorite",
// "HTTPServer"), then writes the words separated by one blank with only the first letter of
// the label in upper case. Words written entirely in capitals stay as they are ("HTTP").
// Digits stay with the word they follow ("Ipv4Address" gives "Ipv4 address"). Bytes outside
// ASCII are kept and never start a word. Deterministic; the empty text gives the empty text.
std::string humanize_identifier(std::string_view identifier);

}  // namespace host
