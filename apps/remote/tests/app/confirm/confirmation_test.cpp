/*
 * Tests the confirmation state functions directly, without any UI. A request either records a
 * PendingConfirmation, which holds the profile id and a snapshot of its target and access, or sets
 * a notice explaining why not. confirm_pending then rechecks that snapshot against the current
 * list, or the remembered host key against the current prompt, before yielding a confirmed
 * outcome. pin_host_key and unpin_host_key write to a known-hosts file in a temporary directory.
 */
#include "app/confirm/confirmation.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/confirm/host_key_pin.h"
#include "doc/availability.h"
#include "ssh/known_hosts_store.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

// A fully populated SSH-style profile; kind, host and port come from the caller.
ConnectionProfile profile(ConnectionKind kind, std::string host, std::uint16_t port) {
    ConnectionProfile p;
    p.id = ConnectionId::generate();
    p.name = "Build box";
    p.host = std::move(host);
    p.port = port;
    p.user = "ops";
    p.kind = kind;
    p.auth = AuthMethod::Password;
    p.last_used = "Never";
    return p;
}

// Two identities with the same algorithm that differ only in fingerprint. The tests use them as
// the pinned key and the seen key.
const HostKeyIdentity kKeyA{"ssh-ed25519", "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"};
const HostKeyIdentity kKeyB{"ssh-ed25519", "SHA256:BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB"};

std::optional<HostKeyObservation> unknown(const HostKeyIdentity& key) {
    return HostKeyObservation{HostKeyObservation::Unknown{key}};
}
std::optional<HostKeyObservation> changed(const HostKeyIdentity& pin, const HostKeyIdentity& seen) {
    return HostKeyObservation{HostKeyObservation::Changed{pin, seen}};
}

// The lookup returns the same observation whatever id it is asked about.
HostKeyPromptLookup showing(std::optional<HostKeyObservation> prompt) {
    return [prompt](const ConnectionId&) { return prompt; };
}

class Confirmations : public ::testing::Test {
protected:
    // Every test runs with kLiveSessionsVariable set. One test unsets it to show SSH requests
    // skipping the dialog.
    testsupport::ScopedEnv live_{std::string(kLiveSessionsVariable), ""};
    ConnectionProfile ssh_ = profile(ConnectionKind::Ssh, "build.example", 22);
    std::vector<ConnectionProfile> profiles_{ssh_};
    ConfirmationState state_;
};

TEST_F(Confirmations, TheSnapshotCoversTargetAndAccessOnly) {
    // The snapshot joins kind, host, port, user and auth label with '|'. Name, group, favorite,
    // presence and last_used are left out, so edits to them do not make a pending confirmation
    // stale.
    EXPECT_EQ(profile_snapshot(ssh_), "SSH|build.example|22|ops|Password");
    ConnectionProfile renamed = ssh_;
    renamed.name = "Other";
    renamed.group = "g";
    renamed.favorite = true;
    renamed.presence = Presence::Online;
    renamed.last_used = "just now";
    EXPECT_EQ(profile_snapshot(renamed), profile_snapshot(ssh_));
    ConnectionProfile key = ssh_;
    key.auth = AuthMethod::PublicKey;
    EXPECT_EQ(profile_snapshot(key), "SSH|build.example|22|ops|Public key");
}

// An unknown id returns None, replaces any notice with kNoSuchConnectionNotice and leaves nothing
// pending. A listed id returns DropFocus, records id plus snapshot, and clears the notice.
TEST_F(Confirmations, RequestsOpenADialogOrSayWhyNot) {
    state_.notice = "old";
    EXPECT_EQ(request_connect(state_, profiles_, ConnectionId::generate()), RequestEffect::None);
    EXPECT_EQ(state_.notice, kNoSuchConnectionNotice);
    EXPECT_FALSE(state_.pending);
    EXPECT_EQ(request_delete(state_, profiles_, ConnectionId::generate()), RequestEffect::None);
    EXPECT_EQ(state_.notice, kNoSuchConnectionNotice);

    EXPECT_EQ(request_connect(state_, profiles_, ssh_.id), RequestEffect::DropFocus);
    EXPECT_EQ(state_.pending, PendingConfirmation{(confirmation::Connect{ssh_.id, profile_snapshot(ssh_)})});
    EXPECT_FALSE(state_.notice);

    state_.notice = "old";
    EXPECT_EQ(request_delete(state_, profiles_, ssh_.id), RequestEffect::DropFocus);
    EXPECT_EQ(state_.pending, PendingConfirmation{(confirmation::Delete{ssh_.id, profile_snapshot(ssh_)})});
    EXPECT_FALSE(state_.notice);
}

// An RDP profile returns ConnectNow without a dialog. With the variable unset, an SSH profile does
// the same.
TEST_F(Confirmations, AProfileThatCannotOpenGoesStraightToItsSessionView) {
    ConnectionProfile rdp = profile(ConnectionKind::Rdp, "old.example", 3389);
    profiles_.push_back(rdp);
    EXPECT_EQ(request_connect(state_, profiles_, rdp.id), RequestEffect::ConnectNow);
    EXPECT_FALSE(state_.pending);

    testsupport::ScopedEnv no_live(std::string(kLiveSessionsVariable), nullptr);
    EXPECT_EQ(request_connect(state_, profiles_, ssh_.id), RequestEffect::ConnectNow);
    EXPECT_FALSE(state_.pending);
}

