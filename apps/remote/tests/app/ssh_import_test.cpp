// Importing ~/.ssh/config: which hosts become profiles, what the notice says, and the import
// run from the control socket's operation, the list's button and its accessibility node.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "actions/action_codec.h"
#include "app/list/list_accessibility.h"
#include "app/ssh_import.h"
#include "doc/connections_document.h"
#include "frame_fixture.h"
#include "host/tests/document/store_faults.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

namespace fs = std::filesystem;
using host::OperationType;
using host::RunResult;
using testing::make_profile;

// Port 22 and an empty user mirror a Host entry without Port or User lines.
SshConfigHost host_entry(std::string alias, std::string host_name, std::uint16_t port = 22, std::string user = "") {
    return SshConfigHost{std::move(alias), std::move(host_name), port, std::move(user)};
}

TEST(SshImportPlan, NewHostsBecomePublicKeyProfilesAndTheRestAreCounted) {
    auto saved_ssh = make_profile("Mine", ConnectionKind::Ssh, "Saved.Example", 22);  // user "tester"
    auto saved_vnc = make_profile("Screen", ConnectionKind::Vnc, "screen.example", 5900);
    // Two are already saved: "same-as-saved" matches the SSH profile with host case ignored, and
    // "again" repeats the first entry with host case ignored. Four are unusable: the 201-character
    // alias, the empty HostName, the control character and the lone \xe9 byte. A different user or
    // a different kind from a saved profile still makes a new profile.
    const std::vector<SshConfigHost> hosts = {
        host_entry("new", "new.example", 2222, "ops"),
        host_entry("same-as-saved", "saved.example", 22, "tester"),
        host_entry("other-user", "saved.example", 22, "root"),
        host_entry("vnc-target", "screen.example", 5900),  // a VNC profile is another kind
        host_entry("again", "NEW.example", 2222, "ops"),   // the first host of the file again
        host_entry(std::string(201, 'n'), "long-name.example"),
        host_entry("no-host", ""),
        host_entry("bell", "bell\a.example"),
        host_entry("latin1", "caf\xe9.example"),
        host_entry("spaced user", " spaced.example ", 22, " me "),
    };
    // Planning only computes; it changes no document or profile list.
    const SshImportPlan plan = plan_ssh_import(hosts, {saved_ssh, saved_vnc});
    EXPECT_EQ(plan.already_saved, 2u);
    EXPECT_EQ(plan.unusable, 4u);
    std::vector<std::string> names;
    for (const auto& addition : plan.additions) {
        names.push_back(addition.name);
        EXPECT_EQ(addition.kind, ConnectionKind::Ssh) << addition.name;
        EXPECT_EQ(addition.auth, AuthMethod::PublicKey) << addition.name;
        EXPECT_EQ(addition.group, "") << addition.name;
    }
    // Additions keep the file's order.
    EXPECT_EQ(names, (std::vector<std::string>{"new", "other-user", "vnc-target", "spaced user"}));
    const action::UpsertConnection& first = plan.additions[0];
    EXPECT_EQ(std::tie(first.host, first.port, first.user), std::make_tuple("new.example", 2222, "ops"));
    // Trimmed as the form trims.
    const action::UpsertConnection& spaced = plan.additions[3];
    EXPECT_EQ(std::tie(spaced.host, spaced.user), std::make_tuple("spaced.example", "me"));
    // Each addition gets its own id.
    EXPECT_NE(plan.additions[0].id, plan.additions[1].id);
}

TEST(SshImportNotice, SaysWhatWasAddedAndWhatWasNot) {
    // Only the three counts matter to the notice, so the additions are default-constructed
    // placeholders.
    const auto plan = [](std::size_t added, std::size_t already, std::size_t unusable) {
        SshImportPlan p;
        p.additions.resize(added);
        p.already_saved = already;
        p.unusable = unusable;
        return p;
    };
    struct Case {
        SshImportPlan plan;
        bool include;
        const char* notice;
    };
    // Cases cover singular and plural wording, the unusable clause, the Include sentence appended
    // after the rest, and a plan with nothing in it, which gets its own sentence.
    const Case cases[] = {
        {plan(1, 0, 0), false, "Imported 1 connection from ~/.ssh/config."},
        {plan(3, 1, 0), false, "Imported 3 connections from ~/.ssh/config; 1 was already saved."},
        {plan(0, 4, 0), false, "No connections were imported from ~/.ssh/config; 4 were already saved."},
        {plan(2, 0, 1), true,
         "Imported 2 connections from ~/.ssh/config; 1 could not be used. Include lines were not followed."},
        {plan(0, 0, 0), false, "~/.ssh/config names no hosts to import."},
        {plan(0, 0, 0), true, "~/.ssh/config names no hosts to import. Include lines were not followed."},
    };
    for (const Case& c : cases) EXPECT_EQ(ssh_import_notice(c.plan, c.include), c.notice);
    // The parser's message is wrapped after a colon and ends with a period.
    EXPECT_EQ(ssh_import_failure_notice("line 3: Port must be 1\u201365535"),
              "~/.ssh/config could not be imported: line 3: Port must be 1\u201365535.");
}

