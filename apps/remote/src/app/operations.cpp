/*
 * Turns the host's operation requests into work on the remote app. Payloads are decoded into a
 * RemoteOperation and checked against the contract the host declared. The operation is then either
 * carried out at once (run_operation, then carry_out) or started as background work
 * (begin_operation, then begin). At most one background operation lives in the session screen's
 * pending slot, as a pending::Connect or a pending::Input. The host then calls poll_operation with
 * the same id until an outcome arrives, which empties the slot. Each pending record keeps the
 * session identity it began under, so a newer session turns the poll into a failure instead of a
 * report about the wrong session.
 */
#include "actions/action_codec.h"
#include "app/remote_app.h"
#include "app/ssh_import.h"
#include "core/overloaded.h"
#include "ssh/known_hosts_path.h"
#include "ssh/known_hosts_store.h"
#include "ssh/ssh_config.h"

namespace remote {
namespace {

using host::BeginResult;
using host::OperationOutcome;
using host::RunResult;

// These sentences become the failure, refusal or cancellation text the host receives, so callers
// see exactly these words.
constexpr std::string_view kContractMismatch = "remote operation kind does not match its declared contract";
constexpr std::string_view kNoSuchConnection = "saved connection no longer exists";
constexpr std::string_view kNotActive = "that remote session is no longer active";
constexpr std::string_view kBusy = "another remote operation is still running";
constexpr std::string_view kViewOperation = "view operations do not start background work";
constexpr std::string_view kDidNotStart = "remote transport did not start";
constexpr std::string_view kStaleKey = "the observed SSH host key is stale; reconnect to inspect the current key";
constexpr std::string_view kNotChangedKey = "only the currently observed changed SSH host key can be forgotten";
constexpr std::string_view kCancelled = "remote connection attempt cancelled";
constexpr std::string_view kConnectReplaced = "the connection attempt was superseded by a newer session";
constexpr std::string_view kInputReplaced = "the SSH session ended before input delivery was acknowledged";
constexpr std::string_view kClosedEarly = "remote connection closed before it became ready";
constexpr std::string_view kWorkerLost = "remote input worker stopped before acknowledgement";

// A View contract maps to the host's View type and every other contract to Session, so a Connect
// arriving with a View contract fails the check in run_operation without touching any session.
host::OperationType own_contract(const RemoteOperation& operation) {
    return operation_contract(operation) == OperationContract::View ? host::OperationType::View
                                                                    : host::OperationType::Session;
}

// The active session when it belongs to `id`, is connected and takes typed text.
LiveSession* connected_terminal(SessionScreen& sessions, const ConnectionId& id) {
    // All three checks must pass: a session that is still connecting, has closed, or does not take
    // typed text gives null, and callers then answer with kNeedsTerminal.
    LiveSession* session = sessions.live_for(id);
    if (!session || !session->takes_text() || session->status().kind != SessionStatus::Kind::Connected) return nullptr;
    return session;
}

}  // namespace

// Decoding has three results: nothing when the kind is not this app's (not handled, so the host
// can look elsewhere), an error for a malformed payload (a failure carrying its text), or the
// operation itself.
host::RunResult RemoteApp::run_operation(host::OperationType contract, std::string_view kind,
                                         std::string_view payload) {
    if (contract == host::OperationType::None) return RunResult::not_handled();
    auto decoded = decode_operation(kind, payload);
    if (!decoded) return RunResult::not_handled();
    if (!*decoded) return RunResult::failure(decoded->error());
    const RemoteOperation& operation = decoded->value();
    if (own_contract(operation) != contract) return RunResult::failure(std::string(kContractMismatch));
    RunResult result = carry_out(operation);
    // The redraw flag is set after every carried-out operation, whether it succeeded or failed,
    // because notices and views may have changed on the way.
    needs_redraw_ = true;
    return result;
}

// View operations only apply UI messages and always succeed, except EditConnection, which needs an
// existing profile. Session operations check their connection id first, and host-key and import
// work goes to the helpers below.
host::RunResult RemoteApp::carry_out(const RemoteOperation& operation) {
    return std::visit(Overloaded{
                          [&](const operation::ShowConnections&) {
                              apply(message::ShowList{});
                              return RunResult::success();
                          },
                          [&](const operation::NewConnectionForm&) {
                              apply(message::NewConnection{});
                              return RunResult::success();
                          },
                          [&](const operation::EditConnection& edit) {
                              if (!find_profile(edit.connection_id))
                                  return RunResult::failure(std::string(kNoSuchConnection));
                              apply(message::EditConnection{edit.connection_id});
                              return RunResult::success();
                          },
                          [&](const operation::Connect& connect) {
                              if (!find_profile(connect.connection_id))
                                  return RunResult::failure(std::string(kNoSuchConnection));
                              start_session(connect.connection_id);
                              return RunResult::success();
                          },
                          [&](const operation::Disconnect& disconnect) {
                              // Only the currently active session may be disconnected; an id for
                              // any other connection, or no active session at all, fails and
                              // leaves everything running.
                              if (sessions_.active() != disconnect.connection_id)
                                  return RunResult::failure(std::string(kNotActive));
                              end_session();
                              return RunResult::success();
                          },
                          [&](const operation::SendText& send) {
                              if (sessions_.active() != send.connection_id)
                                  return RunResult::failure(std::string(kNotActive));
                              LiveSession* terminal = connected_terminal(sessions_, send.connection_id);
                              if (!terminal) return RunResult::failure(std::string(kNeedsTerminal));
                              // The error from send_text becomes the failure sentence unchanged.
                              if (auto sent = terminal->send_text(send.text); !sent)
                                  return RunResult::failure(sent.error());
                              return RunResult::success();
                          },
                          [&](const operation::TrustSshHostKey& trust) { return trust_host_key(trust); },
                          [&](const operation::ForgetSshHostKey& forget) { return forget_host_key(forget); },
                          [&](const operation::ImportSshConfig&) { return import_ssh_config(); },
                      },
                      operation);
}

// The key is trusted only when the session view is prompting about an Unknown key and that key
// equals the one in the request. No prompt, a Changed prompt or a different key all fail with
// kStaleKey. Once the key is saved under the profile's host and port, the session restarts so the
// connection retries.
host::RunResult RemoteApp::trust_host_key(const operation::TrustSshHostKey& trust) {
    const ConnectionProfile* profile = find_profile(trust.connection_id);
    if (!profile) return RunResult::failure(std::string(kNoSuchConnection));
    const std::optional<HostKeyObservation> observation = host_key_prompt(trust.connection_id);
    const auto* unknown = observation ? std::get_if<HostKeyObservation::Unknown>(&observation->reason) : nullptr;
    if (!unknown || unknown->observed != trust.observed) return RunResult::failure(std::string(kStaleKey));
    auto path = known_hosts_path();
    if (!path) return RunResult::failure("private SSH host-key storage is unavailable: " + path.error());
    if (auto trusted = remote::trust_host_key(*path, profile->host, profile->port, trust.observed); !trusted)
        return RunResult::failure("could not save SSH host-key trust: " + trusted.error());
    start_session(trust.connection_id);
    return RunResult::success();
}

// Forgetting needs a Changed prompt on screen, and unlike trusting it compares no key. After the
// entry is removed the session is ended rather than restarted.
host::RunResult RemoteApp::forget_host_key(const operation::ForgetSshHostKey& forget) {
    const ConnectionProfile* profile = find_profile(forget.connection_id);
    if (!profile) return RunResult::failure(std::string(kNoSuchConnection));
    const std::optional<HostKeyObservation> observation = host_key_prompt(forget.connection_id);
    if (!observation || !std::holds_alternative<HostKeyObservation::Changed>(observation->reason))
        return RunResult::failure(std::string(kNotChangedKey));
    auto path = known_hosts_path();
    if (!path) return RunResult::failure("private SSH host-key storage is unavailable: " + path.error());
    if (auto forgotten = remote::forget_host_key(*path, profile->host, profile->port); !forgotten)
        return RunResult::failure("could not forget SSH host-key trust: " + forgotten.error());
    end_session();
    return RunResult::success();
}

// Every failure both sets the notice on the confirmation screen and returns the same sentence, so
// the window and the host report the same text. A config file that does not exist is an empty
// result, not an error, and gets kNoSshConfigNotice.
host::RunResult RemoteApp::import_ssh_config() {
    auto fail_with = [&](std::string notice) {
        confirm_.set_notice(notice);
        return RunResult::failure(std::move(notice));
    };
    auto path = ssh_config_path();
    if (!path) return fail_with(ssh_import_failure_notice(path.error()));
    auto text = read_ssh_config_text(*path);
    if (!text) return fail_with(ssh_import_failure_notice(text.error()));
    if (!text->has_value()) return fail_with(std::string(kNoSshConfigNotice));
    auto config = parse_ssh_config(**text);
    if (!config) return fail_with(ssh_import_failure_notice(config.error()));
    // The plan compares the parsed hosts with the cached profiles. If one addition fails, the loop
    // stops there: earlier additions stay saved, and edit_profiles' own notice is returned.
    const SshImportPlan plan = plan_ssh_import(config->hosts, profiles_.items());
    // The form's Save path, one profile at a time; a failure leaves its own notice.
    for (const action::UpsertConnection& addition : plan.additions)
        if (!edit_profiles(addition)) return RunResult::failure(confirm_.notice().value_or(std::string()));
    // Reached only when every addition was saved; the notice also depends on whether the config
    // used an include.
    std::string notice = ssh_import_notice(plan, config->has_include);
    confirm_.set_notice(notice);
    needs_redraw_ = true;
    return RunResult::success(std::move(notice));
}

// Only Session contracts start background work. Refusals come before any dispatch: a malformed
// payload is refused with its error, and any operation at all is refused with kBusy while another
// one is pending.
host::BeginResult RemoteApp::begin_operation(const host::OperationId& id, host::OperationType contract,
                                             std::string_view kind, std::string_view payload) {
    if (contract != host::OperationType::Session) return BeginResult::not_handled();
    auto decoded = decode_operation(kind, payload);
    if (!decoded) return BeginResult::not_handled();
    if (!*decoded) return BeginResult::refused(decoded->error());
    if (!std::holds_alternative<std::monostate>(sessions_.pending())) return BeginResult::refused(std::string(kBusy));
    BeginResult result = begin(id, decoded->value());
    needs_redraw_ = true;
    return result;
}

// at_once runs an operation that finishes immediately through carry_out and maps Success to
// BeginResult::success and anything else to a refusal carrying the run's sentence. View operations
// and the import are refused here because they belong to run_operation.
host::BeginResult RemoteApp::begin(const host::OperationId& id, const RemoteOperation& operation) {
    auto at_once = [&](const RemoteOperation& op) {
        RunResult run = carry_out(op);
        return run.kind == RunResult::Kind::Success ? BeginResult::success() : BeginResult::refused(run.sentence);
    };
    return std::visit(
        Overloaded{
            [&](const operation::ShowConnections&) { return BeginResult::refused(std::string(kViewOperation)); },
            [&](const operation::NewConnectionForm&) { return BeginResult::refused(std::string(kViewOperation)); },
            [&](const operation::EditConnection&) { return BeginResult::refused(std::string(kViewOperation)); },
            [&](const operation::Connect& connect) {
                const ConnectionProfile* profile = find_profile(connect.connection_id);
                if (!profile) return BeginResult::refused(std::string(kNoSuchConnection));
                // When the transport is not ready, the refusal explains why for this profile and
                // no session is started.
                const TransportAvailability availability = transport_availability(*profile);
                if (!is_ready(availability)) return BeginResult::refused(availability_sentence(availability, *profile));
                start_session(connect.connection_id);
                // The status right after start_session decides the answer. Connecting records the
                // pending connect with this operation id and the session's identity and reports
                // started. Already connected succeeds with nothing pending. Closed or no status
                // gives kDidNotStart, and any other state is refused with its own sentence.
                const auto status = current_status();
                if (!status || status->kind == SessionStatus::Kind::Closed)
                    return BeginResult::refused(std::string(kDidNotStart));
                switch (status->kind) {
                    case SessionStatus::Kind::Connecting:
                        sessions_.pending() = pending::Connect{id, connect.connection_id, sessions_.identity()};
                        return BeginResult::started();
                    case SessionStatus::Kind::Connected: return BeginResult::success();
                    default: return BeginResult::refused(status->sentence);
                }
            },
            [&](const operation::Disconnect&) { return at_once(operation); },
            [&](const operation::TrustSshHostKey&) { return at_once(operation); },
            [&](const operation::ForgetSshHostKey&) { return at_once(operation); },
            [&](const operation::ImportSshConfig&) { return BeginResult::refused(std::string(kViewOperation)); },
            [&](const operation::SendText& send) {
                if (sessions_.active() != send.connection_id) return BeginResult::refused(std::string(kNotActive));
                LiveSession* terminal = connected_terminal(sessions_, send.connection_id);
                if (!terminal) return BeginResult::refused(std::string(kNeedsTerminal));
                // The acknowledgement receiver is moved into the pending Input, where poll_input
                // reads it without blocking.
                auto ack = terminal->send_text_with_ack(send.text);
                if (!ack) return BeginResult::refused(ack.error());
                sessions_.pending() =
                    pending::Input{id, send.connection_id, sessions_.identity(), std::move(ack).value()};
                return BeginResult::started();
            },
        },
        operation);
}

// Only the pending operation whose id matches is polled; another id, or nothing pending, gives no
// outcome. Any outcome empties the slot, so the next begin_operation gets past the kBusy check.
std::optional<host::OperationOutcome> RemoteApp::poll_operation(const host::OperationId& id, bool cancel) {
    std::optional<OperationOutcome> outcome;
    if (auto* connect = std::get_if<pending::Connect>(&sessions_.pending())) {
        if (connect->operation_id != id) return std::nullopt;
        outcome = poll_connect(*connect, cancel);
    } else if (auto* input = std::get_if<pending::Input>(&sessions_.pending())) {
        if (input->operation_id != id) return std::nullopt;
        outcome = poll_input(*input);
    }
    if (outcome) {
        sessions_.pending() = std::monostate{};
        needs_redraw_ = true;
    }
    return outcome;
}

std::optional<host::OperationOutcome> RemoteApp::poll_connect(const pending::Connect& connect, bool cancel) {
    // The session must match on both the connection and the identity, so reconnecting the same
    // profile creates a new identity and counts as a replacement.
    const bool same_session = sessions_.active() == connect.connection_id && sessions_.identity() == connect.identity;
    // A cancel ends the session only if it is still the one this operation started, so a newer
    // session survives. The outcome is cancelled either way.
    if (cancel) {
        if (same_session) end_session();
        return OperationOutcome::cancelled(std::string(kCancelled));
    }
    if (!same_session) return OperationOutcome::failure("remote.session_replaced", std::string(kConnectReplaced));
    const auto status = current_status();
    if (!status || status->kind == SessionStatus::Kind::Closed)
        return OperationOutcome::failure("remote.connection_closed", std::string(kClosedEarly));
    // Connecting keeps the operation pending, and Connected succeeds. Unavailable and every other
    // state fail with their own codes and the status's sentence.
    switch (status->kind) {
        case SessionStatus::Kind::Connecting: return std::nullopt;
        case SessionStatus::Kind::Connected: return OperationOutcome::success();
        case SessionStatus::Kind::Unavailable:
            return OperationOutcome::failure("remote.transport_unavailable", status->sentence);
        default: return OperationOutcome::failure("remote.connect_failed", status->sentence);
    }
}

// Input delivery cannot be cancelled: this poll has no cancel flag. A replaced session fails
// before the acknowledgement is read.
std::optional<host::OperationOutcome> RemoteApp::poll_input(pending::Input& input) {
    if (sessions_.active() != input.connection_id || sessions_.identity() != input.identity)
        return OperationOutcome::failure("remote.session_replaced", std::string(kInputReplaced));
    // try_recv does not block. Empty means no answer yet, Closed means the sender went away
    // without answering, and Value carries the delivery's status.
    auto received = input.ack.try_recv();
    switch (received.state) {
        case channels::RecvState::Empty: return std::nullopt;
        case channels::RecvState::Closed:
            return OperationOutcome::failure("remote.input_worker_lost", std::string(kWorkerLost));
        case channels::RecvState::Value: break;
    }
    if (received.value->ok()) return OperationOutcome::success();
    return OperationOutcome::failure("remote.input_failed", received.value->error());
}

}  // namespace remote
