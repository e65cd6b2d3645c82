#pragma once
// The values that cross between the host and an application when the host drives operations:
// operation ids and the results of run, begin and poll.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace host {

// A 128-bit operation id chosen by whoever starts the operation; written as a UUID.
struct OperationId {
    std::array<std::uint8_t, 16> bytes{};

    static OperationId generate();
    // The 36-character hyphenated hexadecimal form, nothing around it.
    static std::optional<OperationId> parse(std::string_view text);
    std::string to_string() const;

    bool operator==(const OperationId&) const = default;
};

// What run_operation did.
struct RunResult {
    enum class Kind { NotHandled, Success, Failure };
    Kind kind = Kind::NotHandled;
    std::string sentence;  // for Failure, and for a Success that has something to tell

    static RunResult not_handled() { return {Kind::NotHandled, {}}; }
    static RunResult success(std::string s = {}) { return {Kind::Success, std::move(s)}; }
    static RunResult failure(std::string s) { return {Kind::Failure, std::move(s)}; }
    bool operator==(const RunResult&) const = default;
};

// What begin_operation did. Started operations report their outcome through poll_operation.
struct BeginResult {
    enum class Kind { NotHandled, Refused, Started, Success };
    Kind kind = Kind::NotHandled;
    std::string sentence;  // only for Refused

    static BeginResult not_handled() { return {Kind::NotHandled, {}}; }
    static BeginResult refused(std::string s) { return {Kind::Refused, std::move(s)}; }
    static BeginResult started() { return {Kind::Started, {}}; }
    static BeginResult success() { return {Kind::Success, {}}; }
    bool operator==(const BeginResult&) const = default;
};

// How a started operation ended.
struct OperationOutcome {
    enum class Kind { Success, Cancelled, Failure };
    Kind kind = Kind::Success;
    std::string code;      // only for Failure: a stable dotted code
    std::string sentence;  // Cancelled and Failure

    static OperationOutcome success() { return {Kind::Success, {}, {}}; }
    static OperationOutcome cancelled(std::string s) { return {Kind::Cancelled, {}, std::move(s)}; }
    static OperationOutcome failure(std::string c, std::string s) {
        return {Kind::Failure, std::move(c), std::move(s)};
    }
    bool operator==(const OperationOutcome&) const = default;
};

// "not-handled", "success", "failure"; "refused", "started"; "cancelled".
std::string_view result_name(RunResult::Kind kind);
std::string_view result_name(BeginResult::Kind kind);
std::string_view result_name(OperationOutcome::Kind kind);

}  // namespace host
