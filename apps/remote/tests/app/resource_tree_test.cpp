/*
 * Tests build_resource_tree, which turns saved profiles and optional session facts into a resource
 * tree. The root, remote.connections, has one child per profile, plus a session child when the
 * facts name a profile still in the list. Each action spec is invoked through host::invoke, and
 * its payload is decoded back through action_codec into a RemoteAction edit or a RemoteOperation,
 * so every check is a round trip from spec to decoded value. The REMOTE_LIVE_SESSIONS variable
 * decides whether Connect is available.
 */
#include "actions/resource_tree.h"

#include <gtest/gtest.h>

#include "actions/action_codec.h"
#include "app_fixture.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using testing::make_profile;

// Throws instead of returning null, so a missing action fails the test with both ids named rather
// than crashing on a null dereference.
const host::ActionSpec& action(const host::Resource& resource, std::string_view id) {
    const host::ActionSpec* spec = resource.find_action(id);
    if (!spec) throw std::runtime_error("no action " + std::string(id) + " on " + resource.id);
    return *spec;
}

std::vector<std::string> action_ids(const host::Resource& resource) {
    std::vector<std::string> ids;
    for (const auto& a : resource.actions) ids.push_back(a.id);
    return ids;
}

// std::get throws if the action produced an operation instead of an edit, and value() throws if
// the payload does not decode. Either way the test fails loudly.
RemoteAction invoked_edit(const host::ActionSpec& spec, const host::ActionArgs& args = {}) {
    auto invocation = host::invoke(spec, args);
    return decode_action(std::get<host::EditInvocation>(invocation).payload).value();
}

// Before decoding, this also checks that the operation's kind fits the type the spec declares.
RemoteOperation invoked_operation(const host::ActionSpec& spec, const host::ActionArgs& args = {}) {
    auto invocation = host::invoke(spec, args);
    const auto& op = std::get<host::OperationInvocation>(invocation);
    EXPECT_TRUE(host::enforce_operation_type(spec, op).ok());
    return decode_operation(op.kind, op.payload)->value();
}

TEST(ResourceTreeTest, EmptyTreeIsTheRootWithItsThreeActions) {
    // With no profiles and no session there are no children, and the three root actions keep the
    // order open, new, import-ssh-config.
    auto root = build_resource_tree({}, {}, std::nullopt);
    EXPECT_EQ(root.id, "remote.connections");
    EXPECT_EQ(root.type, "remote.connection-list");
    EXPECT_EQ(root.label, "Remote connections");
    EXPECT_TRUE(root.children.empty());
    EXPECT_EQ(action_ids(root), (std::vector<std::string>{"open", "new", "import-ssh-config"}));
    EXPECT_EQ(action(root, "open").label, "Show connections");
    EXPECT_EQ(invoked_operation(action(root, "new")), RemoteOperation(operation::NewConnectionForm{}));
    EXPECT_EQ(std::get<host::ProducesOperation>(action(root, "open").produces).type, host::OperationType::View);
    const auto& import = action(root, "import-ssh-config");
    EXPECT_EQ(invoked_operation(import), RemoteOperation(operation::ImportSshConfig{}));
    EXPECT_EQ(std::get<host::ProducesOperation>(import.produces).type, host::OperationType::View);
}

TEST(ResourceTreeTest, ConnectionsAndTheirActions) {
    // A null value unsets the variable, so Connect carries the capability reason. RDP carries a
    // different code for its transport.
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", nullptr);
    auto blank = make_profile("   ", ConnectionKind::Ssh, "shell.example", 22);
    blank.favorite = true;
    auto rdp = make_profile("Win", ConnectionKind::Rdp, "10.0.0.9", 3389);
    const std::vector<ConnectionProfile> profiles = {blank, rdp};
    // Because the facts name blank, a session child follows the two profile children, giving three
    // in all.
    auto root = build_resource_tree(profiles, profiles, SessionFacts{blank.id, false, std::nullopt, false});
    ASSERT_EQ(root.children.size(), 3u);

    const host::Resource& first = root.children[0];
    EXPECT_EQ(first.id, "remote.connection:" + blank.id.to_string());
    EXPECT_EQ(first.type, "remote.connection");
    // A name of only spaces falls back to the host for the connection's label. The session label
    // uses the raw name: "   " plus " session" gives four leading spaces.
    EXPECT_EQ(first.label, "shell.example");
    EXPECT_EQ(action_ids(first), (std::vector<std::string>{"open", "connect", "rename", "favorite", "delete"}));
    EXPECT_EQ(root.children[2].label, "    session");

    const auto& connect = action(first, "connect");
    ASSERT_TRUE(connect.unavailable.has_value());
    EXPECT_EQ(connect.unavailable->code, "live_session_capability_required");
    EXPECT_EQ(connect.unavailable->sentence,
              "SSH is installed, but this build has not been granted live network access.");
    EXPECT_EQ(connect.contract, (std::vector<std::string>{"network", "session"}));
    // The description is the fixed opening sentence followed by the same sentence that explains
    // why the action is unavailable.
    EXPECT_EQ(*connect.description,
              "Open a live session to this saved connection. SSH is installed, but this build "
              "has not been granted live network access.");
    EXPECT_EQ(action(root.children[1], "connect").unavailable->code, "transport_backend_unavailable");

    const auto& favorite = action(first, "favorite");
    // The label reflects the current state, and the edit sets the opposite: blank is a favourite,
    // so it reads "Remove" and decodes to SetFavorite false.
    EXPECT_EQ(favorite.label, "Remove from favourites");
    EXPECT_EQ(invoked_edit(favorite), RemoteAction(action::SetFavorite{blank.id, false}));
    EXPECT_EQ(action(root.children[1], "favorite").label, "Add to favourites");

    EXPECT_TRUE(action(first, "delete").is_destructive);
    // Every action except delete must be non-destructive.
    for (const auto& a : first.actions) EXPECT_EQ(a.is_destructive, a.id == "delete") << a.id;
    // Without arguments, rename decodes to an empty name. A "value" argument becomes the new name.
    EXPECT_EQ(invoked_edit(action(first, "rename")), RemoteAction(action::RenameConnection{blank.id, ""}));
    EXPECT_EQ(invoked_edit(action(first, "rename"), host::ActionArgs{{{"value", "Shell"}}}),
              RemoteAction(action::RenameConnection{blank.id, "Shell"}));
    auto params = host::derive_input(action(first, "rename"));
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0].label, "New name");
    EXPECT_EQ(params[0].placeholder, "connection name");
}

