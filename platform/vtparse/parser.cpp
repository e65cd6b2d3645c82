/*
 * Turns a byte stream into terminal actions for a Handler: text, C0 and C1 controls, and ESC, CSI,
 * DCS and OSC sequences, while SOS, PM and APC strings are skipped. All partial state, including a
 * half-decoded UTF-8 character, collected parameters and the OSC buffer, lives in the Parser, so
 * feed accepts any chunking. feed takes printable ASCII runs and CSI digit runs in bulk and hands
 * every other byte to ground_byte or sequence_byte. enter resets the sequence buffers when a
 * sequence begins, and each Sequence given to a handler points into them.
 */
#include "platform/vtparse/parser.h"

#include <algorithm>
#include <cstring>

namespace vtparse {

namespace {

constexpr char32_t kReplacement = 0xFFFD;
constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1A;
constexpr unsigned char kBel = 0x07;

// Covers ESC, CAN and SUB too; callers test for those first.
bool is_c0(unsigned char b) {
    return b < 0x20;
}
bool is_intermediate(unsigned char b) {
    return b >= 0x20 && b <= 0x2F;
}
bool is_param(unsigned char b) {
    return b >= 0x30 && b <= 0x3B;
}
bool is_private_marker(unsigned char b) {
    return b >= 0x3C && b <= 0x3F;
}
bool is_final(unsigned char b) {
    return b >= 0x40 && b <= 0x7E;
}

// True when any of the eight bytes is outside 0x20..0x7E. May also be true for bytes that follow
// such a byte (borrows and carries), which is harmless: the caller then checks byte by byte.
bool word_has_non_printable(std::uint64_t w) {
    // Worked case: 0x1F minus 0x20 borrows to 0xFF while its own high bit is clear, so below_space
    // flags it; 0x7F plus 1 is 0x80, and 0x90 already has the high bit, so del_or_high flags both;
    // 0x41 sets neither.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t high = 0x8080808080808080ull;
    std::uint64_t below_space = (w - ones * 0x20) & ~w;
    std::uint64_t del_or_high = (w + ones) | w;
    return ((below_space | del_or_high) & high) != 0;
}

bool printable_ascii(unsigned char b) {
    return b >= 0x20 && b < 0x7F;
}

}  // namespace

Parser::Parser(Limits limits) : limits_(limits) {
    // Kept below kMissing so a saturated value never reads as a missing one.
    limits_.max_value = std::min<std::uint32_t>(limits_.max_value, kMissing - 1);
    // param_starts_ stores offsets into values_ as uint16_t, so values_ may hold at most 0xFFFF
    // entries.
    limits_.max_values = std::min<std::size_t>(limits_.max_values, 0xFFFF);
    // Every kept parameter takes at least one value slot, so more parameters than values could
    // never be filled.
    limits_.max_params = std::min(limits_.max_params, limits_.max_values);
    // Everything a sequence can hold is reserved once, so parsing never allocates.
    values_.reserve(limits_.max_values);
    param_starts_.reserve(limits_.max_params);
    intermediates_.reserve(limits_.max_intermediates);
    osc_.reserve(limits_.max_osc_bytes);
}

void Parser::feed(std::string_view bytes, Handler& handler) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // A half-read UTF-8 character must finish in utf8_byte, so the run fast path waits until
        // it is complete.
        if (state_ == State::Ground && utf8_needed_ == 0) {
            p += ground_run(p, end, handler);
            if (p == end) break;
        } else if (state_ == State::CsiEntry || state_ == State::CsiParam) {
            p = csi_digits(p, end);
            if (p == end) break;
        }
        unsigned char byte = *p++;
        if (state_ == State::Ground) {
            ground_byte(byte, handler);
        } else {
            sequence_byte(byte, handler);
        }
    }
}

std::size_t Parser::ground_run(const unsigned char* p, const unsigned char* end, Handler& handler) {
    const unsigned char* q = p;
    // Eight bytes at a time through memcpy, which needs no alignment; a word failing the test is
    // rescanned byte by byte below.
    while (end - q >= 8) {
        std::uint64_t word;
        std::memcpy(&word, q, sizeof word);
        if (word_has_non_printable(word)) break;
        q += 8;
    }
    while (q < end && printable_ascii(*q)) ++q;
    auto count = static_cast<std::size_t>(q - p);
    // One call per contiguous run within this chunk; a run cut by a feed boundary arrives as two
    // calls.
    if (count > 0) handler.print_ascii({reinterpret_cast<const char*>(p), count});
    return count;
}

// Numeric parameters are most of a CSI sequence's bytes; take a run of digits in one go.
const unsigned char* Parser::csi_digits(const unsigned char* p, const unsigned char* end) {
    auto is_digit = [](unsigned char b) { return b >= '0' && b <= '9'; };
    if (!is_digit(*p)) return p;
    // The first digit of a sequence opens its first parameter, as param_byte does for the other
    // parameter bytes.
    if (!has_params_) {
        has_params_ = true;
        start_value(true);
    }
    state_ = State::CsiParam;
    if (value_dropped_) {
        while (p < end && is_digit(*p)) ++p;
        return p;
    }
    std::uint32_t& value = values_.back();
    // kMissing means no digits yet; otherwise a value split across two feed calls resumes from
    // what was stored.
    std::uint64_t acc = value == kMissing ? 0u : value;
    for (; p < end && is_digit(*p); ++p) {
        // Clamping at every step keeps acc at most max_value, below 2^32, so acc * 10 + 9 cannot
        // overflow; with the default 65535, "123456" stops at 65535.
        acc = std::min<std::uint64_t>(acc * 10u + (*p - '0'), limits_.max_value);
    }
    value = static_cast<std::uint32_t>(acc);
    return p;
}

