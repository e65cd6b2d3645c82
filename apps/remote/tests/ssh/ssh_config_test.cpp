/*
 * Tests the SSH client config reader. parse_ssh_config turns config text into one SshConfigHost
 * per literal Host alias, choosing HostName, Port and User by first value seen. It marks Include
 * without following it, and refuses bad values and oversized input with line-numbered sentences.
 * ssh_config_path and read_ssh_config_text locate and read the file under HOME, with a byte bound
 * and a regular-file check. A missing file is a success with no text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ssh/ssh_config.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

namespace fs = std::filesystem;
using Hosts = std::vector<SshConfigHost>;

// Parses text expected to be valid; a failure is recorded and an empty list returned, so the
// comparison still runs.
Hosts hosts_of(std::string_view text) {
    auto parsed = parse_ssh_config(text);
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    return parsed ? parsed->hosts : Hosts{};
}

TEST(SshConfigParse, ReadsWhatAProfileKeeps) {
    struct Case {
        const char* what;
        const char* text;
        Hosts expected;
    };
    // Each expected host is alias, hostname, port, user. An unset hostname defaults to the alias,
    // port to 22, and user to empty.
    const Case cases[] = {
        {"defaults: the alias as host, port 22, no user", "Host box\n", {{"box", "box", 22, ""}}},
        {"every keyword",
         "Host web\n  HostName web.example.org\n  Port 2222\n  User deploy\n",
         {{"web", "web.example.org", 2222, "deploy"}}},
        {"keywords in any case, key=value and key = value",
         "HOST=a\n\thostname=a.example\n  PORT = 2200\nuSeR =root\n",
         {{"a", "a.example", 2200, "root"}}},
        {"comments, blank lines, CR LF and a trailing comment",
         "# mine\r\n\r\nHost a # the first\r\n  # HostName no.example\r\n  User me # not part of it\r\n",
         {{"a", "a", 22, "me"}}},
        {"quoted values and escapes",
         "Host \"a\"\n  User \"John Smith\"\n  HostName 'a.example'\nHost b\n  User x\\ y\n",
         {{"a", "a.example", 22, "John Smith"}, {"b", "b", 22, "x y"}}},
        {"several patterns: one host each, wildcards and negations left out (and ruling the block out)",
         "Host one two *.corp ?x !three three\n  User u\n",
         {{"one", "one", 22, "u"}, {"two", "two", 22, "u"}, {"three", "three", 22, ""}}},
        {"the first value wins, within a block and across blocks",
         "Host a\n  Port 1\n  Port 2\nHost a b\n  Port 3\n  User late\nHost a\n  User later\n",
         {{"a", "a", 1, "late"}, {"b", "b", 3, "late"}}},
        {"lines before the first Host apply to every host first",
         "User global\nHost a\n  User mine\n  Port 7\n",
         {{"a", "a", 7, "global"}}},
        {"a wildcard block after supplies what is missing",
         "Host db1 db2\n  HostName %h.internal\nHost db2\n  Port 5\nHost db*\n  Port 6\n  User dba\nHost *\n  User "
         "all\n",
         {{"db1", "db1.internal", 6, "dba"}, {"db2", "db2.internal", 5, "dba"}}},
        {"a negated pattern rules its block out",
         "Host a b\nHost * !b\n  User not-b\n",
         {{"a", "a", 22, "not-b"}, {"b", "b", 22, ""}}},
        {"patterns match without regard to case; an alias once",
         "Host Web\nHost *.EXAMPLE web\n  User w\n",
         {{"Web", "Web", 22, "w"}}},
        {"? matches exactly one character",
         "Host ab abc\nHost a?\n  User two\n",
         {{"ab", "ab", 22, "two"}, {"abc", "abc", 22, ""}}},
        {"Match blocks apply to nothing, up to the next Host",
         "Match host a\n  User matched\n  Port 9\nHost a\n  HostName real\nMatch all\n  User also-not\n",
         {{"a", "real", 22, ""}}},
        {"%% and %h in HostName, other tokens left", "Host h\n  HostName %h-%%-%p\n", {{"h", "h-%-%p", 22, ""}}},
        {"unknown keywords and a Host without patterns are passed over",
         "IdentityFile ~/.ssh/id\nHost\n  User nobody\nHost a\n  ForwardAgent yes\n",
         {{"a", "a", 22, ""}}},
        {"empty and comment-only files", "", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(hosts_of(c.text), c.expected) << c.what;
}

TEST(SshConfigParse, IncludeIsNotedNotFollowed) {
    // has_include records the Include line, but its files are not read; the hosts come from this
    // text alone.
    auto parsed = parse_ssh_config("Include ~/.ssh/config.d/*\nHost a\n");
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(parsed->has_include);
    EXPECT_EQ(parsed->hosts, (Hosts{{"a", "a", 22, ""}}));
    EXPECT_FALSE(parse_ssh_config("Host a\n")->has_include);
}

TEST(SshConfigParse, RefusesWhatTheSshClientWouldRefuseAndWhatIsTooLarge) {
    // Host lines of 100 patterns each.
    const auto patterns = [](int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += (i % 100 == 0 ? "\nHost h" : " h") + std::to_string(i);
        return text;
    };
    std::string empty_hosts;
    // 1001 Host lines with no patterns trip the same limit as 1001 real patterns.
    for (int i = 0; i <= 1000; ++i) empty_hosts += "Host\n";
    // Line numbers count from 1 and include blank lines. Port must be 1 to 65535, so 0, 65536, a
    // name, a negative number and trailing letters all fail, even inside a Match block whose
    // values are otherwise ignored.
    const std::pair<std::string, const char*> cases[] = {
        {"Host a\n  Port 0\n", "line 2: Port must be 1\u201365535"},
        {"Host a\n\n  Port 65536\n", "line 3: Port must be 1\u201365535"},
        {"Port ssh\n", "line 1: Port must be 1\u201365535"},
        {"Port -1\n", "line 1: Port must be 1\u201365535"},
        {"Match all\n  Port 22x\n", "line 2: Port must be 1\u201365535"},
        {"Host a\n  hostname\n", "line 2: HostName needs a value"},
        {"Host a\n  User # nobody\n", "line 2: User needs a value"},
        {"Host a\n  User \"open\n", "line 2: a quote is not closed"},
        {"Host a\n" + std::string(4097, '#') + "\n", "line 2 is longer than 4096 bytes"},
        {patterns(1001), "it has more than 1000 Host patterns"},
        {empty_hosts, "it has more than 1000 Host patterns"},
        {std::string(kSshConfigMaxBytes + 1, '\n'), "it is larger than 1 MiB"},
    };
    for (const auto& [text, sentence] : cases) {
        auto parsed = parse_ssh_config(text);
        ASSERT_FALSE(parsed.ok()) << text.substr(0, 40);
        EXPECT_EQ(parsed.error(), sentence);
    }
    // At the bounds exactly, all is well.
    EXPECT_EQ(hosts_of(patterns(1000)).size(), 1000u);
    EXPECT_TRUE(parse_ssh_config("Host a\n" + std::string(4096, '#')).ok());
}

TEST(SshConfigFile, PathFollowsHomeAndReadingIsBounded) {
    const fs::path home = testsupport::make_temp_dir("ssh-config");
    testsupport::ScopedEnv env("HOME", home.c_str());
    // The path is HOME/.ssh/config; a relative HOME is refused.
    auto path = ssh_config_path();
    ASSERT_TRUE(path.ok());
    EXPECT_EQ(*path, home / ".ssh" / "config");
    {
        testsupport::ScopedEnv relative("HOME", "relative/home");
        EXPECT_EQ(ssh_config_path().error(), "HOME does not name a folder");
    }

    // A missing file is a success with an empty optional, distinct from a read error.
    auto missing = read_ssh_config_text(*path);
    ASSERT_TRUE(missing.ok()) << missing.error();
    EXPECT_FALSE(missing->has_value());

    fs::create_directories(path->parent_path());
    std::ofstream(*path) << "Host a\n";
    const fs::path link = home / "linked";
    fs::create_symlink(*path, link);
    // Reading follows a symlink to a regular file, so both paths give the same text.
    for (const fs::path& p : {*path, link}) {
        auto read = read_ssh_config_text(p);
        ASSERT_TRUE(read.ok() && read->has_value()) << p;
        EXPECT_EQ(**read, "Host a\n");
    }

    // resize_file pads with zero bytes. Exactly kSshConfigMaxBytes is accepted, and one byte more
    // is refused with the same sentence the parser uses.
    fs::resize_file(*path, kSshConfigMaxBytes);
    auto at_bound = read_ssh_config_text(*path);
    ASSERT_TRUE(at_bound.ok());
    EXPECT_EQ((*at_bound)->size(), kSshConfigMaxBytes);
    fs::resize_file(*path, kSshConfigMaxBytes + 1);
    EXPECT_EQ(read_ssh_config_text(*path).error(), "it is larger than 1 MiB");

    // A directory and a FIFO both fail the regular-file check.
    EXPECT_EQ(read_ssh_config_text(home).error(), "it is not a regular file");
    const fs::path fifo = home / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(read_ssh_config_text(fifo).error(), "it is not a regular file");
}

}  // namespace
}  // namespace remote
