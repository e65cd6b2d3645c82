// Arbitrary bytes in arbitrary chunks: the parser stays within its limits, and the chunking
// never changes what it reports.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/tests/vtparse/trace_recorder.h"
#include "platform/vtparse/parser.h"

namespace {

// Aborting is how the fuzzer is made to report a broken property.
void require(bool holds) {
    if (!holds) std::abort();
}

// Records like TraceRecorder and checks every sequence against the parser's limits.
class CheckingRecorder : public vtparse::testing::TraceRecorder {
public:
    explicit CheckingRecorder(const vtparse::Limits& limits) : limits_(limits) {}

    // Each sequence is checked against the limits before it is recorded, so the trace only ever
    // holds sequences that passed.
    void csi_dispatch(const vtparse::Sequence& seq) override {
        check(seq);
        TraceRecorder::csi_dispatch(seq);
    }
    void esc_dispatch(const vtparse::Sequence& seq) override {
        check(seq);
        // An escape sequence carries intermediates and a final byte but no parameters.
        require(seq.params.empty());
        TraceRecorder::esc_dispatch(seq);
    }
    void dcs_hook(const vtparse::Sequence& seq) override {
        check(seq);
        TraceRecorder::dcs_hook(seq);
    }
    // The data must fit within max_osc_bytes. The truncated flag goes into the trace, so chunking
    // must not change where a string is cut.
    void osc_dispatch(std::string_view data, bool truncated) override {
        require(data.size() <= limits_.max_osc_bytes);
        TraceRecorder::osc_dispatch(data, truncated);
    }
    void print(char32_t ch) override {
        // Printed characters must be Unicode scalar values outside the surrogates and the C1
        // controls, and the next check also rules out C0 controls and DEL.
        require(ch <= 0x10FFFF && (ch < 0xD800 || ch > 0xDFFF) && (ch < 0x80 || ch > 0x9F));
        require(ch >= 0x20 && ch != 0x7F);
        TraceRecorder::print(ch);
    }

private:
    // Every parameter holds at least one value, counting its sub-values. Each value is either
    // kMissing or within max_value, and the total across all parameters stays within max_values,
    // which is tighter than max_params times the values of one.
    void check(const vtparse::Sequence& seq) const {
        require(seq.params.size() <= limits_.max_params);
        require(seq.intermediates.size() <= limits_.max_intermediates);
        std::size_t values = 0;
        for (std::size_t i = 0; i < seq.params.size(); ++i) {
            vtparse::Param p = seq.params[i];
            require(!p.values.empty());
            values += p.values.size();
            for (std::uint32_t v : p.values) require(v == vtparse::kMissing || v <= limits_.max_value);
        }
        require(values <= limits_.max_values);
    }

    vtparse::Limits limits_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input leaves no byte for the seed.
    if (size == 0) return 0;
    // The first byte seeds the chunk lengths; the rest is the stream.
    std::uint32_t seed = data[0];
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    // Small limits make the fuzzer reach every cap often, including truncation of long OSC
    // strings.
    vtparse::Limits limits;
    limits.max_params = 4;
    limits.max_values = 6;
    limits.max_intermediates = 2;
    limits.max_osc_bytes = 16;
    limits.max_value = 1000;

    vtparse::Parser whole_parser(limits);
    CheckingRecorder whole(limits);
    whole_parser.feed(bytes, whole);

    vtparse::Parser chunked_parser(limits);
    CheckingRecorder chunked(limits);
    while (!bytes.empty()) {
        // Linear congruential step giving chunk lengths from 1 to 17. For example, seed 0 becomes
        // 12345, and 12345 >> 16 is 0, so the first chunk is 1 byte.
        seed = seed * 1103515245u + 12345u;
        std::size_t length = 1 + (seed >> 16) % 17;
        // The last chunk is clipped to what remains.
        length = length < bytes.size() ? length : bytes.size();
        chunked_parser.feed(bytes.substr(0, length), chunked);
        bytes.remove_prefix(length);
    }
    // Both the recorded traces and the parser's final state must match, so a sequence left open at
    // the end must be in the same place either way.
    require(whole.finish() == chunked.finish());
    require(whole_parser.state() == chunked_parser.state());
    return 0;
}
