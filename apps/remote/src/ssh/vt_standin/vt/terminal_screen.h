#pragma once
// STAND-IN, to be deleted when the terminal module is on main: the two members of the real
// remote::TerminalScreen that the SSH session uses, so this module builds on its own.
#include <cstdint>
#include <string_view>

namespace remote {

class TerminalScreen {
public:
    TerminalScreen(std::uint16_t columns, std::uint16_t rows) : columns_(columns), rows_(rows) {}
    void feed(std::string_view bytes) { fed_ += bytes.size(); }

private:
    std::uint16_t columns_;
    std::uint16_t rows_;
    std::size_t fed_ = 0;
};

}  // namespace remote
