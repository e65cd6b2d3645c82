// Review scenes through the real program: the host's --scene reaches the application, and the
// screen it asks for is what the accessibility tree shows after the first document sync.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "control_client.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using testing::RemoteProcess;
using testing::text_of;

// Every label, description and value of the tree, one per line.
void collect_text(const rapidjson::Value& node, std::string& out) {
    // Anything that is not an object adds nothing, so a missing or malformed a11y reply leaves the
    // text empty and the search below fails, printing the tree.
    if (!node.IsObject()) return;
    // For each node the three members are added in this order, before its children: a depth-first
    // listing. Members that are absent or not strings are skipped.
    for (const char* member : {"label", "description", "value"})
        if (node.HasMember(member) && node[member].IsString()) out += std::string(node[member].GetString()) + "\n";
    if (node.HasMember("children") && node["children"].IsArray())
        for (const auto& child : node["children"].GetArray()) collect_text(child, out);
}

// One launch of the program: the two environment values, the --scene and --size arguments, and
// what the replies must then show.
struct Case {
    const char* sample;  // ORVI_REMOTE_SAMPLE, or nothing
    const char* live;    // REMOTE_LIVE_SESSIONS, or nothing
    const char* scene;
    const char* size;
    // The exact count the profiles command must report: 8 where the sample value is "1", 0 where
    // it is absent or "11".
    std::size_t profiles;
    const char* view;
    const char* text;  // in the accessibility tree
};

// Each row has its own environment and its own directory and document, so nothing carries over
// from one row to the next.
TEST(ScenesProgramTest, TheHostHandsTheSceneOverAndTheSceneOutlivesTheFirstSync) {
    const std::string dir = testsupport::make_temp_dir("scenes");
    // This text is expected on three session rows, with live sessions allowed or not.
    constexpr const char* kRefused = "Sample mode opens no live sessions: sample hosts are never contacted.";
    const Case cases[] = {
        {"1", nullptr, "session-failed", "1280x800", 8, "Session", "Connection failed: Connection refused"},
        {"1", nullptr, "confirm-ssh-trust", "1280x800", 8, "List", "SHA256:DemoFingerprintForVisualReviewOnly"},
        {"1", nullptr, "session-ssh", "1280x800", 8, "Session", kRefused},
        {"1", "1", "session-ssh", "1280x800", 8, "Session", kRefused},
        {"1", "1", "session-vnc", "1280x800", 8, "Session", kRefused},
        {"1", nullptr, "narrow-open", "700x800", 8, "List", "Close navigation"},
        {"1", nullptr, "narrow", "700x800", 8, "List", "Open navigation"},
        {nullptr, nullptr, "form", "1280x800", 0, "List", "No machines yet."},
        {"11", nullptr, "confirm-delete", "1280x800", 0, "List", "No machines yet."},
    };
    // Numbers the directories per row, starting at "0".
    int run = 0;
    for (const Case& c : cases) {
        // Labels the row, for example "1 live session-ssh" or "(absent) form".
        SCOPED_TRACE(std::string(c.sample ? c.sample : "(absent)") + (c.live ? " live " : " ") + c.scene);
        // The variables are set before RemoteProcess is built, so they are in place when the
        // program starts.
        testsupport::ScopedEnv sample("ORVI_REMOTE_SAMPLE", c.sample);
        testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", c.live);
        const std::string sub = dir + "/" + std::to_string(run++);
        ::mkdir(sub.c_str(), 0700);
        // A new document path under the row's own directory, so each run starts from an empty
        // document.
        RemoteProcess remote(sub, {"--document", sub + "/doc.sqlite3", "--size", c.size, "--scene", c.scene});
        // Three frames run before anything is read back. An ASSERT failure returns from the whole
        // test, so the remaining rows are not run.
        ASSERT_TRUE(remote.send(R"({"cmd":"frame","count":3})")["ok"].GetBool());

        auto profiles = remote.send(R"({"cmd":"profiles"})");
        // Size() is only valid on an array, hence the ASSERT first.
        ASSERT_TRUE(profiles["profiles"].IsArray());
        EXPECT_EQ(profiles["profiles"].Size(), c.profiles) << "the samples reach the empty document";
        auto state = remote.send(R"({"cmd":"state"})");
        EXPECT_EQ(text_of(state["state"], "view"), c.view);
        std::string tree;
        collect_text(remote.send(R"({"cmd":"a11y"})")["a11y"], tree);
        // On failure the whole collected tree is printed.
        EXPECT_NE(tree.find(c.text), std::string::npos) << tree;
        // Sample hosts are never contacted, live sessions allowed or not: the pages say why instead.
        EXPECT_EQ(testing::count_threads_named(remote.pid(), "remote-ssh"), 0);
        EXPECT_EQ(testing::count_threads_named(remote.pid(), "remote-vnc"), 0);
        // A program that crashed while applying the scene or answering the queries fails here.
        EXPECT_TRUE(remote.running());
    }
}

