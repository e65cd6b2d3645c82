// Drives the SSH configuration reader with arbitrary text; whatever it accepts must keep its
// promises: one profile-sized entry an alias, no wildcard aliases, no port 0, within bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "ssh/ssh_config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = remote::parse_ssh_config(text);
    if (!config) {
        if (config.error().empty()) std::abort();
        return 0;
    }
    if (config->hosts.size() > remote::kSshConfigMaxPatterns) std::abort();
    std::set<std::string> aliases;
    for (const remote::SshConfigHost& host : config->hosts) {
        if (host.alias.empty() || host.alias.front() == '!') std::abort();
        if (host.alias.find_first_of("*?") != std::string::npos) std::abort();
        if (host.port == 0) std::abort();
        std::string folded = host.alias;
        for (char& c : folded)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!aliases.insert(folded).second) std::abort();
    }
    auto again = remote::parse_ssh_config(text);
    if (!again || !(*again == *config)) std::abort();
    return 0;
}
