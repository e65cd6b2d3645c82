#pragma once
// What the parser reports, and the interface that receives it.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace vtparse {

// A value position that held no digits, as in the first parameter of "ESC [ ; 5 H".
inline constexpr std::uint32_t kMissing = 0xFFFFFFFFu;

// One parameter: its value followed by its colon-separated sub-parameters.
struct Param {
    std::span<const std::uint32_t> values;

    std::uint32_t value_or(std::uint32_t fallback) const {
        return values.empty() || values[0] == kMissing ? fallback : values[0];
    }
};

// The parameters of a CSI or DCS sequence. Empty when the sequence had no parameter bytes at
// all; "ESC [ ; m" has two parameters, both missing.
class Params {
public:
    Params() = default;
    Params(std::span<const std::uint32_t> values, std::span<const std::uint16_t> starts)
        : values_(values), starts_(starts) {}

    std::size_t size() const { return starts_.size(); }
    bool empty() const { return starts_.empty(); }

    Param operator[](std::size_t i) const {
        std::size_t begin = starts_[i];
        std::size_t end = i + 1 < starts_.size() ? starts_[i + 1] : values_.size();
        return Param{values_.subspan(begin, end - begin)};
    }

    // First value of parameter i, or fallback when the parameter or its value is missing.
    std::uint32_t value_or(std::size_t i, std::uint32_t fallback) const {
        return i < size() ? (*this)[i].value_or(fallback) : fallback;
    }

private:
    std::span<const std::uint32_t> values_;
    std::span<const std::uint16_t> starts_;
};

// A CSI, ESC or DCS sequence. Intermediates include private markers ('?', '>', '<', '=').
// overflow says that parameters, sub-parameters or intermediates were dropped.
struct Sequence {
    Params params;
    std::string_view intermediates;
    bool overflow = false;
    char final = 0;
};

// Receives the parser's actions. Every callback but print and execute defaults to nothing.
class Handler {
public:
    virtual ~Handler() = default;

    // One character of text, including U+FFFD for malformed UTF-8.
    virtual void print(char32_t ch) = 0;
    // A run of printable ASCII (0x20..0x7E); the same as print() for each byte, only faster.
    virtual void print_ascii(std::string_view run) {
        for (char c : run) print(static_cast<char32_t>(c));
    }
    // A C0 control byte, DEL excluded, or a C1 control's value.
    virtual void execute(std::uint8_t control) = 0;
    virtual void csi_dispatch(const Sequence&) {}
    virtual void esc_dispatch(const Sequence&) {}
    // An OSC string's payload between the introducer and the terminator; truncated says that the
    // end of a long payload was dropped.
    virtual void osc_dispatch(std::string_view, bool /*truncated*/) {}
    virtual void dcs_hook(const Sequence&) {}
    virtual void dcs_put(std::uint8_t) {}
    virtual void dcs_unhook() {}
};

}  // namespace vtparse
