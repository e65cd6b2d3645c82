#pragma once
// The hosts of the user's SSH client configuration, read the way the ssh client reads them,
// for turning them into saved profiles. Only what a profile keeps is read: the host name, the
// port and the user of every alias that names one host (no wildcards, no negation). Match
// blocks apply to nothing here, and Include lines are noted but not followed.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace remote {

inline constexpr std::size_t kSshConfigMaxBytes = 1024 * 1024;
inline constexpr std::size_t kSshConfigMaxLineBytes = 4096;
// Every pattern of every Host line counts, wildcards included: they bound the matching work.
inline constexpr std::size_t kSshConfigMaxPatterns = 1000;

struct SshConfigHost {
    std::string alias;
    std::string host_name;  // HostName with %h and %% expanded; the alias when not given
    std::uint16_t port = 22;
    std::string user;  // empty when not given
    bool operator==(const SshConfigHost&) const = default;
};

struct SshConfig {
    std::vector<SshConfigHost> hosts;  // in the order their aliases first appear
    bool has_include = false;
    bool operator==(const SshConfig&) const = default;
};

// Keywords are matched without regard to case; `key value` and `key=value` both work; words
// may be quoted; '#' starts a comment where a word would start. For each alias the first value
// found for a keyword wins, from every Host block whose patterns match it, in file order, as
// the ssh client resolves it. Failures name the line ("line 4: Port must be 1–65535").
Result<SshConfig> parse_ssh_config(std::string_view text);

// $HOME/.ssh/config; HOME must name an absolute folder.
Result<std::filesystem::path> ssh_config_path();

// The file's bytes, refused before reading when larger than kSshConfigMaxBytes; nothing when
// there is no file. A symbolic link is followed, as the ssh client does.
Result<std::optional<std::string>> read_ssh_config_text(const std::filesystem::path& path);

}  // namespace remote
