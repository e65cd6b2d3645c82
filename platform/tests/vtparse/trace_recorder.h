#pragma once
// A handler that writes every action as one line of text, so tests and the fuzzer can compare
// what two parses reported. Adjacent printed characters share one "print" line.
#include <cstdint>
#include <string>

#include "platform/vtparse/handler.h"

namespace vtparse::testing {

class TraceRecorder : public Handler {
public:
    std::string trace;

    void print(char32_t ch) override {
        if (!in_print_) {
            trace += "print ";
            in_print_ = true;
        }
        if (ch < 0x80) {
            trace += static_cast<char>(ch);
        } else {
            trace += "<U+" + hex(ch) + ">";
        }
    }
    void execute(std::uint8_t control) override { line("execute " + hex(control)); }
    void csi_dispatch(const Sequence& seq) override { line("csi " + describe(seq)); }
    void esc_dispatch(const Sequence& seq) override { line("esc " + describe(seq)); }
    void osc_dispatch(std::string_view data, bool truncated) override {
        line("osc " + std::string(data) + (truncated ? " truncated" : ""));
    }
    void dcs_hook(const Sequence& seq) override { line("dcs_hook " + describe(seq)); }
    void dcs_put(std::uint8_t byte) override {
        if (!in_put_) {
            end_print();
            trace += "dcs_put ";
            in_put_ = true;
        }
        trace += static_cast<char>(byte);
    }
    void dcs_unhook() override { line("dcs_unhook"); }

    // Closes an open print or put line; call before reading trace.
    const std::string& finish() {
        end_print();
        return trace;
    }

private:
    static std::string hex(std::uint32_t value) {
        static const char digits[] = "0123456789ABCDEF";
        std::string out;
        do {
            out.insert(out.begin(), digits[value & 0xF]);
            value >>= 4;
        } while (value != 0);
        if (out.size() < 2) out.insert(out.begin(), '0');
        return out;
    }

    // "params intermediates final", e.g. "1:2;;3 ? m", with a trailing "overflow" if flagged.
    static std::string describe(const Sequence& seq) {
        std::string out;
        for (std::size_t i = 0; i < seq.params.size(); ++i) {
            if (i > 0) out += ';';
            Param p = seq.params[i];
            for (std::size_t j = 0; j < p.values.size(); ++j) {
                if (j > 0) out += ':';
                if (p.values[j] != kMissing) out += std::to_string(p.values[j]);
            }
        }
        out += ' ';
        out += seq.intermediates;
        out += ' ';
        out += seq.final;
        if (seq.overflow) out += " overflow";
        return out;
    }

    void end_print() {
        if (in_print_ || in_put_) trace += '\n';
        in_print_ = in_put_ = false;
    }
    void line(const std::string& text) {
        end_print();
        trace += text;
        trace += '\n';
    }

    bool in_print_ = false;
    bool in_put_ = false;
};

}  // namespace vtparse::testing