void Parser::ground_byte(unsigned char byte, Handler& handler) {
    if (utf8_needed_ > 0) {
        utf8_byte(byte, handler);
        return;
    }
    if (byte < 0x80) {
        if (byte == kEsc) {
            enter(State::Escape);
        } else if (is_c0(byte)) {
            handler.execute(byte);
        } else if (byte != 0x7F) {
            handler.print(byte);
        }
        return;
    }
    // Only the second byte's range depends on the lead: E0 and F0 raise the floor, ED and F4 lower
    // the ceiling, and utf8_byte widens the range back after one byte.
    utf8_lower_ = 0x80;
    utf8_upper_ = 0xBF;
    if (byte >= 0xC2 && byte <= 0xDF) {
        utf8_needed_ = 1;
        utf8_code_ = byte & 0x1Fu;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        utf8_needed_ = 2;
        utf8_code_ = byte & 0x0Fu;
        if (byte == 0xE0) utf8_lower_ = 0xA0;  // overlong
        if (byte == 0xED) utf8_upper_ = 0x9F;  // surrogates
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        utf8_needed_ = 3;
        utf8_code_ = byte & 0x07u;
        if (byte == 0xF0) utf8_lower_ = 0x90;  // overlong
        if (byte == 0xF4) utf8_upper_ = 0x8F;  // above U+10FFFF
    } else {
        handler.print(kReplacement);
    }
}

void Parser::utf8_byte(unsigned char byte, Handler& handler) {
    // Example: E4 then 'a' fails the 80..BF check, giving U+FFFD and then 'a'; an ESC in that spot
    // starts a sequence the same way.
    if (byte < utf8_lower_ || byte > utf8_upper_) {
        // The character was cut short: replace what came so far, then parse this byte afresh.
        utf8_needed_ = 0;
        handler.print(kReplacement);
        ground_byte(byte, handler);
        return;
    }
    // Six bits per byte: E4 B8 AD gives 0x4, then 0x138, then 0x4E2D.
    utf8_code_ = (utf8_code_ << 6) | (byte & 0x3Fu);
    utf8_lower_ = 0x80;
    utf8_upper_ = 0xBF;
    if (--utf8_needed_ > 0) return;
    // C2 80 to C2 9F decode to C1 controls, which are reported through execute rather than print.
    if (utf8_code_ >= 0x80 && utf8_code_ <= 0x9F) {
        handler.execute(static_cast<std::uint8_t>(utf8_code_));
    } else {
        handler.print(static_cast<char32_t>(utf8_code_));
    }
}

// Handles ESC, CAN and SUB in every sequence state: an open DCS is unhooked, and an OSC is
// dispatched only when ESC begins its terminator, while CAN or SUB drop it and execute.
void Parser::anywhere(unsigned char byte, Handler& handler) {
    if (state_ == State::DcsPassthrough) handler.dcs_unhook();
    if (state_ == State::OscString && byte == kEsc) dispatch_osc(handler);
    if (byte == kEsc) {
        enter(State::Escape);
    } else {
        handler.execute(byte);
        state_ = State::Ground;
    }
}

