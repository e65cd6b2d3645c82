/*
 * Turns parsed SSH config hosts into new connection profiles and words the result as one notice.
 * plan_ssh_import fills a key set from the saved profiles first. It then walks the hosts in file
 * order. Each host goes through the same field validation the connection form uses and is then
 * checked for duplicates. The notice functions only read the counts the plan ends with.
 */
#include "app/ssh_import.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "doc/validation.h"
#include "platform/base/utf8.h"

namespace remote {
namespace {

using ProfileKey = std::tuple<ConnectionKind, std::string, std::uint16_t, std::string>;

// Only ASCII letters in the host are lowercased, so "Example.COM" and "example.com" match when
// kind, port and user agree. The name is not in the key, so two aliases for one target count as
// duplicates.
ProfileKey key_of(const ConnectionProfile& profile) {
    std::string host = profile.host;
    std::transform(host.begin(), host.end(), host.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return {profile.kind, std::move(host), profile.port, profile.user};
}

// The document and the list take any UTF-8, but a control character in a name or a host is
// never what the user meant.
bool plain_text(std::string_view text) {
    // Bytes below 0x20 and DEL are refused. Each char is compared as unsigned, so UTF-8 bytes of
    // 0x80 and above are not read as negative and refused.
    return base::valid_utf8(text) && std::none_of(text.begin(), text.end(), [](char c) {
               return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
           });
}

// counted(1, "was", "were") gives "1 was"; counted(3, "was", "were") gives "3 were".
std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace

SshImportPlan plan_ssh_import(const std::vector<SshConfigHost>& hosts, const std::vector<ConnectionProfile>& saved) {
    SshImportPlan plan;
    std::set<ProfileKey> known;
    for (const ConnectionProfile& profile : saved) known.insert(key_of(profile));
    for (const SshConfigHost& host : hosts) {
        const ConnectionFields fields{host.alias, host.host_name,        std::to_string(host.port), host.user,
                                      "",         AuthMethod::PublicKey, ConnectionKind::Ssh};
        // Any control byte, invalid UTF-8 or validation problem makes the host unusable. The
        // password stays empty because imported hosts use public-key authentication.
        if (!plain_text(host.alias) || !plain_text(host.host_name) || !plain_text(host.user) ||
            !validate_fields(fields).empty()) {
            ++plan.unusable;
            continue;
        }
        const ConnectionProfile profile = fields_to_profile(fields, ConnectionId::generate());
        // The same set holds the saved keys and the keys of hosts already planned, so a host
        // repeated later in the file counts as already saved, not as a second addition.
        if (!known.insert(key_of(profile)).second) {
            ++plan.already_saved;
            continue;
        }
        plan.additions.push_back(action::UpsertConnection{profile.id, profile.name, profile.host, profile.port,
                                                          profile.user, profile.kind, profile.auth, profile.group});
    }
    return plan;
}

// With all three counts at zero the file named no hosts. Otherwise two additions and one duplicate
// give "Imported 2 connections from ~/.ssh/config; 1 was already saved." The Include sentence
// follows the period in both cases.
std::string ssh_import_notice(const SshImportPlan& plan, bool has_include) {
    std::string text;
    if (plan.additions.empty() && plan.already_saved == 0 && plan.unusable == 0) {
        text = "~/.ssh/config names no hosts to import.";
    } else {
        text = plan.additions.empty()
                   ? std::string("No connections were imported from ~/.ssh/config")
                   : "Imported " + counted(plan.additions.size(), "connection", "connections") + " from ~/.ssh/config";
        if (plan.already_saved > 0) text += "; " + counted(plan.already_saved, "was", "were") + " already saved";
        if (plan.unusable > 0) text += "; " + std::to_string(plan.unusable) + " could not be used";
        text += ".";
    }
    if (has_include) text += " Include lines were not followed.";
    return text;
}

std::string ssh_import_failure_notice(std::string_view reason) {
    return "~/.ssh/config could not be imported: " + std::string(reason) + ".";
}

}  // namespace remote
