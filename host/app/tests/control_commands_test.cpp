/*
 * Tests feed single request lines to handle_control_command through a fixture that holds a fake
 * application, an action registry with the fake actions, a document store in a fresh temporary
 * directory and an edit record. The fixture's send turns each response into a parsed JSON
 * document. A text response is parsed and checked for an "ok" member. A frame request is recorded
 * in frames_ and given a fixed ok reply. The tests cover malformed lines and their error texts,
 * how contracts and ids reach the application, how invoked actions map to runs, begins and edits,
 * and the shapes of the resources and frames replies.
 */
#include "host/app/control_commands.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "host/app/tests/fake_application.h"
#include "tools/testsupport/isolated_env.h"

namespace host {
namespace {

using testing::FakeApplication;

class ControlCommandsTest : public ::testing::Test {
protected:
    // Each test gets its own temporary SQLite file, so notes never carry over between tests. The
    // fake actions are registered so that invoke can find the fake.root resource.
    ControlCommandsTest()
        : store_(DocumentStore::open(testsupport::make_temp_dir("control") + "/doc.sqlite3").value()) {
        testing::register_fake_actions(registry_);
    }

    // The reply parsed; fails the test when it is not one JSON object with "ok".
    rapidjson::Document send(std::string_view line) {
        // The target only bundles the fixture's members, so the application, store and record
        // state builds up across the sends of one test.
        ControlTarget target{app_, registry_, store_, record_};
        ControlResponse response = handle_control_command(target, line);
        rapidjson::Document reply;
        if (auto* text = std::get_if<std::string>(&response)) {
            reply.Parse(text->c_str());
            EXPECT_FALSE(reply.HasParseError()) << *text;
            EXPECT_TRUE(reply.IsObject() && reply.HasMember("ok")) << *text;
        } else {
            // A frame request carries no reply text yet. The count goes to frames_, and callers
            // get a fixed object so they can still read "ok" the same way.
            frames_ = std::get<FramesRequested>(response).count;
            reply.Parse("{\"ok\":true,\"deferred\":true}");
        }
        return reply;
    }

    // Missing or non-string members read as "<absent>", which lets assertions tell an absent
    // member apart from an empty string.
    static std::string text(const rapidjson::Value& v, const char* name) {
        return v.HasMember(name) && v[name].IsString() ? v[name].GetString() : "<absent>";
    }