void Parser::sequence_byte(unsigned char byte, Handler& handler) {
    if (byte == kEsc || byte == kCan || byte == kSub) {
        anywhere(byte, handler);
        return;
    }
    switch (state_) {
        case State::Ground: ground_byte(byte, handler); return;

        case State::Escape:
        case State::EscapeIntermediate:
            if (is_c0(byte)) {
                handler.execute(byte);
            } else if (is_intermediate(byte)) {
                collect(byte);
                state_ = State::EscapeIntermediate;
            } else if (byte >= 0x30 && byte <= 0x7E) {
                // Introducers count only directly after ESC; after an intermediate, '[' is an
                // ordinary final byte.
                if (state_ == State::Escape) {
                    switch (byte) {
                        case '[': enter(State::CsiEntry); return;
                        case ']': enter(State::OscString); return;
                        case 'P': enter(State::DcsEntry); return;
                        case 'X':
                        case '^':
                        case '_': enter(State::SosPmApcString); return;
                        default: break;
                    }
                }
                handler.esc_dispatch(sequence(byte));
                state_ = State::Ground;
            }
            return;

        case State::CsiEntry:
        case State::CsiParam:
        case State::CsiIntermediate:
            // The tests run in order: final and intermediate bytes first, then parameter bytes,
            // which after an intermediate send the sequence to CsiIgnore. Bytes from 0x7F up match
            // no branch and are dropped.
            if (is_c0(byte)) {
                handler.execute(byte);
            } else if (is_final(byte)) {
                handler.csi_dispatch(sequence(byte));
                state_ = State::Ground;
            } else if (is_intermediate(byte)) {
                collect(byte);
                state_ = State::CsiIntermediate;
            } else if (state_ == State::CsiIntermediate && byte >= 0x30 && byte <= 0x3F) {
                state_ = State::CsiIgnore;
            } else if (is_param(byte)) {
                param_byte(byte);
                state_ = State::CsiParam;
            } else if (is_private_marker(byte)) {
                if (state_ == State::CsiEntry) {
                    collect(byte);
                    state_ = State::CsiParam;
                } else {
                    state_ = State::CsiIgnore;
                }
            }
            return;

        case State::CsiIgnore:
            if (is_c0(byte)) {
                handler.execute(byte);
            } else if (is_final(byte)) {
                state_ = State::Ground;
            }
            return;

        case State::DcsEntry:
        case State::DcsParam:
        case State::DcsIntermediate:
            // Unlike in CSI, C0 bytes in a DCS header match no branch and are dropped.
            if (is_final(byte)) {
                handler.dcs_hook(sequence(byte));
                state_ = State::DcsPassthrough;
            } else if (is_intermediate(byte)) {
                collect(byte);
                state_ = State::DcsIntermediate;
            } else if (state_ == State::DcsIntermediate && byte >= 0x30 && byte <= 0x3F) {
                state_ = State::DcsIgnore;
            } else if (is_param(byte)) {
                param_byte(byte);
                state_ = State::DcsParam;
            } else if (is_private_marker(byte)) {
                if (state_ == State::DcsEntry) {
                    collect(byte);
                    state_ = State::DcsParam;
                } else {
                    state_ = State::DcsIgnore;
                }
            }
            return;

        case State::DcsPassthrough:
            // Everything but DEL is passed on, C0 and bytes above 0x7F included; ESC, CAN and SUB
            // never reach here.
            if (byte != 0x7F) handler.dcs_put(byte);
            return;

        case State::OscString:
            if (byte == kBel) {
                dispatch_osc(handler);
                state_ = State::Ground;
            } else if (!is_c0(byte)) {
                if (osc_.size() < limits_.max_osc_bytes) {
                    osc_.push_back(static_cast<char>(byte));
                } else {
                    osc_truncated_ = true;
                }
            }
            return;

        case State::DcsIgnore:
        // Bytes are discarded until ESC, CAN or SUB; BEL does not end these strings.
        case State::SosPmApcString: return;
    }
}

void Parser::enter(State next) {
    state_ = next;
    switch (next) {
        case State::Escape:
        case State::CsiEntry:
        case State::DcsEntry: clear_sequence(); break;
        case State::OscString:
            // Reset here as well, since CAN or SUB leave an abandoned OSC's bytes and flag in
            // place.
            osc_.clear();
            osc_truncated_ = false;
            break;
        default: break;
    }
}

void Parser::clear_sequence() {
    values_.clear();
    param_starts_.clear();
    intermediates_.clear();
    overflow_ = false;
    has_params_ = false;
    param_dropped_ = false;
    value_dropped_ = false;
}

void Parser::collect(unsigned char byte) {
    if (intermediates_.size() < limits_.max_intermediates) {
        intermediates_.push_back(static_cast<char>(byte));
    } else {
        overflow_ = true;
    }
}

void Parser::param_byte(unsigned char byte) {
    // A leading ';' first opens parameter one, so "ESC [ ; m" yields two missing parameters.
    if (!has_params_) {
        has_params_ = true;
        start_value(true);
    }
    if (byte == ';') {
        start_value(true);
    } else if (byte == ':') {
        start_value(false);
    } else if (!value_dropped_) {
        std::uint32_t& value = values_.back();
        std::uint64_t next = (value == kMissing ? 0u : std::uint64_t{value}) * 10u + (byte - '0');
        value = static_cast<std::uint32_t>(std::min<std::uint64_t>(next, limits_.max_value));
    }
}

void Parser::start_value(bool new_param) {
    if (new_param) {
        // A parameter is dropped once either limit is full; with max_params 2, the ';' before a
        // third parameter sets this.
        param_dropped_ = param_starts_.size() >= limits_.max_params || values_.size() >= limits_.max_values;
        if (!param_dropped_) param_starts_.push_back(static_cast<std::uint16_t>(values_.size()));
    }
    // A dropped parameter drops its sub-parameters too, even when value slots remain.
    value_dropped_ = param_dropped_ || values_.size() >= limits_.max_values;
    if (value_dropped_) {
        overflow_ = true;
    } else {
        values_.push_back(kMissing);
    }
}

// The Params and intermediates view the parser's buffers, so they hold only until the next
// sequence clears them.
Sequence Parser::sequence(unsigned char final) const {
    return Sequence{Params(values_, param_starts_), intermediates_, overflow_, static_cast<char>(final)};
}

void Parser::dispatch_osc(Handler& handler) {
    handler.osc_dispatch(osc_, osc_truncated_);
    osc_.clear();
    osc_truncated_ = false;
}

}  // namespace vtparse
