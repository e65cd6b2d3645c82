// The confirmations inside the application: the rechecks against changes made elsewhere while
// a dialog is open, the selection after a delete, and trusting and forgetting an SSH host key
// observed by a session whose far end the test holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "app/confirm/host_key_pin.h"
#include "doc/availability.h"
#include "doc/connections_document.h"
#include "frame_fixture.h"
#include "ssh/known_hosts_store.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using testing::FrameFixture;
using testing::make_profile;

// With live sessions on, every case uses a fresh fixture holding Box and Other. It opens a dialog,
// changes Box directly in the store, commits, syncs the app and presses Enter. A rename still
// deletes. A host or port change yields kChangedNotice and does nothing, and a deletion yields
// kRemovedNotice.
TEST(ConfirmWiringTest, ConfirmRechecksWhatChangedElsewhere) {
    testsupport::ScopedEnv live(std::string(kLiveSessionsVariable), "1");
    struct Case {
        const char* name;
        bool connect;  // else delete
        // The profile is passed by value so a case can edit its copy and upsert that copy.
        std::function<Status(host::Document&, ConnectionProfile)> elsewhere;
        std::optional<std::string_view> notice;
        bool acted;  // deleted, or the session started
    };
    const std::vector<Case> cases = {
        {"a rename during a delete still deletes", false,
         [](host::Document& d, ConnectionProfile p) { return rename_profile(d, p.id, "Renamed"); }, std::nullopt, true},
        {"a host change during a delete", false,
         [](host::Document& d, ConnectionProfile p) {
             p.host = "other.example";
             return upsert_profile(d, p);
         },
         kChangedNotice, false},
        {"a port change during a connect", true,
         [](host::Document& d, ConnectionProfile p) {
             p.port = 2200;
             return upsert_profile(d, p);
         },
         kChangedNotice, false},
        {"a deletion during a connect", true,
         [](host::Document& d, const ConnectionProfile& p) { return delete_profile(d, p.id); }, kRemovedNotice, false},
        {"nothing changed: connect", true, [](host::Document&, const ConnectionProfile&) { return Status{}; },
         std::nullopt, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConnectionProfile box = make_profile("Box", ConnectionKind::Ssh, "box.example", 22);
        FrameFixture f;
        f.fixture.store_profiles({box, make_profile("Other", ConnectionKind::Ssh, "o.example", 22)});
        if (c.connect)
            f.app().apply(message::RequestConnect{box.id});
        else
            f.app().apply(message::RequestDelete{box.id});
        ASSERT_TRUE(f.app().confirmation_open());

        // The change goes into the store and is committed before sync, so the app sees it only
        // through document_changed.
        ASSERT_TRUE(c.elsewhere(f.fixture.services.store.document(), box).ok());
        (void)f.fixture.services.store.commit();
        f.fixture.sync();
        ASSERT_TRUE(f.app().confirmation_open()) << "the dialog survives document changes";
        f.named_key("Enter");

        EXPECT_FALSE(f.app().confirmation_open());
        EXPECT_EQ(f.app().notice(), c.notice ? std::optional<std::string>(*c.notice) : std::nullopt);
        if (c.connect) {
            // For a connect, acting means Box has become the active session.
            EXPECT_EQ(f.app().active_session() == box.id, c.acted);
        } else {
            // Deletion is judged by reading the profiles back from the store document, not from
            // the app's state.
            const auto stored = read_profiles(f.fixture.services.store.document());
            const bool present =
                std::any_of(stored.begin(), stored.end(), [&](const auto& p) { return p.id == box.id; });
            EXPECT_EQ(present, !c.acted);
        }
    }
}

// An RDP connect skips the dialog and opens a session view with status Unavailable. Deleting an
// unknown id only sets a notice. Deleting the selected Beta through the accessible confirm button
// moves the selection to Alpha.
TEST(ConfirmWiringTest, RequestsWithoutADialogAndTheSelectionAfterADelete) {
    const auto alpha = make_profile("Alpha", ConnectionKind::Ssh, "a.example", 22);
    const auto beta = make_profile("Beta", ConnectionKind::Ssh, "b.example", 22);
    const auto legacy = make_profile("Legacy", ConnectionKind::Rdp, "r.example", 3389);
    FrameFixture f;
    f.fixture.store_profiles({alpha, beta, legacy});

    f.app().apply(message::RequestConnect{legacy.id});
    EXPECT_FALSE(f.app().confirmation_open()) << "RDP opens its not-available view at once";
    EXPECT_EQ(f.app().view(), ViewState(view::Session{legacy.id}));
    EXPECT_EQ(f.app().current_status()->kind, SessionStatus::Kind::Unavailable);
    f.app().apply(message::EndSession{});

    f.app().apply(message::RequestDelete{ConnectionId::generate()});
    EXPECT_EQ(f.app().notice(), std::string(kNoSuchConnectionNotice));
    EXPECT_FALSE(f.app().confirmation_open());

    f.app().apply(message::Select{beta.id});
    f.app().apply(message::RequestDelete{beta.id});
    // A valid request clears the notice the previous unknown-id delete left behind.
    EXPECT_EQ(f.app().notice(), std::nullopt) << "a request clears the notice";
    f.draw();
    const host::AccessNode tree = *f.app().accessibility_tree();
    const host::AccessNode* dialog = host::find_access_node(tree, "remote.confirmation.dialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->label, "Delete Beta?");
    EXPECT_EQ(dialog->description, "This removes the shared saved profile, not the remote machine.");
    // While the dialog is open, controls outside it refuse accessibility presses.
    EXPECT_FALSE(f.app().invoke_control("remote.nav.list", host::AccessAction::Press, std::nullopt));
    ASSERT_TRUE(f.app().invoke_control("remote.confirmation.confirm", host::AccessAction::Press, std::nullopt));
    EXPECT_EQ(f.app().selection(), alpha.id) << "the first visible profile";
    // Visible names keep their order without Beta: Alpha, then Legacy.
    EXPECT_EQ(f.visible_names(), (std::vector<std::string>{"Alpha", "Legacy"}));
}

class HostKeyConfirmTest : public ::testing::Test {
protected:
    // Each test gets an owner-only pin directory with REMOTE_SSH_KNOWN_HOSTS pointed at a file
    // inside it. Live sessions are on, and Box's session is already started, so last_ssh() is
    // Box's worker.
    void SetUp() override {
        const std::string dir = testsupport::make_temp_dir("pins");
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        store_ = dir + "/known-hosts.json";
        env_.emplace("REMOTE_SSH_KNOWN_HOSTS", store_.c_str());
        // Not a real session: the fake starter answers, but only for a ready profile.
        live_.emplace(std::string(kLiveSessionsVariable), "1");
        f_.fixture.store_profiles({box_});
        f_.app().start_session(box_.id);
    }
    // Sets the host-key cell of the newest worker. After a session restart, that is the new
    // worker, not the first.
    void show(HostKeyObservation observation) { f_.fixture.last_ssh().host_key->set(std::move(observation)); }
    std::size_t pins() { return load_known_hosts(store_).value().entries.size(); }

    // key_ is the key a server presents now; pinned_ stands for the one already trusted.
    const HostKeyIdentity key_{"ssh-ed25519", "SHA256:new"};
    const HostKeyIdentity pinned_{"ssh-ed25519", "SHA256:old"};
    const ConnectionProfile box_ = make_profile("Box", ConnectionKind::Ssh, "box.example", 22);
    std::filesystem::path store_;
    std::optional<testsupport::ScopedEnv> env_;
    std::optional<testsupport::ScopedEnv> live_;
    FrameFixture f_;
};

// An Unknown observation refuses forget but opens the trust dialog. If the shown key changes
// before Enter, nothing is stored. With the same key, Enter pins it and starts a second fake
// session.
TEST_F(HostKeyConfirmTest, TrustPinsTheShownKeyAndStartsAFreshSession) {
    show({HostKeyObservation::Unknown{key_}});
    f_.app().apply(message::RequestForgetKey{box_.id});
    EXPECT_EQ(f_.app().notice(), std::string(kNoChangedKeyNotice));
    EXPECT_FALSE(f_.app().confirmation_open());

    f_.app().apply(message::RequestTrustKey{box_.id});
    ASSERT_TRUE(f_.app().confirmation_open());
    f_.draw();
    const host::AccessNode tree = *f_.app().accessibility_tree();
    EXPECT_EQ(host::find_access_node(tree, "remote.confirmation.dialog")->label, "Trust SSH key for Box?");
    EXPECT_EQ(host::find_access_node(tree, "remote.confirmation.confirm")->label, "Trust key");

    // The key changes under the dialog: nothing is stored.
    show({HostKeyObservation::Unknown{pinned_}});
    f_.named_key("Enter");
    EXPECT_EQ(f_.app().notice(), std::string(kStaleTrustNotice));
    EXPECT_EQ(pins(), 0u);

    show({HostKeyObservation::Unknown{key_}});
    f_.app().apply(message::RequestTrustKey{box_.id});
    f_.named_key("Enter");
    ASSERT_EQ(pins(), 1u);
    EXPECT_EQ(load_known_hosts(store_).value().entries[0].identity, key_);
    // Trust ends with a new start, so a second worker exists and Box is still the active session.
    EXPECT_EQ(f_.fixture.ssh_workers.size(), 2u) << "a fresh connection checks the pinned key";
    EXPECT_EQ(f_.app().active_session(), box_.id);
}

// With pinned_ stored and Changed{pinned_, key_} shown, trust is refused. Escape cancels and keeps
// the pin. Confirming removes the pin, returns to the list view and ends the session.
TEST_F(HostKeyConfirmTest, ForgetRemovesThePinAndEndsTheSession) {
    ASSERT_TRUE(trust_host_key(store_, box_.host, box_.port, pinned_));
    show({HostKeyObservation::Changed{pinned_, key_}});
    f_.app().apply(message::RequestTrustKey{box_.id});
    EXPECT_EQ(f_.app().notice(), std::string(kNoNewKeyNotice));

    f_.app().apply(message::RequestForgetKey{box_.id});
    ASSERT_TRUE(f_.app().confirmation_open());
    f_.named_key("Escape");
    EXPECT_EQ(f_.app().notice(), std::string(kCancelledNotice));
    EXPECT_EQ(pins(), 1u);

    f_.app().apply(message::RequestForgetKey{box_.id});
    f_.named_key("Enter");
    EXPECT_EQ(f_.app().notice(), std::string(kForgotPinNotice));
    EXPECT_EQ(pins(), 0u);
    EXPECT_TRUE(std::holds_alternative<view::List>(f_.app().view()));
    EXPECT_FALSE(f_.app().active_session().has_value());

    // Nothing pinned any more: the session stays and says so.
    f_.app().start_session(box_.id);
    show({HostKeyObservation::Changed{pinned_, key_}});
    f_.app().apply(message::RequestForgetKey{box_.id});
    f_.named_key("Enter");
    EXPECT_EQ(f_.app().notice(), std::string(kNoPinNotice));
    EXPECT_EQ(f_.app().active_session(), box_.id);
}

}  // namespace
}  // namespace remote