TEST(ResourceTreeTest, ReadyConnectHasNoReasonButKeepsTheSentence) {
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    auto vnc = make_profile("Desk", ConnectionKind::Vnc, "127.0.0.1", 5900);
    auto root = build_resource_tree({vnc}, {vnc}, std::nullopt);
    const auto& connect = action(root.children[0], "connect");
    // A ready Connect has no unavailable reason but still appends a readiness sentence to its
    // description.
    EXPECT_FALSE(connect.unavailable.has_value());
    EXPECT_EQ(*connect.description,
              "Open a live session to this saved connection. This transport is ready to connect.");
    EXPECT_EQ(invoked_operation(connect), RemoteOperation(operation::Connect{vnc.id}));
}

TEST(ResourceTreeTest, SessionResource) {
    auto p = make_profile("Box", ConnectionKind::Ssh, "127.0.0.1", 22);
    const HostKeyIdentity key{"ssh-ed25519", "SHA256:abc"};

    // With the second fact false, send-text is listed but unavailable. It is still invokable and
    // decodes to SendText with empty or given text.
    auto vnc_like = build_resource_tree({p}, {p}, SessionFacts{p.id, false, std::nullopt, false});
    const host::Resource& session = vnc_like.children.back();
    EXPECT_EQ(session.id, "remote.session:" + p.id.to_string());
    EXPECT_EQ(session.type, "remote.session");
    EXPECT_EQ(session.label, "Box session");
    EXPECT_EQ(action_ids(session), (std::vector<std::string>{"disconnect", "send-text"}));
    const auto& send = action(session, "send-text");
    ASSERT_TRUE(send.unavailable.has_value());
    EXPECT_EQ(send.unavailable->code, "terminal_not_connected");
    EXPECT_EQ(send.unavailable->sentence, "Text input requires a connected SSH terminal");
    EXPECT_EQ(invoked_operation(send), RemoteOperation(operation::SendText{p.id, ""}));
    EXPECT_EQ(invoked_operation(send, host::ActionArgs{{{"text", "ls\n"}}}),
              RemoteOperation(operation::SendText{p.id, "ls\n"}));
    EXPECT_EQ(host::derive_input(send)[0].description, "Text to deliver to the connected SSH terminal");
    EXPECT_EQ(send.contract, (std::vector<std::string>{"remote-input", "session"}));

    // Setting the second fact and supplying a key makes send-text available and adds
    // trust-host-key. That action's description and operation carry the key's type and
    // fingerprint.
    auto unknown = build_resource_tree({p}, {p}, SessionFacts{p.id, true, key, false});
    const host::Resource& trusting = unknown.children.back();
    EXPECT_EQ(action_ids(trusting), (std::vector<std::string>{"disconnect", "send-text", "trust-host-key"}));
    EXPECT_FALSE(action(trusting, "send-text").unavailable.has_value());
    EXPECT_EQ(*action(trusting, "trust-host-key").description,
              "Explicitly trust ssh-ed25519 SHA256:abc for this device only after out-of-band verification.");
    EXPECT_EQ(invoked_operation(action(trusting, "trust-host-key")),
              RemoteOperation(operation::TrustSshHostKey{p.id, key}));

    // Setting the fourth fact adds forget-host-key instead.
    auto changed = build_resource_tree({p}, {p}, SessionFacts{p.id, false, std::nullopt, true});
    EXPECT_EQ(action_ids(changed.children.back()),
              (std::vector<std::string>{"disconnect", "send-text", "forget-host-key"}));

    // The profile is gone from the cached list: no session resource.
    auto gone = build_resource_tree({}, {}, SessionFacts{p.id, true, std::nullopt, false});
    EXPECT_TRUE(gone.children.empty());
}

TEST(ResourceTreeTest, TheApplicationListsItsVncSessionWithoutTextInput) {
    testsupport::ScopedEnv live("REMOTE_LIVE_SESSIONS", "1");
    testing::AppFixture f;
    // Port 1 on loopback refuses; the session stays in place, failed.
    auto vnc = make_profile("Desk", ConnectionKind::Vnc, "127.0.0.1", 1);
    f.store_profiles({vnc});
    f.app->start_session(vnc.id);
    auto root = f.app->list_resources(f.services.store.document());
    ASSERT_EQ(root.children.size(), 2u);
    // Even with live sessions on, the failed VNC session offers send-text only as unavailable.
    EXPECT_EQ(action(root.children[1], "send-text").unavailable->code, "terminal_not_connected");
}

}  // namespace
}  // namespace remote