// Traced through the import test below: build, gateway and wiki.corp are new, and two of the rest
// count as already saved. The wildcard blocks are neither added nor counted, but "*.corp" gives
// wiki.corp port 2022, and wiki.corp, having no HostName, uses its alias as host. Gateway shares
// the VNC profile's host and port yet is still added, being SSH. The Include line adds the
// notice's last sentence.
constexpr const char* kSampleConfig = R"(# Work machines
Include ~/.ssh/work.d/*
Host build build-old
    HostName build.lab.example
    User ci
Host gateway
    HostName 10.0.0.1
    Port 5900
Host wiki.corp saved
Host saved
    HostName saved.example
    User tester
Host *.corp
    Port 2022
Host *
    ServerAliveInterval 30
)";

// A fresh HOME, with ~/.ssh/config holding `config` unless it is null.
class SshImportApp : public ::testing::Test {
protected:
    // home_ is declared before env_, so it is built first; env_ reads it to point HOME at the new
    // folder.
    SshImportApp() : home_(testsupport::make_temp_dir("import-home")), env_("HOME", home_.c_str()) {}

    // Creating .ssh again is harmless; binary mode writes the text byte for byte.
    void write_config(const std::string& text) {
        fs::create_directories(home_ / ".ssh");
        std::ofstream(home_ / ".ssh" / "config", std::ios::binary) << text;
    }

    fs::path home_;
    testsupport::ScopedEnv env_;
};

// The header's "+ New": the navigation panel's "+" raises the same message further left.
host::Rect header_new_button(testing::FrameFixture& frame) {
    // The rightmost region that raises NewConnection wins, which picks the header's button over
    // the navigation panel's.
    host::Rect found;
    for (const HitRegion& region : frame.app().hit_regions().all())
        if (std::holds_alternative<message::NewConnection>(region.message) && region.rect.x0 > found.x0)
            found = region.rect;
    return found;
}

// Runs the import as an encoded operation of the app's operation kind, the path the control socket
// takes.
RunResult run_import(testing::AppFixture& f) {
    return f.app->run_operation(OperationType::View, kRemoteOperationKind,
                                testing::encode(operation::ImportSshConfig{}));
}

struct Target {
    std::string name;
    std::string host;
    std::uint16_t port;
    std::string user;
    ConnectionKind kind;
    AuthMethod auth;
    bool operator==(const Target&) const = default;
};

// gtest looks this overload up to print Targets in failure messages.
void PrintTo(const Target& t, std::ostream* os) {
    *os << t.name << " " << t.user << "@" << t.host << ":" << t.port << " " << label(t.kind) << " " << label(t.auth);
}

// By name: the document keeps its own order.
std::vector<Target> targets(const std::vector<ConnectionProfile>& profiles) {
    // Ids are left out, so fresh ids from the import do not affect comparisons.
    std::vector<Target> out;
    for (const auto& p : profiles) out.push_back({p.name, p.host, p.port, p.user, p.kind, p.auth});
    std::sort(out.begin(), out.end(), [](const Target& a, const Target& b) { return a.name < b.name; });
    return out;
}

TEST_F(SshImportApp, ImportingTwiceAddsTheNewHostsOnceThroughTheDocument) {
    write_config(kSampleConfig);
    testing::AppFixture f;
    auto vnc = make_profile("Screen", ConnectionKind::Vnc, "10.0.0.1", 5900);
    auto saved = make_profile("Saved", ConnectionKind::Ssh, "SAVED.example", 22);  // user "tester"
    f.store_profiles({vnc, saved});

    const char* const first =
        "Imported 3 connections from ~/.ssh/config; 2 were already saved. Include lines were "
        "not followed.";
    // The operation's result sentence and the app's notice are the same text.
    EXPECT_EQ(run_import(f), RunResult::success(first));
    EXPECT_EQ(f.app->notice(), first);
    // After sync the document read from the store and the app's list match, so the import went
    // through the document.
    f.sync();
    const std::vector<Target> expected = {
        {"Saved", "SAVED.example", 22, "tester", ConnectionKind::Ssh, AuthMethod::Password},
        {"Screen", "10.0.0.1", 5900, "", ConnectionKind::Vnc, AuthMethod::Password},
        {"build", "build.lab.example", 22, "ci", ConnectionKind::Ssh, AuthMethod::PublicKey},
        {"gateway", "10.0.0.1", 5900, "", ConnectionKind::Ssh, AuthMethod::PublicKey},
        {"wiki.corp", "wiki.corp", 2022, "", ConnectionKind::Ssh, AuthMethod::PublicKey},
    };
    EXPECT_EQ(targets(read_profiles(f.services.store.document())), expected);
    EXPECT_EQ(targets(f.app->profiles()), expected);

    // All five now count as already saved: the three just added and the two counted on the first
    // run.
    EXPECT_EQ(run_import(f), RunResult::success("No connections were imported from ~/.ssh/config; 5 were already "
                                                "saved. Include lines were not followed."));
    EXPECT_EQ(f.app->notice(),
              "No connections were imported from ~/.ssh/config; 5 were already saved. Include "
              "lines were not followed.");
    f.sync();
    EXPECT_EQ(targets(read_profiles(f.services.store.document())), expected);
}

TEST_F(SshImportApp, AFileThatCannotBeReadIsNoticedAndAddsNothing) {
    testing::AppFixture f;
    // A missing file has its own sentence, not the "could not be imported" form.
    EXPECT_EQ(run_import(f), RunResult::failure("There is no ~/.ssh/config to import."));
    EXPECT_EQ(f.app->notice(), "There is no ~/.ssh/config to import.");

    write_config("Host a\n  Port 0\n");
    EXPECT_EQ(run_import(f).sentence, "~/.ssh/config could not be imported: line 2: Port must be 1\u201365535.");
    // One byte past the limit gives the size message.
    fs::resize_file(home_ / ".ssh" / "config", kSshConfigMaxBytes + 1);
    EXPECT_EQ(run_import(f).sentence, "~/.ssh/config could not be imported: it is larger than 1 MiB.");
    {
        // HOME is unset only inside this block.
        testsupport::ScopedEnv no_home("HOME", nullptr);
        EXPECT_EQ(run_import(f).sentence, "~/.ssh/config could not be imported: HOME does not name a folder.");
    }
    // The notice still holds the last failure after HOME comes back.
    EXPECT_EQ(f.app->notice(), "~/.ssh/config could not be imported: HOME does not name a folder.");
    EXPECT_TRUE(f.app->profiles().empty());
    EXPECT_TRUE(read_profiles(f.services.store.document()).empty());
}

TEST_F(SshImportApp, ADocumentThatRefusesTheEditStopsTheImportAndSaysSo) {
    write_config("Host one two\n");
    testing::AppFixture f;
    f.store_profiles({make_profile("Kept", ConnectionKind::Vnc, "kept.example", 5900)});
    // Stderr is captured and discarded around the run, so the store's refusal output does not
    // reach the test log.
    store_faults::refuse_new_changes(f.services.store.path());
    ::testing::internal::CaptureStderr();
    const RunResult result = run_import(f);
    (void)::testing::internal::GetCapturedStderr();
    // The first host, "one", is refused and the import stops there; the sentence names it with the
    // store's reason.
    EXPECT_EQ(result,
              RunResult::failure(
                  "\u201cone\u201d could not be saved: the document file refused it (disk refused the write)."));
    EXPECT_EQ(f.app->notice(), result.sentence);
    // Only "Kept" remains, so nothing from the config reached the app's list either.
    ASSERT_EQ(f.app->profiles().size(), 1u);
    EXPECT_EQ(f.app->profiles()[0].name, "Kept");
}

TEST_F(SshImportApp, TheListsButtonAndItsAccessibilityNodeImport) {
    write_config("Host one\nHost two\n  User me\n");
    testing::FrameFixture frame;
    // The button exists from the first frame, with no click or message needed.
    ASSERT_TRUE(frame.has_region(message::ImportSshConfig{}));
    const host::Rect button = frame.region_of(message::ImportSshConfig{});
    // Beside "+ New", in the header.
    EXPECT_LT(button.x1, header_new_button(frame).x0);
    frame.click(button.center());
    EXPECT_EQ(frame.app().notice(), "Imported 2 connections from ~/.ssh/config.");
    EXPECT_EQ(frame.visible_names(), (std::vector<std::string>{"one", "two"}));

    const host::AccessNode tree = frame.app().build_accessibility_tree();
    const host::AccessNode* node = host::find_access_node(tree, kImportNodeId);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->label, "Import SSH config");
    EXPECT_EQ(node->role, host::AccessRole::Button);
    ASSERT_TRUE(node->bounds.has_value());
    EXPECT_EQ(*node->bounds, button);
    write_config("Host three\n");
    // The file is rewritten between runs; the press reads it again and adds only "three".
    EXPECT_TRUE(frame.app().invoke_control(kImportNodeId, host::AccessAction::Press, std::nullopt));
    EXPECT_EQ(frame.app().notice(), "Imported 1 connection from ~/.ssh/config.");
    frame.draw();
    // The list sorts by name, so "three" comes before "two".
    EXPECT_EQ(frame.visible_names(), (std::vector<std::string>{"one", "three", "two"}));

    // Narrow panes keep the button, with a shorter label.
    frame.layout(480, 800);
    frame.draw();
    const host::Rect narrow = frame.region_of(message::ImportSshConfig{});
    EXPECT_LT(narrow.width(), button.width());
    EXPECT_LT(narrow.x1, header_new_button(frame).x0);
}

}  // namespace
}  // namespace remote
