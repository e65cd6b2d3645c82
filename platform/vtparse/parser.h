#pragma once
// A DEC ANSI escape-sequence parser for UTF-8 byte streams.
//
// The parser turns bytes into actions (printable characters, control bytes, CSI, ESC, OSC and
// DCS sequences) and reports them to a Handler. It keeps every partial sequence and every
// partial UTF-8 character between feed() calls, so chunk boundaries carry no meaning.
//
// Decisions beyond the classic state diagram:
// - Text is UTF-8. Malformed input (stray continuation bytes, overlong forms, surrogates,
//   values above U+10FFFF, a sequence cut short by another byte) is printed as U+FFFD, and the
//   interrupting byte is then parsed on its own.
// - C1 controls are recognised only as decoded code points U+0080..U+009F in the ground state and
//   go to execute() with their value; they never introduce sequences (raw 0x80..0x9F bytes are
//   UTF-8 continuation bytes). Inside ESC and CSI sequences, bytes 0x80..0xFF are dropped;
//   inside OSC, DCS, SOS, PM and APC strings they are string data.
// - CAN and SUB cancel any sequence and are executed; ESC starts a new sequence from anywhere.
//   OSC strings end with BEL or ST (ESC \); DCS, SOS, PM and APC strings with ST.
// - Limits are fixed at construction (Limits below). Excess parameters, sub-parameters and
//   intermediates are dropped and flagged; numeric values saturate at max_value; OSC data past
//   max_osc_bytes is dropped and flagged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vtparse/handler.h"

namespace vtparse {

struct Limits {
    std::size_t max_params = 32;        // parameters per CSI or DCS sequence
    std::size_t max_values = 64;        // values per sequence, sub-parameters included
    std::size_t max_intermediates = 4;  // intermediate and private-marker bytes
    std::size_t max_osc_bytes = 4096;   // OSC payload kept for dispatch
    std::uint32_t max_value = 65535;    // numeric values saturate here
};

class Parser {
public:
    explicit Parser(Limits limits = {});

    // Consumes one chunk of any length, reporting actions to handler as they complete.
    void feed(std::string_view bytes, Handler& handler);

    const Limits& limits() const { return limits_; }

    enum class State : std::uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiEntry,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        DcsEntry,
        DcsParam,
        DcsIntermediate,
        DcsPassthrough,
        DcsIgnore,
        OscString,
        SosPmApcString,
    };
    State state() const { return state_; }

private:
    std::size_t ground_run(const unsigned char* p, const unsigned char* end, Handler& handler);
    const unsigned char* csi_digits(const unsigned char* p, const unsigned char* end);
    void ground_byte(unsigned char byte, Handler& handler);
    void utf8_byte(unsigned char byte, Handler& handler);
    void sequence_byte(unsigned char byte, Handler& handler);
    void anywhere(unsigned char byte, Handler& handler);

    void enter(State next);
    void clear_sequence();
    void collect(unsigned char byte);
    void param_byte(unsigned char byte);
    void start_value(bool new_param);
    Sequence sequence(unsigned char final) const;
    void dispatch_osc(Handler& handler);

    Limits limits_;
    State state_ = State::Ground;

    // Partial UTF-8 character of the ground state.
    std::uint32_t utf8_code_ = 0;
    std::uint8_t utf8_needed_ = 0;
    std::uint8_t utf8_lower_ = 0x80;  // allowed range of the next continuation byte
    std::uint8_t utf8_upper_ = 0xBF;

    // Sequence being collected. Values of all parameters sit in values_; param_starts_[i] is
    // where parameter i begins. A value is kMissing until a digit arrives.
    std::vector<std::uint32_t> values_;
    std::vector<std::uint16_t> param_starts_;
    std::string intermediates_;
    bool overflow_ = false;
    bool has_params_ = false;
    bool param_dropped_ = false;  // the current parameter did not fit and is being skipped
    bool value_dropped_ = false;  // the current value did not fit and is being skipped

    std::string osc_;
    bool osc_truncated_ = false;
};

}  // namespace vtparse
