/*
 * Reads an SSH client configuration into one entry per literal alias, with its host name, port and
 * user. parse_ssh_config splits the text into lines, finds each keyword, splits the rest of the
 * line with split_words, and records values into Blocks. The first block stands for the lines
 * before any Host line; each Host line opens a new block; a Match line stops recording until the
 * next Host line. Once every line is read, each alias walks the blocks in file order, using
 * block_matches and glob_matches, and takes the first value of each keyword it meets.
 * read_ssh_config_text supplies the bytes under the same size bound.
 */
#include "ssh/ssh_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <unordered_set>

namespace remote {
namespace {

bool blank(char c) {
    // '\n' is not blank because lines are split on it first; a trailing '\r' from CRLF files is
    // skipped as a blank.
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

char lower(char c) {
    // ASCII-only folding: bytes outside A–Z, UTF-8 included, stay as they are.
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

std::string at_line(std::size_t number, std::string_view what) {
    return "line " + std::to_string(number) + ": " + std::string(what);
}

// Quotes group a word; a backslash takes a quote, a backslash or a blank as it is; '#' where a
// word would start ends the line.
Result<std::vector<std::string>> split_words(std::string_view text, std::size_t line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && blank(text[i])) ++i;
        // '#' ends the line only where a word would start; inside a word, as in a#b, it is an
        // ordinary character.
        if (i == text.size() || text[i] == '#') return words;
        std::string word;
        while (i < text.size() && !blank(text[i])) {
            const char c = text[i];
            // Quoted text is copied verbatim up to the same quote character, with no escapes
            // inside, and joins the surrounding word: ab"c d"e becomes the single word "abc de".
            if (c == '"' || c == '\'') {
                const std::size_t close = text.find(c, i + 1);
                if (close == std::string_view::npos) return fail(at_line(line, "a quote is not closed"));
                word.append(text.substr(i + 1, close - i - 1));
                i = close + 1;
            } else if (c == '\\' && i + 1 < text.size() &&
                       std::string_view("\"'\\ \t").find(text[i + 1]) != std::string_view::npos) {
                // Only a quote, a backslash, a space or a tab is escaped; any other backslash is
                // kept as is, so \n stays two characters.
                word += text[i + 1];
                i += 2;
            } else {
                word += c;
                ++i;
            }
        }
        // An empty quoted pair ("") still produces a word, an empty one.
        words.push_back(std::move(word));
    }
}

// '*' any run of characters, '?' one, letters without regard to case.
bool glob_matches(std::string_view pattern, std::string_view text) {
    // Single-star backtracking: star holds the position of the last '*' seen, and resume holds the
    // text position where it began matching. On a mismatch, the star takes one more character and
    // matching restarts after it. "a*c" against "abbc": 'a' matches, '*' records resume=1, 'c'
    // fails at 'b' twice as resume moves to 2 and then 3, then 'c' matches and the whole pattern
    // is used, so the result is true.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string_view::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] != '*' && (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// A negated pattern that matches rules the block out whatever else matches.
bool block_matches(const std::vector<std::string>& patterns, std::string_view alias) {
    // Every negation is tested, even after a positive match, and a block of negations alone never
    // matches. With {"*", "!db"}, "web" matches and "db" does not.
    bool matched = false;
    for (const std::string& pattern : patterns) {
        if (!pattern.empty() && pattern.front() == '!') {
            if (glob_matches(std::string_view(pattern).substr(1), alias)) return false;
        } else if (!matched) {
            matched = glob_matches(pattern, alias);
        }
    }
    return matched;
}

bool names_one_host(std::string_view pattern) {
    // Only literal patterns become aliases: "web" does, "web*", "w?b" and "!web" do not.
    return !pattern.empty() && pattern.front() != '!' && pattern.find_first_of("*?") == std::string_view::npos;
}

// %h becomes the alias and %% a single '%'; any other '%' sequence is kept: "%h.lan" for alias
// "db" gives "db.lan", and "%p" stays "%p".
std::string expand_host_name(std::string_view value, std::string_view alias) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '%' && i + 1 < value.size() && (value[i + 1] == 'h' || value[i + 1] == '%')) {
            if (value[i + 1] == 'h') {
                out += alias;
            } else {
                out += '%';
            }
            ++i;
        } else {
            out += value[i];
        }
    }
    return out;
}

std::optional<std::uint16_t> parse_port(std::string_view text) {
    // At most five digits keeps the value under 100000, so the uint32 cannot overflow; leading
    // zeros are allowed, so "00022" is 22.
    if (text.empty() || text.size() > 5) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Within one block only the first value of a keyword can ever win, so only that is kept.
struct Block {
    std::vector<std::string> patterns;
    bool everyone = false;  // the lines before the first Host or Match
    // Stored unexpanded; %h is expanded later, once per alias.
    std::optional<std::string> host_name;
    std::optional<std::uint16_t> port;
    std::optional<std::string> user;
};

Error system_error_text(int err) {
    return fail(std::generic_category().message(err));
}

}  // namespace