// Standard output of the program run with `argument`, and its exit status.
std::pair<std::string, int> run_program(const std::string& argument) {
    // 2>&1 folds standard error into the captured text, so option errors can be checked too.
    const std::string command = std::string(ORVI_REMOTE_BINARY) + " " + argument + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    // If popen fails, the empty output and -1 make every later check fail.
    if (pipe == nullptr) return {"", -1};
    std::string output;
    char buffer[4096];
    // Reads until fread returns 0, at end of file or on error, appending each chunk with its real
    // length.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose returns a wait status; an exit code is taken only after a normal exit, and a signal
    // gives -1.
    return {output, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Every variable name the program's own sources read from the environment.
std::set<std::string> variables_read_by_the_sources() {
    const std::filesystem::path root = REMOTE_SOURCE_ROOT;
    // A quoted upper-case name on a line that reads the environment or names a variable constant.
    const std::regex name(R"re("([A-Z][A-Z0-9_]*)")re");
    std::set<std::string> names;
    for (const char* top : {"apps/remote/src", "host", "platform"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / top)) {
            const std::string path = entry.path().string();
            // Directories, and any path with a /tests/ component, are skipped.
            if (!entry.is_regular_file() || path.find("/tests/") != std::string::npos) continue;
            if (!path.ends_with(".cpp") && !path.ends_with(".h")) continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);) {
                // Only lines that contain one of these four markers are searched. Every matching
                // quoted name on such a line is collected, whether or not it is a variable.
                const bool reads =
                    line.find("getenv") != std::string::npos || line.find("env_text") != std::string::npos ||
                    line.find("from_env") != std::string::npos || line.find("Variable = ") != std::string::npos;
                if (!reads) continue;
                // Group 1 is the name without its quotes; duplicates collapse in the set.
                for (std::sregex_iterator it(line.begin(), line.end(), name), end; it != end; ++it)
                    names.insert((*it)[1]);
            }
        }
    }
    return names;
}

TEST(ProgramOptionsTest, HelpListsEveryVariableTheProgramReadsAndVersionNamesTheRelease) {
    // The same scan drives both the --help check and the README check below.
    const std::set<std::string> variables = variables_read_by_the_sources();
    // A floor against a scan that finds nothing: these are read today.
    for (const char* known : {"ORVI_REMOTE_SAMPLE", "REMOTE_LIVE_SESSIONS", "HOME", "XDG_DATA_HOME"})
        EXPECT_TRUE(variables.contains(known)) << known;

    const auto [help, help_status] = run_program("--help");
    EXPECT_EQ(help_status, 0);
    EXPECT_TRUE(help.starts_with("usage: ")) << help;
    EXPECT_NE(help.find("[--help] [--version]"), std::string::npos) << help;
    // A missing README reads as empty text, so each variable then fails the README check.
    std::ifstream readme_file(std::string(REMOTE_SOURCE_ROOT) + "/README.md");
    const std::string readme((std::istreambuf_iterator<char>(readme_file)), std::istreambuf_iterator<char>());
    for (const std::string& variable : variables) {
        // Each name must start an indented line, a newline and two spaces then the name and a
        // space, as in "\n  HOME ", so a mention inside a sentence does not count.
        EXPECT_NE(help.find("\n  " + variable + " "), std::string::npos) << variable << " is missing from --help";
        // The README must name each variable in backticks.
        EXPECT_NE(readme.find("`" + variable + "`"), std::string::npos) << variable << " is missing from the README";
    }

    // Comparing as a pair checks the exact text, including the final newline, and the exit status
    // 0 together.
    EXPECT_EQ(run_program("--version"), std::make_pair(std::string("Remote ") + REMOTE_VERSION + "\n", 0));
    // A near miss of --version is not accepted as a prefix: it exits with status 2 and names the
    // option.
    const auto [bad, bad_status] = run_program("--versions");
    EXPECT_EQ(bad_status, 2);
    EXPECT_NE(bad.find("unknown option --versions"), std::string::npos) << bad;
}

}  // namespace
}  // namespace remote