// Both connect and delete are run through every case. Renames and favorites still act. A change to
// host, port, user or auth yields Nothing with kChangedNotice, and a removal yields
// kRemovedNotice. Pending is cleared in every case.
TEST_F(Confirmations, ConfirmRechecksTheProfileBeforeActing) {
    struct Case {
        const char* what;
        bool remove;
        std::function<void(ConnectionProfile&)> edit;
        std::optional<std::string_view> notice;
    };
    const std::vector<Case> cases = {
        {"unchanged", false, [](ConnectionProfile&) {}, std::nullopt},
        {"renamed elsewhere", false,
         [](ConnectionProfile& p) {
             p.name = "Renamed";
             p.favorite = true;
         },
         std::nullopt},
        {"host changed", false, [](ConnectionProfile& p) { p.host = "other.example"; }, kChangedNotice},
        {"port changed", false, [](ConnectionProfile& p) { p.port = 2222; }, kChangedNotice},
        {"user changed", false, [](ConnectionProfile& p) { p.user = "root"; }, kChangedNotice},
        {"auth changed", false, [](ConnectionProfile& p) { p.auth = AuthMethod::PublicKey; }, kChangedNotice},
        {"removed", true, [](ConnectionProfile&) {}, kRemovedNotice},
    };
    for (bool deleting : {false, true}) {
        for (const Case& c : cases) {
            ConfirmationState state;
            std::vector<ConnectionProfile> listed = profiles_;
            deleting ? (void)request_delete(state, listed, ssh_.id) : (void)request_connect(state, listed, ssh_.id);
            ASSERT_TRUE(state.pending) << c.what;
            // The edit comes after the request, so the pending snapshot still describes the
            // profile as it was when asked.
            c.edit(listed[0]);
            if (c.remove) listed.clear();
            ConfirmOutcome outcome = confirm_pending(state, listed, showing(std::nullopt));
            EXPECT_FALSE(state.pending) << c.what;
            if (c.notice) {
                EXPECT_EQ(outcome, ConfirmOutcome{confirmed::Nothing{}}) << c.what;
                EXPECT_EQ(state.notice, *c.notice) << c.what;
            } else if (deleting) {
                EXPECT_EQ(outcome, ConfirmOutcome{(confirmed::Delete{{ssh_.id}})}) << c.what;
            } else {
                EXPECT_EQ(outcome, ConfirmOutcome{confirmed::ConnectNow{ssh_.id}}) << c.what;
            }
        }
    }
}

// Confirming with nothing pending yields Nothing and leaves an existing notice alone. Cancel
// clears pending and sets kCancelledNotice, and a confirm after that does nothing.
TEST_F(Confirmations, CancelAndAnEmptyConfirm) {
    state_.notice = "kept";
    EXPECT_EQ(confirm_pending(state_, profiles_, showing(std::nullopt)), ConfirmOutcome{confirmed::Nothing{}});
    EXPECT_EQ(state_.notice, "kept");

    (void)request_delete(state_, profiles_, ssh_.id);
    cancel_pending(state_);
    EXPECT_FALSE(state_.pending);
    EXPECT_EQ(state_.notice, kCancelledNotice);
    EXPECT_EQ(confirm_pending(state_, profiles_, showing(std::nullopt)), ConfirmOutcome{confirmed::Nothing{}});
}

// Trust needs an Unknown observation and forget needs a Changed one. Any other prompt, including
// none or StoreUnavailable, sets the matching notice and leaves nothing pending.
TEST_F(Confirmations, KeyRequestsNeedTheMatchingPrompt) {
    struct Case {
        const char* what;
        bool trust;
        std::optional<HostKeyObservation> prompt;
        std::optional<std::string_view> notice;
    };
    const std::vector<Case> cases = {
        {"trust a new key", true, unknown(kKeyA), std::nullopt},
        {"trust a changed key", true, changed(kKeyA, kKeyB), kNoNewKeyNotice},
        {"trust without a prompt", true, std::nullopt, kNoNewKeyNotice},
        {"trust with the store unavailable", true, HostKeyObservation{HostKeyObservation::StoreUnavailable{"x"}},
         kNoNewKeyNotice},
        {"forget a changed key", false, changed(kKeyA, kKeyB), std::nullopt},
        {"forget a new key", false, unknown(kKeyA), kNoChangedKeyNotice},
        {"forget without a prompt", false, std::nullopt, kNoChangedKeyNotice},
    };
    for (const Case& c : cases) {
        ConfirmationState state;
        c.trust ? request_trust_key(state, profiles_, ssh_.id, c.prompt)
                : request_forget_key(state, profiles_, ssh_.id, c.prompt);
        // A pending confirmation exists exactly when the case expects no notice.
        EXPECT_EQ(state.pending.has_value(), !c.notice) << c.what;
        if (c.notice) {
            EXPECT_EQ(state.notice, *c.notice) << c.what;
        }
    }

    ConfirmationState state;
    request_trust_key(state, profiles_, ConnectionId::generate(), unknown(kKeyA));
    request_forget_key(state, profiles_, ConnectionId::generate(), changed(kKeyA, kKeyB));
    // Unlike request_connect and request_delete, the key requests set no notice for an unknown id.
    EXPECT_FALSE(state.pending || state.notice);  // unlisted ids are ignored
}

