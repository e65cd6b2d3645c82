#pragma once
// Which hosts of the SSH client configuration become saved profiles, and the notice that tells
// the user how the import went. Pure; RemoteApp reads the file and saves the profiles.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "actions/remote_action.h"
#include "doc/profile.h"
#include "ssh/ssh_config.h"

namespace remote {

inline constexpr std::string_view kNoSshConfigNotice = "There is no ~/.ssh/config to import.";

struct SshImportPlan {
    // One SSH profile with public-key authentication, named after the alias, for each new host.
    std::vector<action::UpsertConnection> additions;
    // The same kind, host (without regard to case), port and user as a saved profile or an
    // earlier host of the file.
    std::size_t already_saved = 0;
    // Hosts the connection form would not save either, or whose texts are not plain UTF-8.
    std::size_t unusable = 0;
};

SshImportPlan plan_ssh_import(const std::vector<SshConfigHost>& hosts, const std::vector<ConnectionProfile>& saved);

// "Imported 2 connections from ~/.ssh/config; 1 was already saved." and its variants.
std::string ssh_import_notice(const SshImportPlan& plan, bool has_include);

// reason: why the file could not be read, as the reader says it.
std::string ssh_import_failure_notice(std::string_view reason);

}  // namespace remote
