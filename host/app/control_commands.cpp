/*
 * Parses one control-socket line as a JSON object, reads its "cmd" member and routes it to a
 * handler that either answers at once with a JSON reply string or returns FramesRequested or
 * ScreenshotRequested for the host to finish later. Handlers read request members through small
 * readers that turn a missing or mistyped member into an error reply. Edits go through the action
 * registry and ActionHost under the control source id. Operations go to the application's
 * run/begin/poll methods. A command no handler claims falls through to the application's
 * control_query before it is rejected. Each success reply is built by ok_reply, so "ok" is always
 * its first key.
 */
#include "host/app/control_commands.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "host/actions/humanize.h"
#include "host/actions/resource_json.h"
#include "host/app/control_ui.h"
#include "host/control/control_server.h"
#include "platform/json/json_writer.h"

namespace host {
namespace {

using base::Result;

// Control clients' edits are recorded under this source.
constexpr std::string_view kControlSourceId = "host.control";

// Members of one request: anything else than the wanted type is the client's error.
Result<std::string> text_member(const rapidjson::Value& request, const char* name) {
    // A missing member and a member of the wrong type get different messages, so a client can tell
    // "not sent" from "sent wrong".
    auto it = request.FindMember(name);
    if (it == request.MemberEnd()) return base::fail(std::string("missing \"") + name + "\"");
    if (!it->value.IsString()) return base::fail(std::string("\"") + name + "\" must be a string");
    return std::string(it->value.GetString(), it->value.GetStringLength());
}

Result<OperationType> contract_member(const rapidjson::Value& request) {
    auto it = request.FindMember("contract");
    if (it == request.MemberEnd()) return base::fail("missing \"contract\"");
    // IsUint64 rejects negatives, fractions and strings, and the bound rejects 3 and above, so the
    // cast below only ever sees 0, 1 or 2; it relies on the enumerators having the numeric values
    // the error text names.
    if (!it->value.IsUint64() || it->value.GetUint64() > 2)
        return base::fail("\"contract\" must be 0 (none), 1 (session) or 2 (view)");
    return static_cast<OperationType>(it->value.GetUint64());
}

Result<OperationId> id_member(const rapidjson::Value& request) {
    auto text = text_member(request, "id");
    // text_member's error passes through unchanged, so an absent id reads 'missing "id"' and only
    // a present but unparsable one reads "must be a UUID".
    if (!text) return std::move(text).take_error();
    auto id = OperationId::parse(*text);
    if (!id) return base::fail("\"id\" must be a UUID");
    return *id;
}

// {"ok":true} and the members that `members` writes.
template <class Members>
std::string ok_reply(Members members) {
    // The caller's members are written after "ok" inside the same object, so a lambda that writes
    // nothing yields exactly {"ok":true}.
    json::Output out;
    json::Writer& w = out.writer();
    w.StartObject();
    w.Key("ok");
    w.Bool(true);
    members(w);
    w.EndObject();
    return out.text();
}

std::string ok_reply() {
    return ok_reply([](json::Writer&) {});
}

std::string run_reply(const RunResult& result) {
    return ok_reply([&](json::Writer& w) {
        json::write_member(w, "result", result_name(result.kind));
        // A failure always carries "sentence", even an empty one; any other kind carries it only
        // when there is text to show.
        if (result.kind == RunResult::Kind::Failure || !result.sentence.empty())
            json::write_member(w, "sentence", result.sentence);
    });
}

std::string begin_reply(const BeginResult& result, const OperationId& id) {
    return ok_reply([&](json::Writer& w) {
        json::write_member(w, "result", result_name(result.kind));
        json::write_member(w, "id", id.to_string());
        // The id is echoed whether the client chose it or it was generated here, because the
        // client needs it to poll; only a refusal explains itself.
        if (result.kind == BeginResult::Kind::Refused) json::write_member(w, "sentence", result.sentence);
    });
}

std::string poll_reply(const std::optional<OperationOutcome>& outcome) {
    return ok_reply([&](json::Writer& w) {
        // An empty outcome covers both "still running" and "not the operation in flight", and both
        // answer "nothing".
        if (!outcome) {
            json::write_member(w, "result", "nothing");
            return;
        }
        json::write_member(w, "result", result_name(outcome->kind));
        // "code" appears only on failure, while "sentence" appears on every kind except success,
        // so a cancelled or refused outcome still explains itself.
        if (outcome->kind == OperationOutcome::Kind::Failure) json::write_member(w, "code", outcome->code);
        if (outcome->kind != OperationOutcome::Kind::Success) json::write_member(w, "sentence", outcome->sentence);
    });
}

// A member whose value is JSON the application or a writer of its own already produced.
std::string ok_reply_with(std::string_view key, std::string_view value_json) {
    return ok_reply([&](json::Writer& w) {
        // The key is written with an explicit length because a string_view need not end in NUL;
        // write_raw inserts value_json verbatim, so it must already be exactly one JSON value.
        w.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        json::write_raw(w, value_json);
    });
}

std::string run_edit_command(ControlTarget& target, std::string_view kind, std::string_view payload) {
    // Decoding yields either an ActionDecodeError, which becomes the error reply, or the typed
    // action that is dispatched below.
    DecodeResult decoded = target.registry.decode(kind, payload);
    if (auto* error = std::get_if<ActionDecodeError>(&decoded)) return control_error_reply(describe(*error));
    const auto& action = *std::get<std::unique_ptr<TypedAction>>(decoded);
    // The context names the control source, the application and a humanized form of the kind; its
    // last field is left empty.
    InvocationContext context{std::string(kControlSourceId), std::string(target.app.application_name()),
                              humanize_identifier(kind), std::nullopt};
    // The edit is dispatched against the store and noted in the host's record; the reply only
    // confirms dispatch and carries no document state.
    base::Status status = ActionHost::dispatch_with_context(target.record, target.store, kind, action, context);
    if (!status) return control_error_reply("action dispatch failed: " + status.error());
    return ok_reply([](json::Writer& w) { json::write_member(w, "result", "applied"); });
}

// Session operations start as background work, as a user's invocation would; view operations
// run at once.
std::string run_invoked_operation(ControlTarget& target, const OperationInvocation& invocation) {
    // Only Session operations get a freshly generated id and go through begin_operation; every
    // other type, None included, runs synchronously through run_operation.
    if (invocation.type == OperationType::Session) {
        OperationId id = OperationId::generate();
        return begin_reply(target.app.begin_operation(id, invocation.type, invocation.kind, invocation.payload), id);
    }
    return run_reply(target.app.run_operation(invocation.type, invocation.kind, invocation.payload));
}

std::string invoke(ControlTarget& target, const rapidjson::Value& request) {
    // Both "resource" and "action" are required strings; "params" is optional.
    auto resource_id = text_member(request, "resource");
    if (!resource_id) return control_error_reply(resource_id.error());
    auto action_id = text_member(request, "action");
    if (!action_id) return control_error_reply(action_id.error());

    ActionArgs args;
    // Every value in "params" must be a string; a repeated key overwrites through
    // insert_or_assign, so {"a":"1","a":"2"} passes "2".
    if (auto params = request.FindMember("params"); params != request.MemberEnd()) {
        if (!params->value.IsObject()) return control_error_reply("\"params\" must be an object of strings");
        for (const auto& member : params->value.GetObject()) {
            if (!member.value.IsString()) return control_error_reply("\"params\" must be an object of strings");
            args.texts.insert_or_assign(std::string(member.name.GetString(), member.name.GetStringLength()),
                                        std::string(member.value.GetString(), member.value.GetStringLength()));
        }
    }

    // The resource tree is rebuilt from the current document on every call, so the action must be
    // on offer right now, not merely when the client last listed resources.
    const Resource root = target.app.list_resources(target.store.document());
    const Resource* resource = find_resource(root, *resource_id);
    if (!resource) return control_error_reply("no resource " + *resource_id);
    const ActionSpec* spec = resource->find_action(*action_id);
    if (!spec) return control_error_reply("resource " + *resource_id + " has no action " + *action_id);

    // This is the spec-level invoke overload, not this function; it turns the spec and arguments
    // into either an edit or an operation.
    Invocation invocation = invoke(*spec, args);
    if (auto* edit = std::get_if<EditInvocation>(&invocation))
        return run_edit_command(target, edit->kind, edit->payload);
    const auto& operation = std::get<OperationInvocation>(invocation);
    // The operation is checked against its spec's declared type before anything runs; a mismatch
    // becomes the error reply.
    if (auto enforced = enforce_operation_type(*spec, operation); !enforced)
        return control_error_reply(enforced.error());
    return run_invoked_operation(target, operation);
}

ControlResponse frame(const rapidjson::Value& request) {
    // Without "count" one frame is asked for; otherwise 0, anything over kMaxFramesPerCommand
    // (10000), negatives and fractions such as 2.5 are refused.
    std::uint64_t count = 1;
    if (auto it = request.FindMember("count"); it != request.MemberEnd()) {
        if (!it->value.IsUint64() || it->value.GetUint64() == 0 || it->value.GetUint64() > kMaxFramesPerCommand)
            return control_error_reply("\"count\" must be a whole number from 1 to " +
                                       std::to_string(kMaxFramesPerCommand));
        count = it->value.GetUint64();
    }
    return FramesRequested{count};
}

std::string access_action(ControlTarget& target, const rapidjson::Value& request) {
    auto id = text_member(request, "id");
    if (!id) return control_error_reply(id.error());
    auto action_name = text_member(request, "action");
    if (!action_name) return control_error_reply(action_name.error());
    // Unknown action names fail here, before the tree is built, with the list of accepted names.
    const auto action = parse_access_action(*action_name);
    if (!action)
        return control_error_reply("\"action\" must be \"press\", \"focus\", \"toggle\", \"set-text\" or \"select\"");
    std::optional<std::string> text;
    if (request.HasMember("text")) {
        auto given = text_member(request, "text");
        if (!given) return control_error_reply(given.error());
        text = std::move(*given);
    }
    // Only set-text demands "text"; for other actions a given text is still passed on to the
    // application.
    if (*action == AccessAction::SetText && !text) return control_error_reply("set-text needs \"text\"");

    // The tree is taken afresh, and the node must exist and accept the action before the
    // application is asked to carry it out; a false from invoke_control becomes an error naming
    // the action and the node.
    const AccessTree tree = target.app.accessibility_tree();
    const AccessNode* node = find_access_node(*tree, *id);
    if (!node) return control_error_reply("no accessibility node " + json::quoted(*id));
    if (!node->accepts(*action))
        return control_error_reply("accessibility node " + json::quoted(*id) + " does not accept " + *action_name);
    if (!target.app.invoke_control(*id, *action, text))
        return control_error_reply("the application did not carry out " + *action_name + " on " + json::quoted(*id));
    return ok_reply();
}

std::string synthetic_input(ControlTarget& target, std::string_view command, const rapidjson::Value& request) {
    // All events are built and validated before any is delivered, so a bad member delivers
    // nothing.
    auto events = input_events_from_request(command, request);
    if (!events) return control_error_reply(events.error());
    bool handled = false;
    // The call sits before || so that each event is delivered even after an earlier one was
    // handled; "handled" is true if any event was.
    for (const InputEvent& event : *events) handled = target.app.input(event, target.scale) || handled;
    return ok_reply([&](json::Writer& w) {
        w.Key("handled");
        w.Bool(handled);
    });
}

void write_text(json::Writer& w, const std::string& text) {
    w.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// Without sync the whole member is null; without a reader both arrays are empty and "imported" is
// 0; an absent replica and an empty problem are written as null.
void write_sync(json::Writer& w, const FolderSync* sync) {
    if (!sync) {
        w.Null();
        return;
    }
    w.StartObject();
    w.Key("folder");
    write_text(w, sync->folder());
    w.Key("replica");
    if (const auto replica = sync->replica()) {
        write_text(w, to_hex(*replica));
    } else {
        w.Null();
    }
    const FolderReader* reader = sync->reader();
    w.Key("replicas");
    w.StartArray();
    if (reader) {
        for (const ReplicaSeen& seen : reader->replicas()) {
            w.StartObject();
            w.Key("id");
            write_text(w, to_hex(seen.replica));
            w.Key("last_change_ms");
            w.Int64(seen.last_change_ms);
            w.EndObject();
        }
    }
    w.EndArray();
    w.Key("imported");
    w.Uint64(reader ? reader->imported() : 0);
    w.Key("refused");
    w.StartArray();
    if (reader) {
        for (const RefusedFile& refused : reader->refused()) {
            w.StartObject();
            w.Key("file");
            write_text(w, refused.name);
            w.Key("sentence");
            write_text(w, refused.sentence);
            w.EndObject();
        }
    }
    w.EndArray();
    w.Key("problem");
    const std::string problem = sync->summary().problem;
    if (problem.empty()) {
        w.Null();
    } else {
        write_text(w, problem);
    }
    w.EndObject();
}

void write_candidate(json::Writer& w, const IceCandidate& candidate) {
    w.StartObject();
    w.Key("type");
    write_text(w, candidate.type);
    w.Key("address");
    write_text(w, candidate.address);
    w.EndObject();
}

// No rendezvous gives null; a rendezvous without a pair still reports its refused count with
// "pair" null.
void write_rendezvous(json::Writer& w, const std::optional<HostFacts::Rendezvous>& rendezvous) {
    if (!rendezvous) {
        w.Null();
        return;
    }
    w.StartObject();
    w.Key("pair");
    if (rendezvous->pair) {
        w.StartObject();
        w.Key("local");
        write_candidate(w, rendezvous->pair->local);
        w.Key("remote");
        write_candidate(w, rendezvous->pair->remote);
        w.EndObject();
    } else {
        w.Null();
    }
    w.Key("refused");
    w.Uint64(rendezvous->refused);
    w.EndObject();
}

// "document_operations" is read from the store at reply time, while the other counts come from the
// facts the host filled into the target; an empty endpoint id or problem is written as null.
std::string host_facts(ControlTarget& target) {
    return ok_reply([&](json::Writer& w) {
        w.Key("host");
        w.StartObject();
        w.Key("frames");
        w.Uint64(target.facts.frames);
        w.Key("open_routes");
        w.Uint64(target.facts.open_routes);
        w.Key("document_operations");
        w.Uint64(target.store.document().operation_count());
        w.Key("sync");
        write_sync(w, target.facts.sync);
        w.Key("device");
        w.StartObject();
        w.Key("endpoint_id");
        if (target.facts.endpoint_id.empty()) {
            w.Null();
        } else {
            write_text(w, target.facts.endpoint_id);
        }
        w.Key("problem");
        if (target.facts.identity_problem.empty()) {
            w.Null();
        } else {
            write_text(w, target.facts.identity_problem);
        }
        w.Key("rendezvous");
        write_rendezvous(w, target.facts.rendezvous);
        w.EndObject();
        w.EndObject();
    });
}

// Each viewer is listed with its id, formatted endpoint id, given name and "asking" or "sharing".
std::string share_state(const ShareControl& share) {
    return ok_reply([&](json::Writer& w) {
        w.Key("share");
        w.StartObject();
        w.Key("port");
        w.Uint(share.port());
        w.Key("viewers");
        w.StartArray();
        for (const ShareViewer& viewer : share.viewers()) {
            w.StartObject();
            w.Key("id");
            w.Uint64(viewer.id);
            w.Key("endpoint_id");
            write_text(w, format_endpoint_id(viewer.question.requester));
            w.Key("name");
            write_text(w, viewer.question.name);
            w.Key("state");
            w.String(viewer.state == ShareViewer::State::Asking ? "asking" : "sharing");
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    });
}

// "share", "share-answer" and "share-revoke": the sharing machine's user, through the socket.
std::string share_command(ShareControl* share, const std::string& command, const rapidjson::Value& request) {
    // All three share commands fail the same way when the machine is not shared.
    if (share == nullptr) return control_error_reply("this machine is not shared (start it with --share PORT)");
    if (command == "share") return share_state(*share);
    auto id = request.FindMember("id");
    // Both share-answer and share-revoke need an unsigned "id"; only share-answer also needs a
    // boolean "allow".
    if (id == request.MemberEnd() || !id->value.IsUint64()) return control_error_reply("\"id\" must be a viewer's id");
    if (command == "share-revoke") {
        share->revoke(id->value.GetUint64());
        return ok_reply();
    }
    auto allow = request.FindMember("allow");
    if (allow == request.MemberEnd() || !allow->value.IsBool())
        return control_error_reply("\"allow\" must be true or false");
    share->answer(id->value.GetUint64(), allow->value.GetBool());
    return ok_reply();
}

ControlResponse dispatch_command(ControlTarget& target, const std::string& command, const rapidjson::Value& request) {
    // Built-in names are checked before the application's control_query, so an application
    // answering, say, "host" is never asked for it.
    if (command == "share" || command == "share-answer" || command == "share-revoke")
        return share_command(target.facts.share, command, request);
    if (command == "resources")
        return ok_reply_with("resources", resource_json(target.app.list_resources(target.store.document())));
    if (command == "invoke") return invoke(target, request);
    if (command == "frame") return frame(request);
    if (command == "host") return host_facts(target);
    if (command == "a11y") return ok_reply_with("a11y", access_tree_json(*target.app.accessibility_tree()));
    if (command == "a11y-action") return access_action(target, request);
    if (command == "key" || command == "pointer" || command == "wheel")
        return synthetic_input(target, command, request);
    if (command == "screenshot") {
        // The screenshot path must be a non-empty string; the PNG itself is written later by the
        // host.
        auto path = text_member(request, "path");
        if (!path) return control_error_reply(path.error());
        if (path->empty()) return control_error_reply("\"path\" must not be empty");
        ScreenshotSource source = ScreenshotSource::Window;
        if (auto it = request.FindMember("source"); it != request.MemberEnd()) {
            // A non-string "source" becomes the empty name, which is neither "image" nor "window"
            // and so gets the same error as an unknown name.
            const std::string_view name = it->value.IsString() ? it->value.GetString() : "";
            if (name == "image") {
                source = ScreenshotSource::Image;
            } else if (name != "window") {
                return control_error_reply("\"source\" must be \"window\" or \"image\"");
            }
        }
        return ScreenshotRequested{std::move(*path), source};
    }
    if (command == "dispatch") {
        auto kind = text_member(request, "kind");
        if (!kind) return control_error_reply(kind.error());
        auto payload = text_member(request, "payload");
        if (!payload) return control_error_reply(payload.error());
        // "dispatch" goes straight to the registry with the client's kind and payload, with no
        // resource or action spec involved.
        return run_edit_command(target, *kind, *payload);
    }
    if (command == "run-operation" || command == "begin-operation") {
        auto contract = contract_member(request);
        if (!contract) return control_error_reply(contract.error());
        auto kind = text_member(request, "kind");
        if (!kind) return control_error_reply(kind.error());
        auto payload = text_member(request, "payload");
        if (!payload) return control_error_reply(payload.error());
        // run-operation needs no id; begin-operation takes the client's own id, unlike invoke,
        // which generates one.
        if (command == "run-operation") return run_reply(target.app.run_operation(*contract, *kind, *payload));
        auto id = id_member(request);
        if (!id) return control_error_reply(id.error());
        return begin_reply(target.app.begin_operation(*id, *contract, *kind, *payload), *id);
    }
    if (command == "poll-operation") {
        auto id = id_member(request);
        if (!id) return control_error_reply(id.error());
        bool cancel = false;
        // "cancel" is optional and defaults to false; a present non-boolean is refused.
        if (auto it = request.FindMember("cancel"); it != request.MemberEnd()) {
            if (!it->value.IsBool()) return control_error_reply("\"cancel\" must be true or false");
            cancel = it->value.GetBool();
        }
        return poll_reply(target.app.poll_operation(*id, cancel));
    }
    // Everything else is the application's to answer, under the command's name.
    if (auto value = target.app.control_query(command, target.store.document())) return ok_reply_with(command, *value);
    // The command's name is quoted as JSON in the error, so odd characters in it stay readable.
    return control_error_reply("unknown command " + json::quoted(command));
}

}  // namespace

// Never throws: every failure on the way becomes an error reply string.
ControlResponse handle_control_command(ControlTarget& target, std::string_view line) {
    rapidjson::Document request;
    // Iterative parsing: nesting depth costs heap, never stack.
    request.Parse<rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag>(line.data(), line.size());
    // The parse error is reported through rapidjson's English message table, without an offset.
    if (request.HasParseError())
        return control_error_reply(std::string("invalid JSON: ") +
                                   rapidjson::GetParseError_En(request.GetParseError()));
    // Arrays and scalars parse fine but are refused here, because every handler reads named
    // members.
    if (!request.IsObject()) return control_error_reply("a request is one JSON object");
    // "cmd" must be a string; its absence is reported like any other missing member.
    auto command = text_member(request, "cmd");
    if (!command) return control_error_reply(command.error());
    return dispatch_command(target, *command, request);
}

// Sent once the frames asked for by a "frame" command have been drawn, with the count that was
// asked for.
std::string frames_done_reply(std::uint64_t count) {
    return ok_reply([&](json::Writer& w) {
        w.Key("frames");
        w.Uint64(count);
    });
}

// Written after the host has saved the PNG, reporting the path and the image size.
std::string screenshot_reply(const std::string& path, int width, int height) {
    return ok_reply([&](json::Writer& w) {
        json::write_member(w, "path", path);
        w.Key("width");
        w.Int(width);
        w.Key("height");
        w.Int(height);
    });
}

}  // namespace host