Result<SshConfig> parse_ssh_config(std::string_view text) {
    if (text.size() > kSshConfigMaxBytes) return fail("it is larger than 1 MiB");
    SshConfig config;
    // blocks[0] is the everyone block; its values apply to every alias and, because it comes
    // first, win over any Host block.
    std::vector<Block> blocks(1);
    blocks.front().everyone = true;
    // push_back below may reallocate blocks, which is why current is reset to &blocks.back()
    // straight after each one.
    Block* current = &blocks.front();  // null inside a Match block
    // Counts the patterns of every Host line against kSshConfigMaxPatterns.
    std::size_t patterns = 0;
    std::vector<std::string> aliases;
    // Lower-cased aliases already taken, so "Web" and "web" yield one alias, spelled the way it
    // first appears.
    std::unordered_set<std::string> seen;

    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The line and its '\n' are removed; a final line without a newline is still read, and a
        // trailing newline adds no extra line.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The bound applies to the line without its '\n'.
        if (line.size() > kSshConfigMaxLineBytes)
            return fail("line " + std::to_string(number) + " is longer than 4096 bytes");

        std::size_t i = 0;
        while (i < line.size() && blank(line[i])) ++i;
        if (i == line.size() || line[i] == '#') continue;
        const std::size_t start = i;
        while (i < line.size() && !blank(line[i]) && line[i] != '=') ++i;
        const std::string keyword = lowered(line.substr(start, i - start));
        while (i < line.size() && blank(line[i])) ++i;
        if (i < line.size() && line[i] == '=') ++i;
        // Splitting errors already carry the line number.
        auto words = split_words(line.substr(i), number);
        if (!words) return std::move(words).take_error();

        if (keyword == "host") {
            // A Host line without patterns still costs a block.
            patterns += std::max<std::size_t>(1, words->size());
            // A Host line with no patterns counts as one: with 999 patterns already, one more
            // empty Host line reaches 1000 and passes, and the next pattern fails.
            if (patterns > kSshConfigMaxPatterns) return fail("it has more than 1000 Host patterns");
            for (const std::string& pattern : *words)
                if (names_one_host(pattern) && seen.insert(lowered(pattern)).second) aliases.push_back(pattern);
            blocks.push_back(Block{std::move(*words), false, {}, {}, {}});
            current = &blocks.back();
        } else if (keyword == "match") {
            // With current null, HostName, Port and User lines are still checked but their values
            // go nowhere.
            current = nullptr;
        } else if (keyword == "include") {
            // Include is only noted; its file is never opened.
            config.has_include = true;
        } else if (keyword == "hostname" || keyword == "user" || keyword == "port") {
            // The value checks apply in every block, Match blocks included.
            if (words->empty()) {
                const std::string_view name = keyword == "hostname" ? "HostName" : keyword == "user" ? "User" : "Port";
                return fail(at_line(number, std::string(name) + " needs a value"));
            }
            // Only the first word is used; any further words on the line are ignored.
            const std::string& value = words->front();
            if (keyword == "port") {
                const std::optional<std::uint16_t> port = parse_port(value);
                // A bad Port fails the whole parse even when its block would ignore it.
                if (!port) return fail(at_line(number, "Port must be 1\u201365535"));
                // Only the first Port of a block is kept, as the struct's comment requires.
                if (current && !current->port) current->port = port;
            } else if (keyword == "hostname") {
                if (current && !current->host_name) current->host_name = value;
            } else if (current && !current->user) {
                current->user = value;
            }
        }
    }

    config.hosts.reserve(aliases.size());
    for (const std::string& alias : aliases) {
        std::optional<std::string> host_name;
        std::optional<std::uint16_t> port;
        std::optional<std::string> user;
        for (const Block& block : blocks) {
            // Blocks that set nothing cannot change the result and are skipped before any
            // matching.
            if (!block.host_name && !block.port && !block.user) continue;
            if (!block.everyone && !block_matches(block.patterns, alias)) continue;
            // The first block in file order that sets a keyword wins: "Host *" with Port 2200
            // before "Host web" with Port 22 gives web port 2200.
            if (!host_name) host_name = block.host_name;
            if (!port) port = block.port;
            if (!user) user = block.user;
        }
        // With no HostName the alias itself is the host name; the port defaults to 22 and the user
        // to empty.
        config.hosts.push_back(SshConfigHost{alias, host_name ? expand_host_name(*host_name, alias) : alias,
                                             port.value_or(22), user.value_or(std::string())});
    }
    return config;
}

Result<std::filesystem::path> ssh_config_path() {
    const char* home = std::getenv("HOME");
    // An unset or relative HOME is refused.
    if (home == nullptr || home[0] != '/') return fail("HOME does not name a folder");
    return std::filesystem::path(home) / ".ssh" / "config";
}

Result<std::optional<std::string>> read_ssh_config_text(const std::filesystem::path& path) {
    // O_NONBLOCK: a FIFO put in its place does not hang the reader.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    // open follows links here, so ENOENT also covers a link whose target is missing: both read as
    // no file.
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>{};
        return system_error_text(errno);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return system_error_text(err);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("it is not a regular file");
    }
    // Refused from fstat alone, before any byte is read.
    if (static_cast<std::uintmax_t>(st.st_size) > kSshConfigMaxBytes) {
        ::close(fd);
        return fail("it is larger than 1 MiB");
    }
    // One byte more than the bound tells a file that grew since fstat.
    std::string bytes(static_cast<std::size_t>(st.st_size) + 1, '\0');
    // The buffer holds one byte more than fstat reported. A file that is still 100 bytes fills 100
    // of its 101, and the next read returns 0; a file that grew fills all 101 and then grows in
    // 4096-byte steps, up to one byte past the limit.
    std::size_t used = 0;
    for (;;) {
        if (used == bytes.size()) {
            if (bytes.size() > kSshConfigMaxBytes) break;
            bytes.resize(std::min(kSshConfigMaxBytes + 1, bytes.size() + 4096));
        }
        const ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return system_error_text(err);
        }
        if (n == 0) break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Catches a file that grew past the limit after fstat.
    if (used > kSshConfigMaxBytes) return fail("it is larger than 1 MiB");
    bytes.resize(used);
    return std::optional<std::string>{std::move(bytes)};
}

}  // namespace remote
