/*
 * Parses one JSON text into a RapidJSON document through a handler that bounds nesting depth and
 * value count and checks every string and key for well-formed UTF-8. After the value, anything but
 * JSON blanks is refused. When the handler stopped the parse, its own message is reported;
 * otherwise RapidJSON's message with the byte offset is used. The remaining helpers word values
 * for error messages.
 */
#include "actions/json_reader.h"

#include <charconv>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "platform/base/utf8.h"
#include "platform/json/json_writer.h"

namespace remote::json {
namespace {

using rapidjson::SizeType;

// Feeds the document while counting depth and values, and refuses ill-formed strings that
// escape sequences can still produce (a lone "\udc00").
class BoundedHandler {
public:
    // Holds a reference, so the handler must not outlive the document it feeds.
    explicit BoundedHandler(rapidjson::Document& document) : document_(document) {}

    // Every scalar counts toward kMaxValues before it reaches the document. A false return makes
    // the reader stop with kParseErrorTermination.
    bool Null() { return count() && document_.Null(); }
    bool Bool(bool b) { return count() && document_.Bool(b); }
    bool Int(int i) { return count() && document_.Int(i); }
    bool Uint(unsigned u) { return count() && document_.Uint(u); }
    bool Int64(std::int64_t i) { return count() && document_.Int64(i); }
    bool Uint64(std::uint64_t u) { return count() && document_.Uint64(u); }
    bool Double(double d) { return count() && document_.Double(d); }
    bool RawNumber(const char* s, SizeType length, bool copy) {
        return count() && document_.RawNumber(s, length, copy);
    }
    bool String(const char* s, SizeType length, bool copy) {
        return count() && well_formed(s, length) && document_.String(s, length, copy);
    }
    bool Key(const char* s, SizeType length, bool copy) {
        // Keys are checked for UTF-8 but not counted, so only scalars and containers use up
        // kMaxValues.
        return well_formed(s, length) && document_.Key(s, length, copy);
    }
    bool StartObject() { return enter() && document_.StartObject(); }
    bool EndObject(SizeType members) {
        // End events only lower the depth. The value count never falls, so kMaxValues bounds every
        // value seen, not just the open ones.
        --depth_;
        return document_.EndObject(members);
    }
    bool StartArray() { return enter() && document_.StartArray(); }
    bool EndArray(SizeType elements) {
        --depth_;
        return document_.EndArray(elements);
    }

    const std::string& error() const { return error_; }

private:
    bool count() {
        // With kMaxValues at 65536, the 65537th value of any kind fails.
        if (++values_ <= kMaxValues) return true;
        error_ = "too many values (more than " + std::to_string(kMaxValues) + ")";
        return false;
    }
    bool enter() {
        if (!count()) return false;
        // The container is counted before its depth rises. With kMaxDepth at 128, the 129th nested
        // opening fails.
        if (++depth_ <= kMaxDepth) return true;
        error_ = "recursion limit exceeded";
        return false;
    }
    bool well_formed(const char* s, SizeType length) {
        if (base::valid_utf8(std::string_view(s, length))) return true;
        // This message replaces RapidJSON's termination error in what parse reports.
        error_ = "invalid unicode code point";
        return false;
    }

    rapidjson::Document& document_;
    std::size_t depth_ = 0;
    std::size_t values_ = 0;
    std::string error_;
};

bool is_json_blank(char c) {
    // The four JSON white-space characters; anything else after the value counts as trailing.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string syntax_error(rapidjson::ParseErrorCode code, std::size_t offset) {
    std::string message = rapidjson::GetParseError_En(code);
    // A final period is dropped so the offset can follow, giving "<message> at byte 12".
    if (!message.empty() && message.back() == '.') message.pop_back();
    return message + " at byte " + std::to_string(offset);
}

}  // namespace

Status parse(std::string_view text, rapidjson::Document& document) {
    // The reader stops at a NUL byte; a copy gives it one at the end, and a NUL inside the
    // text then shows up as trailing characters or as an unterminated value.
    const std::string terminated(text);
    // The stream reads the terminated copy, whose bytes match text up to its end, so offsets index
    // text too.
    rapidjson::StringStream stream(terminated.c_str());
    rapidjson::Reader reader;
    BoundedHandler handler(document);
    auto generate = [&](rapidjson::Document& target) {
        (void)target;  // the handler already feeds it
        // No kParseValidateEncodingFlag: RapidJSON 1.1's validator reads past the end of a
        // text that stops inside a multi-byte sequence. The handler checks every string.
        constexpr unsigned flags = rapidjson::kParseIterativeFlag | rapidjson::kParseStopWhenDoneFlag;
        // kParseStopWhenDoneFlag ends the parse after one value instead of judging what follows,
        // so trailing text is checked below. Iterative parsing keeps deep nesting off the call
        // stack.
        return !reader.Parse<flags>(stream, handler).IsError();
    };
    document.Populate(generate);
    if (reader.HasParseError()) {
        // Termination means a handler callback returned false, so the handler's recorded message
        // explains why.
        if (reader.GetParseErrorCode() == rapidjson::kParseErrorTermination) return fail(handler.error());
        return fail(syntax_error(reader.GetParseErrorCode(), reader.GetErrorOffset()));
    }
    // Tell gives the bytes consumed. From there only blanks may remain, so "1 x" fails and "1 \n"
    // passes.
    std::size_t end = stream.Tell();
    while (end < text.size() && is_json_blank(text[end])) ++end;
    if (end != text.size()) return fail("trailing characters");
    return {};
}

std::string_view text_of(const rapidjson::Value& string_value) {
    // Uses the stored length, so a string holding an escaped NUL stays whole.
    return {string_value.GetString(), string_value.GetStringLength()};
}

std::string shortened(std::string_view text) {
    constexpr std::size_t limit = 64;
    if (text.size() <= limit) return std::string(text);
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    return std::string(text.substr(0, cut)) + "...";
}

std::string describe(const rapidjson::Value& value) {
    if (value.IsNull()) return "null";
    if (value.IsBool()) return value.GetBool() ? "boolean `true`" : "boolean `false`";
    // Unsigned is tried first, so non-negative integers print through GetUint64 and only negatives
    // reach the Int64 branch.
    if (value.IsUint64()) return "integer `" + std::to_string(value.GetUint64()) + "`";
    if (value.IsInt64()) return "integer `" + std::to_string(value.GetInt64()) + "`";
    if (value.IsDouble()) {
        char buffer[32];
        // With no format given, to_chars writes the shortest text that reads back to the same
        // double, which fits in 32 bytes.
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value.GetDouble());
        return "floating point `" + std::string(buffer, result.ptr) + "`";
    }
    if (value.IsString()) {
        return "string " + ::json::quoted(shortened(text_of(value)));
    }
    if (value.IsArray()) return "sequence";
    // Anything left is an object.
    return "map";
}

}  // namespace remote::json