    FakeApplication app_;
    ActionRegistry registry_;
    DocumentStore store_;
    EditRecord record_;
    std::uint64_t frames_ = 0;
};

TEST_F(ControlCommandsTest, MalformedLinesGetErrorReplies) {
    const std::string deep(100000, '[');
    // Each pair is a line and a substring its error must contain, matched with find. So
    // "\"contract\" must be" covers both 3 and -1, while contracts 1 and 2 succeed in the next
    // test. The 100000-bracket line and the valid object followed by a stray 0xff byte must both
    // come back as invalid JSON.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"not json", "invalid JSON"},
        {"", "invalid JSON"},
        {"[1,2]", "a request is one JSON object"},
        {"{}", "missing \"cmd\""},
        {"{\"cmd\":7}", "\"cmd\" must be a string"},
        {"{\"cmd\":\"launch-rockets\"}", "unknown command \"launch-rockets\""},
        {deep, "invalid JSON"},
        {std::string("{\"cmd\":\"resources\"}\xff"), "invalid JSON"},
        {"{\"cmd\":\"run-operation\",\"contract\":3,\"kind\":\"k\",\"payload\":\"\"}", "\"contract\" must be"},
        {"{\"cmd\":\"run-operation\",\"contract\":-1,\"kind\":\"k\",\"payload\":\"\"}", "\"contract\" must be"},
        {"{\"cmd\":\"run-operation\",\"contract\":1,\"payload\":\"\"}", "missing \"kind\""},
        {"{\"cmd\":\"begin-operation\",\"contract\":1,\"kind\":\"k\",\"payload\":\"\"}", "missing \"id\""},
        {"{\"cmd\":\"begin-operation\",\"id\":\"nope\",\"contract\":1,\"kind\":\"k\",\"payload\":\"\"}",
         "\"id\" must be a UUID"},
        {"{\"cmd\":\"poll-operation\",\"id\":\"2b0e4d2c-8b53-4a53-9b3c-6f0b6f7a1c11\",\"cancel\":\"yes\"}",
         "\"cancel\" must be true or false"},
        {"{\"cmd\":\"invoke\",\"resource\":\"fake.root\"}", "missing \"action\""},
        {"{\"cmd\":\"invoke\",\"resource\":\"nope\",\"action\":\"show\"}", "no resource nope"},
        {"{\"cmd\":\"invoke\",\"resource\":\"fake.root\",\"action\":\"fly\"}", "has no action fly"},
        {"{\"cmd\":\"invoke\",\"resource\":\"fake.root\",\"action\":\"note\",\"params\":{\"text\":1}}",
         "\"params\" must be an object of strings"},
        {"{\"cmd\":\"invoke\",\"resource\":\"fake.root\",\"action\":\"broken\"}", "fake.unknown"},
        {"{\"cmd\":\"dispatch\",\"kind\":\"fake.note\",\"payload\":\"bad\"}", "fake.note: not a note"},
        {"{\"cmd\":\"frame\",\"count\":0}", "\"count\" must be a whole number"},
        {"{\"cmd\":\"frame\",\"count\":100000000}", "\"count\" must be a whole number"},
    };
    for (const auto& [line, error] : cases) {
        auto reply = send(line);
        // Only 80 characters are printed, so the 100000-byte line cannot flood the failure output.
        ASSERT_TRUE(reply.IsObject()) << line.substr(0, 80);
        EXPECT_FALSE(reply["ok"].GetBool()) << line.substr(0, 80);
        EXPECT_NE(text(reply, "error").find(error), std::string::npos)
            << line.substr(0, 80) << " gave " << text(reply, "error");
    }
    // No malformed line reached the application, including those rejected only after the resource
    // and action were looked up.
    EXPECT_TRUE(app_.calls.empty());
}

TEST_F(ControlCommandsTest, OperationsReachTheApplicationWithTheirContract) {
    // A failed operation still gives "ok":true, because "ok" reports that the request was handled
    // while "result" carries the operation's outcome.
    app_.run_result = RunResult::failure("no such thing");
    auto run = send(R"({"cmd":"run-operation","contract":2,"kind":"fake.operation","payload":"{\"x\":1}"})");
    EXPECT_TRUE(run["ok"].GetBool());
    EXPECT_EQ(text(run, "result"), "failure");
    EXPECT_EQ(text(run, "sentence"), "no such thing");
    ASSERT_EQ(app_.calls.size(), 1u);
    EXPECT_EQ(app_.calls[0].entry, "run");
    // Contract 2 arrives as OperationType::View; below, contract 1 arrives as Session.
    EXPECT_EQ(app_.calls[0].contract, OperationType::View);
    EXPECT_EQ(app_.calls[0].payload, "{\"x\":1}");

    const std::string id = "2b0e4d2c-8b53-4a53-9b3c-6f0b6f7a1c11";
    app_.begin_result = BeginResult::refused("busy");
    auto begin = send(R"({"cmd":"begin-operation","id":")" + id + R"(","contract":1,"kind":"k","payload":"p"})");
    EXPECT_EQ(text(begin, "result"), "refused");
    EXPECT_EQ(text(begin, "sentence"), "busy");
    EXPECT_EQ(text(begin, "id"), id);
    // The id from the request is parsed and handed on, and its to_string gives back the same text.
    EXPECT_EQ(app_.calls.back().id->to_string(), id);
    EXPECT_EQ(app_.calls.back().contract, OperationType::Session);

    // Without "cancel" the poll goes out with cancel false; no poll_result is set yet, so the
    // reply is "nothing".
    auto nothing = send(R"({"cmd":"poll-operation","id":")" + id + R"("})");
    EXPECT_EQ(text(nothing, "result"), "nothing");
    EXPECT_FALSE(app_.calls.back().cancel);

    app_.poll_result = OperationOutcome::failure("remote.connect_failed", "Connection refused");
    auto failed = send(R"({"cmd":"poll-operation","id":")" + id + R"(","cancel":true})");
    EXPECT_EQ(text(failed, "result"), "failure");
    EXPECT_EQ(text(failed, "code"), "remote.connect_failed");
    EXPECT_EQ(text(failed, "sentence"), "Connection refused");
    EXPECT_TRUE(app_.calls.back().cancel);

    app_.poll_result = OperationOutcome::cancelled("stopped");
    auto cancelled = send(R"({"cmd":"poll-operation","id":")" + id + R"("})");
    EXPECT_EQ(text(cancelled, "result"), "cancelled");
    EXPECT_EQ(text(cancelled, "sentence"), "stopped");
    // A cancelled outcome has a sentence but no "code" member.
    EXPECT_EQ(text(cancelled, "code"), "<absent>");
}

TEST_F(ControlCommandsTest, InvokedActionsRunViewOperationsBeginSessionOnesAndDispatchEdits) {
    // show runs a View operation with payload {"show":1}; start begins one with an id the host
    // chooses and returns in the reply; note becomes an edit.
    auto show = send(R"({"cmd":"invoke","resource":"fake.root","action":"show"})");
    EXPECT_EQ(text(show, "result"), "success");
    ASSERT_EQ(app_.calls.size(), 1u);
    EXPECT_EQ(app_.calls[0].entry, "run");
    EXPECT_EQ(app_.calls[0].contract, OperationType::View);
    EXPECT_EQ(app_.calls[0].payload, "{\"show\":1}");

    auto start = send(R"({"cmd":"invoke","resource":"fake.root","action":"start"})");
    EXPECT_EQ(text(start, "result"), "started");
    ASSERT_EQ(app_.calls.size(), 2u);
    EXPECT_EQ(app_.calls[1].entry, "begin");
    EXPECT_EQ(text(start, "id"), app_.calls[1].id->to_string());

    auto note = send(R"({"cmd":"invoke","resource":"fake.root","action":"note","params":{"text":"hello"}})");
    EXPECT_EQ(text(note, "result"), "applied");
    auto notes = send(R"({"cmd":"notes"})");
    EXPECT_EQ(text(notes, "notes"), "hello");
    ASSERT_TRUE(record_.last_dispatched().has_value());
    // Edits dispatched through the control path carry "host.control" as their source.
    EXPECT_EQ(record_.last_dispatched()->context.source_id, "host.control");

    // A missing parameter reads as the empty text.
    send(R"({"cmd":"invoke","resource":"fake.root","action":"note"})");
    EXPECT_EQ(text(send(R"({"cmd":"notes"})"), "notes"), "");

    // dispatch takes a kind and a raw payload directly, without any resource action.
    auto dispatched = send(R"({"cmd":"dispatch","kind":"fake.note","payload":"raw"})");
    EXPECT_EQ(text(dispatched, "result"), "applied");
    EXPECT_EQ(text(send(R"({"cmd":"notes"})"), "notes"), "raw");
}

TEST_F(ControlCommandsTest, ResourcesAndFramesHaveTheirShapes) {
    auto resources = send(R"({"cmd":"resources"})");
    ASSERT_TRUE(resources["resources"].IsObject());
    EXPECT_EQ(text(resources["resources"], "id"), "fake.root");
    // fake.root lists the four actions used above: show, start, note and broken.
    EXPECT_EQ(resources["resources"]["actions"].Size(), 4u);

    send(R"({"cmd":"frame","count":3})");
    EXPECT_EQ(frames_, 3u);
    send(R"({"cmd":"frame"})");
    // A frame request without "count" asks for one frame.
    EXPECT_EQ(frames_, 1u);
    EXPECT_EQ(frames_done_reply(7), "{\"ok\":true,\"frames\":7}");
}

}  // namespace
}  // namespace host