// Confirm compares the observation remembered at request time with the one shown now. Unknown{A}
// against Unknown{B} is stale. Changed{A,B} against Changed{A,A}, or against no prompt, is stale.
// Only an identical prompt yields an outcome, and that outcome carries the profile's host and
// port.
TEST_F(Confirmations, KeyConfirmationsRecheckTheObservedKey) {
    request_trust_key(state_, profiles_, ssh_.id, unknown(kKeyA));
    EXPECT_EQ(confirm_pending(state_, profiles_, showing(unknown(kKeyB))), ConfirmOutcome{confirmed::Nothing{}});
    EXPECT_EQ(state_.notice, kStaleTrustNotice);

    request_trust_key(state_, profiles_, ssh_.id, unknown(kKeyA));
    EXPECT_EQ(confirm_pending(state_, profiles_, showing(unknown(kKeyA))),
              ConfirmOutcome{(confirmed::TrustKey{ssh_.id, "build.example", 22, kKeyA})});

    request_forget_key(state_, profiles_, ssh_.id, changed(kKeyA, kKeyB));
    EXPECT_EQ(confirm_pending(state_, profiles_, showing(changed(kKeyA, kKeyA))), ConfirmOutcome{confirmed::Nothing{}});
    EXPECT_EQ(state_.notice, kStaleForgetNotice);

    request_forget_key(state_, profiles_, ssh_.id, changed(kKeyA, kKeyB));
    EXPECT_EQ(confirm_pending(state_, profiles_, showing(std::nullopt)), ConfirmOutcome{confirmed::Nothing{}});
    EXPECT_EQ(state_.notice, kStaleForgetNotice);

    request_forget_key(state_, profiles_, ssh_.id, changed(kKeyA, kKeyB));
    EXPECT_EQ(confirm_pending(state_, profiles_, showing(changed(kKeyA, kKeyB))),
              ConfirmOutcome{(confirmed::ForgetKey{ssh_.id, "build.example", 22})});
}

TEST_F(Confirmations, PinningAndUnpinningGoThroughTheStoreWithTheirNotices) {
    const std::filesystem::path dir = testsupport::make_temp_dir("pins");
    ::chmod(dir.c_str(), 0700);
    const std::filesystem::path file = dir / "known-hosts.json";
    const confirmed::TrustKey trust{ssh_.id, "build.example", 22, kKeyA};
    const confirmed::ForgetKey forget{ssh_.id, "build.example", 22};

    // Passed an Error instead of a path, each call returns false and sets a notice that ends with
    // the error's message.
    EXPECT_FALSE(pin_host_key(state_, trust, Error{"no state directory"}));
    EXPECT_EQ(state_.notice, "Could not use private SSH host-key storage: no state directory");
    EXPECT_FALSE(unpin_host_key(state_, forget, Error{"no state directory"}));
    EXPECT_EQ(state_.notice, "Could not use private SSH host-key storage: no state directory");

    state_.notice.reset();
    // A successful pin leaves the notice unset and writes a single entry of host, port and key.
    EXPECT_TRUE(pin_host_key(state_, trust, file));
    EXPECT_FALSE(state_.notice);
    auto stored = load_known_hosts(file);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->entries, (std::vector<KnownHostEntry>{{"build.example", 22, kKeyA}}));

    // A different key for a pinned target is refused by the store, never overwritten.
    EXPECT_FALSE(pin_host_key(state_, {ssh_.id, "build.example", 22, kKeyB}, file));
    ASSERT_TRUE(state_.notice);
    EXPECT_EQ(state_.notice->rfind("Could not save SSH host-key trust: ", 0), 0u) << *state_.notice;

    // The first unpin removes the entry and sets kForgotPinNotice. A second one finds nothing, so
    // it returns false with kNoPinNotice.
    EXPECT_TRUE(unpin_host_key(state_, forget, file));
    EXPECT_EQ(state_.notice, kForgotPinNotice);
    EXPECT_TRUE(load_known_hosts(file)->entries.empty());
    EXPECT_FALSE(unpin_host_key(state_, forget, file));
    EXPECT_EQ(state_.notice, kNoPinNotice);

    ::chmod(dir.c_str(), 0755);  // open to others: the store refuses it
    EXPECT_FALSE(unpin_host_key(state_, forget, file));
    EXPECT_EQ(state_.notice->rfind("Could not forget SSH host-key trust: ", 0), 0u) << *state_.notice;
}

}  // namespace
}  // namespace remote
