#pragma once
// The state of a live session as the UI thread sees it. Workers publish it in a shared cell.
#include <string>
#include <string_view>

namespace remote {

struct SessionStatus {
    enum class Kind { Connecting, Connected, Closed, Unavailable, Failed };

    Kind kind = Kind::Connecting;
    std::string sentence;  // only for Unavailable and Failed

    static SessionStatus connecting() { return {Kind::Connecting, {}}; }
    static SessionStatus connected() { return {Kind::Connected, {}}; }
    static SessionStatus closed() { return {Kind::Closed, {}}; }
    static SessionStatus unavailable(std::string s) { return {Kind::Unavailable, std::move(s)}; }
    static SessionStatus failed(std::string s) { return {Kind::Failed, std::move(s)}; }

    bool operator==(const SessionStatus&) const = default;
};

std::string_view session_status_name(SessionStatus::Kind kind);

}  // namespace remote
