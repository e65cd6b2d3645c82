/*
 * Implements the request, cancel and confirm rules over a ConfirmationState. Each request looks
 * the profile up by id in the cached list and, on success, stores a pending variant that holds the
 * id and a snapshot string of the profile's target fields. Confirm takes the pending value out
 * first, so the dialog closes whatever the recheck finds. It then compares a fresh snapshot with
 * the stored one and, for the two key confirmations, asks the prompt lookup which key is shown
 * now. A failed check reports only through the notice and a Nothing outcome; a passed one returns
 * the outcome for the caller to carry out.
 */
#include "app/confirm/confirmation.h"
#include "core/overloaded.h"

#include <algorithm>

#include "doc/availability.h"

namespace remote {
namespace {

// Linear search by id: if ids repeat, the first match wins, and null means the profile is no
// longer in the list.
const ConnectionProfile* find_profile(const std::vector<ConnectionProfile>& profiles, const ConnectionId& id) {
    auto it = std::find_if(profiles.begin(), profiles.end(), [&](const ConnectionProfile& p) { return p.id == id; });
    return it == profiles.end() ? nullptr : &*it;
}

// Null both when there is no prompt and when the prompt's reason is another alternative, so
// callers test a single pointer.
const HostKeyObservation::Unknown* unknown_key(const std::optional<HostKeyObservation>& prompt) {
    return prompt ? std::get_if<HostKeyObservation::Unknown>(&prompt->reason) : nullptr;
}

const HostKeyObservation::Changed* changed_key(const std::optional<HostKeyObservation>& prompt) {
    return prompt ? std::get_if<HostKeyObservation::Changed>(&prompt->reason) : nullptr;
}

// All four confirmation alternatives have a snapshot member, so the generic lambda fits each of
// them; the returned reference points into `pending`, which must outlive it.
const std::string& stored_snapshot(const PendingConfirmation& pending) {
    return std::visit([](const auto& c) -> const std::string& { return c.snapshot; }, pending);
}

}  // namespace

const ConnectionId& confirmation_id(const PendingConfirmation& pending) {
    return std::visit([](const auto& c) -> const ConnectionId& { return c.id; }, pending);
}

// The separators keep the fields apart: host "a" with port 22 gives "…|a|22|…", while host "a2"
// with port 2 gives "…|a2|2|…", so the two snapshots differ.
std::string profile_snapshot(const ConnectionProfile& profile) {
    std::string snapshot;
    snapshot += document_value(profile.kind);
    snapshot += '|';
    snapshot += profile.host;
    snapshot += '|';
    snapshot += std::to_string(profile.port);
    snapshot += '|';
    snapshot += profile.user;
    snapshot += '|';
    snapshot += document_value(profile.auth);
    return snapshot;
}

RequestEffect request_connect(ConfirmationState& state, const std::vector<ConnectionProfile>& profiles,
                              const ConnectionId& id) {
    const ConnectionProfile* profile = find_profile(profiles, id);
    if (!profile) {
        state.notice = std::string(kNoSuchConnectionNotice);
        return RequestEffect::None;
    }
    // A profile that is not ready skips the dialog entirely, and the state and notice stay
    // untouched.
    if (!is_ready(transport_availability(*profile))) return RequestEffect::ConnectNow;
    // Clears any earlier notice so that an older message is not left showing beside the new
    // dialog.
    state.notice.reset();
    // A new request replaces any dialog that was already pending.
    state.pending = confirmation::Connect{id, profile_snapshot(*profile)};
    return RequestEffect::DropFocus;
}

RequestEffect request_delete(ConfirmationState& state, const std::vector<ConnectionProfile>& profiles,
                             const ConnectionId& id) {
    const ConnectionProfile* profile = find_profile(profiles, id);
    if (!profile) {
        state.notice = std::string(kNoSuchConnectionNotice);
        return RequestEffect::None;
    }
    state.notice.reset();
    state.pending = confirmation::Delete{id, profile_snapshot(*profile)};
    return RequestEffect::DropFocus;
}

void request_trust_key(ConfirmationState& state, const std::vector<ConnectionProfile>& profiles, const ConnectionId& id,
                       const std::optional<HostKeyObservation>& prompt) {
    const ConnectionProfile* profile = find_profile(profiles, id);
    // An unknown id returns here without a notice, unlike request_connect and request_delete.
    if (!profile) return;
    const auto* unknown = unknown_key(prompt);
    // Only an Unknown reason can be trusted; a Changed reason or no prompt at all sets the notice
    // and leaves any pending dialog as it was.
    if (!unknown) {
        state.notice = std::string(kNoNewKeyNotice);
        return;
    }
    // The observed key is kept in the pending value so that confirm can check the prompt still
    // shows exactly this key.
    state.pending = confirmation::TrustKey{id, profile_snapshot(*profile), unknown->observed};
}

void request_forget_key(ConfirmationState& state, const std::vector<ConnectionProfile>& profiles,
                        const ConnectionId& id, const std::optional<HostKeyObservation>& prompt) {
    const ConnectionProfile* profile = find_profile(profiles, id);
    if (!profile) return;
    const auto* changed = changed_key(prompt);
    if (!changed) {
        state.notice = std::string(kNoChangedKeyNotice);
        return;
    }
    // The whole Changed observation is stored, and confirm compares it with operator==.
    state.pending = confirmation::ForgetKey{id, profile_snapshot(*profile), *changed};
}

// Sets the cancelled notice even when nothing was pending.
void cancel_pending(ConfirmationState& state) {
    state.pending.reset();
    state.notice = std::string(kCancelledNotice);
}

ConfirmOutcome confirm_pending(ConfirmationState& state, const std::vector<ConnectionProfile>& profiles,
                               const HostKeyPromptLookup& prompt) {
    if (!state.pending) return confirmed::Nothing{};
    // Moving the value out and resetting before any recheck closes the dialog on every path below,
    // including the failing ones.
    const PendingConfirmation pending = std::move(*state.pending);
    state.pending.reset();

    const ConnectionProfile* profile = find_profile(profiles, confirmation_id(pending));
    if (!profile) {
        state.notice = std::string(kRemovedNotice);
        return confirmed::Nothing{};
    }
    // An edit to kind, host, port, user or auth while the dialog was open rejects the
    // confirmation; a rename alone still passes, because the name is not part of the snapshot.
    if (profile_snapshot(*profile) != stored_snapshot(pending)) {
        state.notice = std::string(kChangedNotice);
        return confirmed::Nothing{};
    }
    return std::visit(Overloaded{
                          [&](const confirmation::Connect& c) -> ConfirmOutcome { return confirmed::ConnectNow{c.id}; },
                          [&](const confirmation::Delete& c) -> ConfirmOutcome {
                              return confirmed::Delete{action::DeleteConnection{c.id}};
                          },
                          [&](const confirmation::TrustKey& c) -> ConfirmOutcome {
                              // Without a lookup function, `shown` is empty and the trust is
                              // refused as stale.
                              const auto shown = prompt ? prompt(c.id) : std::nullopt;
                              const auto* unknown = unknown_key(shown);
                              if (!unknown || unknown->observed != c.key) {
                                  state.notice = std::string(kStaleTrustNotice);
                                  return confirmed::Nothing{};
                              }
                              // Host and port come from the current profile, and the snapshot
                              // check above has just shown them equal to the values seen when the
                              // dialog opened.
                              return confirmed::TrustKey{c.id, profile->host, profile->port, c.key};
                          },
                          [&](const confirmation::ForgetKey& c) -> ConfirmOutcome {
                              const auto shown = prompt ? prompt(c.id) : std::nullopt;
                              const auto* changed = changed_key(shown);
                              if (!changed || *changed != c.changed) {
                                  state.notice = std::string(kStaleForgetNotice);
                                  return confirmed::Nothing{};
                              }
                              return confirmed::ForgetKey{c.id, profile->host, profile->port};
                          },
                      },
                      pending);
}

}  // namespace remote
