/*
 * Drives handle_control_command one JSON line at a time. It runs against a FakeApplication, a real
 * document store in a temporary folder, and an action registry filled with the fake actions. send
 * parses each text reply and checks that it is an object with "ok". Frame and screenshot requests
 * come back as variants instead; send stores their fields in the fixture and answers with a fixed
 * deferred reply. The tests cover error replies, operations, invoked actions, resources and host
 * facts, the accessibility tree, synthetic input and sharing.
 */
#include "host/app/control_commands.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "host/tests/app/fake_application.h"
#include "tools/testsupport/isolated_env.h"

namespace host {
namespace {

using testing::FakeApplication;

// Passed to HostFacts as the device's endpoint id, and expected again for each share viewer in the
// sharing test.
constexpr const char* kEndpointId = "3b6a27bcceb6a42d62a3a8d02a6f0d73653215771de243a63ac048a18b59da29";

class ControlCommandsTest : public ::testing::Test {
protected:
    // Opens the store in a fresh temporary folder. The registry is filled before any line is sent,
    // so "dispatch" and invoked edits find the fake decoders.
    ControlCommandsTest()
        : store_(DocumentStore::open(testsupport::make_temp_dir("control") + "/doc.sqlite3").value()) {
        testing::register_fake_actions(registry_);
    }

    // The reply parsed; fails the test when it is not one JSON object with "ok".
    rapidjson::Document send(std::string_view line) {
        // A new target is built for each line, so it picks up share_ and rendezvous_, which tests
        // change between sends. 12 and 1 are the frame and open-route counts the host test reads
        // back, and 2.0 is the scale later checked on delivered input.
        ControlTarget target{
            app_, registry_, store_, record_, HostFacts{12, 1, nullptr, kEndpointId, "", share_, rendezvous_}, 2.0};
        // Each response is exactly one of text, a frames request or a screenshot request.
        ControlResponse response = handle_control_command(target, line);
        rapidjson::Document reply;
        if (auto* text = std::get_if<std::string>(&response)) {
            reply.Parse(text->c_str());
            EXPECT_FALSE(reply.HasParseError()) << *text;
            EXPECT_TRUE(reply.IsObject() && reply.HasMember("ok")) << *text;
        } else if (auto* frames = std::get_if<FramesRequested>(&response)) {
            // A frames request has no JSON of its own, so its count is kept and a fixed reply is
            // parsed. Callers therefore always get an object.
            frames_ = frames->count;
            reply.Parse("{\"ok\":true,\"deferred\":true}");
        } else {
            // The last alternative must be a screenshot request; std::get would throw for anything
            // else.
            screenshot_ = std::get<ScreenshotRequested>(response).path;
            screenshot_source_ = std::get<ScreenshotRequested>(response).source;
            reply.Parse("{\"ok\":true,\"deferred\":true}");
        }
        return reply;
    }

    static std::string text(const rapidjson::Value& v, const char* name) {
        // Returns "<absent>" for a missing or non-string member, so tests can check that a field
        // is left out.
        return v.HasMember(name) && v[name].IsString() ? v[name].GetString() : "<absent>";
    }

    FakeApplication app_;
    // Null until the sharing test points it at a FakeShare.
    ShareControl* share_ = nullptr;
    std::optional<HostFacts::Rendezvous> rendezvous_;
    ActionRegistry registry_;
    DocumentStore store_;
    EditRecord record_;
    std::uint64_t frames_ = 0;
    std::string screenshot_;
    ScreenshotSource screenshot_source_ = ScreenshotSource::Window;
};

TEST_F(ControlCommandsTest, MalformedLinesGetErrorReplies) {
    // A nesting depth that must be reported as invalid JSON.
    const std::string deep(100000, '[');
    // Each reply only has to contain the listed text, which is checked with find, so the control
    // code may add detail.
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
    // Messages show at most 80 characters of the line, so the deep case stays short.
    for (const auto& [line, error] : cases) {
        auto reply = send(line);
        ASSERT_TRUE(reply.IsObject()) << line.substr(0, 80);
        EXPECT_FALSE(reply["ok"].GetBool()) << line.substr(0, 80);
        EXPECT_NE(text(reply, "error").find(error), std::string::npos)
            << line.substr(0, 80) << " gave " << text(reply, "error");
    }
    // Not one malformed line reaches the application.
    EXPECT_TRUE(app_.calls.empty());
}

TEST_F(ControlCommandsTest, OperationsReachTheApplicationWithTheirContract) {
    // A failed run still replies ok true. The failure is carried in "result" and "sentence".
    app_.run_result = RunResult::failure("no such thing");
    auto run = send(R"({"cmd":"run-operation","contract":2,"kind":"fake.operation","payload":"{\"x\":1}"})");
    EXPECT_TRUE(run["ok"].GetBool());
    EXPECT_EQ(text(run, "result"), "failure");
    EXPECT_EQ(text(run, "sentence"), "no such thing");
    ASSERT_EQ(app_.calls.size(), 1u);
    EXPECT_EQ(app_.calls[0].entry, "run");
    // Contract 2 arrives as OperationType::View, and below, contract 1 arrives as Session.
    EXPECT_EQ(app_.calls[0].contract, OperationType::View);
    EXPECT_EQ(app_.calls[0].payload, "{\"x\":1}");
    app_.run_result = RunResult::success("2 added");
    auto told = send(R"({"cmd":"run-operation","contract":2,"kind":"k","payload":"p"})");
    EXPECT_EQ(text(told, "result"), "success");
    EXPECT_EQ(text(told, "sentence"), "2 added");
    app_.run_result = RunResult::success();
    // A success without a sentence leaves the field out.
    EXPECT_EQ(text(send(R"({"cmd":"run-operation","contract":2,"kind":"k","payload":"p"})"), "sentence"), "<absent>");

    const std::string id = "2b0e4d2c-8b53-4a53-9b3c-6f0b6f7a1c11";
    app_.begin_result = BeginResult::refused("busy");
    auto begin = send(R"({"cmd":"begin-operation","id":")" + id + R"(","contract":1,"kind":"k","payload":"p"})");
    EXPECT_EQ(text(begin, "result"), "refused");
    EXPECT_EQ(text(begin, "sentence"), "busy");
    EXPECT_EQ(text(begin, "id"), id);
    // The id string round-trips through the parsed id handed to the application.
    EXPECT_EQ(app_.calls.back().id->to_string(), id);
    EXPECT_EQ(app_.calls.back().contract, OperationType::Session);

    auto nothing = send(R"({"cmd":"poll-operation","id":")" + id + R"("})");
    EXPECT_EQ(text(nothing, "result"), "nothing");
    // Polling without "cancel" passes false, and with "cancel":true the application sees true.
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
    // A cancelled outcome carries no code, unlike a failure.
    EXPECT_EQ(text(cancelled, "code"), "<absent>");
}

TEST_F(ControlCommandsTest, InvokedActionsRunViewOperationsBeginSessionOnesAndDispatchEdits) {
    // The fake root's "show" is a view operation, so it runs. "start" is a session, so it begins
    // and reports the id handed to the application.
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
    // An edit action is dispatched to the document, and the "notes" command reads it back.
    EXPECT_EQ(text(note, "result"), "applied");
    auto notes = send(R"({"cmd":"notes"})");
    EXPECT_EQ(text(notes, "notes"), "hello");
    ASSERT_TRUE(record_.last_dispatched().has_value());
    // Edits that arrive through this channel are recorded with the source id host.control.
    EXPECT_EQ(record_.last_dispatched()->context.source_id, "host.control");

    // A missing parameter reads as the empty text.
    send(R"({"cmd":"invoke","resource":"fake.root","action":"note"})");
    // The note is replaced, not added to, so reading back gives the empty text.
    EXPECT_EQ(text(send(R"({"cmd":"notes"})"), "notes"), "");

    // dispatch skips the resource tree and decodes the payload with the registered fake.note
    // decoder.
    auto dispatched = send(R"({"cmd":"dispatch","kind":"fake.note","payload":"raw"})");
    EXPECT_EQ(text(dispatched, "result"), "applied");
    EXPECT_EQ(text(send(R"({"cmd":"notes"})"), "notes"), "raw");
}

TEST_F(ControlCommandsTest, ResourcesAndFramesHaveTheirShapes) {
    auto resources = send(R"({"cmd":"resources"})");
    ASSERT_TRUE(resources["resources"].IsObject());
    EXPECT_EQ(text(resources["resources"], "id"), "fake.root");
    // Four actions, matching the show, start, note and broken actions invoked elsewhere in this
    // file.
    EXPECT_EQ(resources["resources"]["actions"].Size(), 4u);

    send(R"({"cmd":"frame","count":3})");
    EXPECT_EQ(frames_, 3u);
    // Without "count", one frame is requested.
    send(R"({"cmd":"frame"})");
    EXPECT_EQ(frames_, 1u);
    // Builds the reply sent once the deferred frames are done.
    EXPECT_EQ(frames_done_reply(7), "{\"ok\":true,\"frames\":7}");

    auto facts = send(R"({"cmd":"host"})");
    EXPECT_EQ(facts["host"]["frames"].GetUint64(), 12u);
    EXPECT_EQ(facts["host"]["open_routes"].GetUint64(), 1u);
    EXPECT_STREQ(facts["host"]["device"]["endpoint_id"].GetString(), kEndpointId);
    // With no device problem and no rendezvous, both fields are JSON null rather than absent.
    EXPECT_TRUE(facts["host"]["device"]["problem"].IsNull());
    EXPECT_TRUE(facts["host"]["device"]["rendezvous"].IsNull());
    // Sets a rendezvous with a local and a remote candidate and three refusals, which the next
    // host request must report.
    rendezvous_ = HostFacts::Rendezvous{IcePair{{"host", "10.0.1.2:5000"}, {"relay", "[fd00::7]:50001"}}, 3};
    const auto ice = send(R"({"cmd":"host"})");
    const auto& rendezvous = ice["host"]["device"]["rendezvous"];
    EXPECT_EQ(text(rendezvous["pair"]["local"], "type"), "host");
    EXPECT_EQ(text(rendezvous["pair"]["local"], "address"), "10.0.1.2:5000");
    EXPECT_EQ(text(rendezvous["pair"]["remote"], "type"), "relay");
    EXPECT_EQ(text(rendezvous["pair"]["remote"], "address"), "[fd00::7]:50001");
    EXPECT_EQ(rendezvous["refused"].GetUint64(), 3u);
    // Clearing only the pair keeps the rendezvous object but makes its pair null.
    rendezvous_->pair.reset();
    EXPECT_TRUE(send(R"({"cmd":"host"})")["host"]["device"]["rendezvous"]["pair"].IsNull());
    const std::uint64_t operations = facts["host"]["document_operations"].GetUint64();
    ASSERT_TRUE(store_.document().put(ObjId::root(), "probe", std::string("x")).ok());
    // The probe is put without a commit, so the count includes uncommitted operations.
    EXPECT_EQ(send(R"({"cmd":"host"})")["host"]["document_operations"].GetUint64(), operations + 1)
        << "an uncommitted edit counts too";

    send(R"({"cmd":"screenshot","path":"/tmp/x.png"})");
    EXPECT_EQ(screenshot_, "/tmp/x.png");
    // Without "source", a screenshot is taken of the window.
    EXPECT_EQ(screenshot_source_, ScreenshotSource::Window);
    send(R"({"cmd":"screenshot","path":"/tmp/y.png","source":"image"})");
    EXPECT_EQ(screenshot_, "/tmp/y.png");
    EXPECT_EQ(screenshot_source_, ScreenshotSource::Image);
    // The path is JSON-escaped in the reply.
    EXPECT_EQ(screenshot_reply("/tmp/\"x\".png", 640, 480),
              R"({"ok":true,"path":"/tmp/\"x\".png","width":640,"height":480})");
}

TEST_F(ControlCommandsTest, TheAccessibilityTreeIsReadAndActedOn) {
    // A group holding a text field and a list item. The field has focus, bounds, a description and
    // a value that ends in a byte that is not UTF-8.
    app_.tree = access_node(AccessRole::Group, "root", "Root");
    AccessNode& field = app_.tree.add(access_node(AccessRole::TextField, "root.name", "Name", "What to call it"));
    field.value = "caf\xc3\xa9 \xff";  // ends in a byte that is not UTF-8
    field.focused = true;
    field.bounds = Rect::from_size(10, 20, 200, 30);
    AccessNode& item = app_.tree.add(access_node(AccessRole::ListItem, "root.item", "Item"));
    item.selected = true;

    auto tree = send(R"({"cmd":"a11y"})");
    const auto& root = tree["a11y"];
    EXPECT_EQ(text(root, "id"), "root");
    EXPECT_EQ(text(root, "role"), "group");
    ASSERT_EQ(root["children"].Size(), 2u);
    const auto& name = root["children"][0];
    EXPECT_EQ(text(name, "role"), "text-field");
    EXPECT_EQ(text(name, "label"), "Name");
    EXPECT_EQ(text(name, "description"), "What to call it");
    // The trailing byte comes back as one replacement character, and the valid letter is kept.
    EXPECT_EQ(text(name, "value"), "caf\xc3\xa9 \xef\xbf\xbd");
    EXPECT_TRUE(name["states"]["focused"].GetBool());
    EXPECT_FALSE(name["states"]["selected"].GetBool());
    EXPECT_EQ(name["bounds"]["x"].GetDouble(), 10);
    EXPECT_EQ(name["bounds"]["height"].GetDouble(), 30);
    std::vector<std::string> actions;
    for (const auto& a : name["actions"].GetArray()) actions.emplace_back(a.GetString());
    EXPECT_NE(std::find(actions.begin(), actions.end(), "set-text"), actions.end());
    EXPECT_TRUE(root["children"][1]["states"]["selected"].GetBool());
    // A node without bounds gives null, and a node without children gives an empty array.
    EXPECT_TRUE(root["bounds"].IsNull());
    EXPECT_EQ(root["children"][1]["children"].Size(), 0u);

    // set-text is accepted only by a node that offers it and only with a "text" member.
    auto set = send(R"({"cmd":"a11y-action","id":"root.name","action":"set-text","text":"Desk"})");
    EXPECT_TRUE(set["ok"].GetBool()) << text(set, "error");
    ASSERT_EQ(app_.invoked.size(), 1u);
    EXPECT_EQ(app_.invoked[0].id, "root.name");
    // The action reaches the application with its node id, kind and text.
    EXPECT_EQ(app_.invoked[0].action, AccessAction::SetText);
    EXPECT_EQ(app_.invoked[0].text, "Desk");

    const std::vector<std::pair<std::string, std::string>> refused = {
        {R"({"cmd":"a11y-action","id":"root.nothing","action":"press"})", "no accessibility node \"root.nothing\""},
        {R"({"cmd":"a11y-action","id":"root.item","action":"set-text","text":"x"})", "does not accept set-text"},
        {R"({"cmd":"a11y-action","id":"root.name","action":"set-text"})", "set-text needs \"text\""},
        {R"({"cmd":"a11y-action","id":"root.name","action":"explode"})", "\"action\" must be"},
        {R"({"cmd":"a11y-action","action":"press"})", "missing \"id\""},
    };
    for (const auto& [line, error] : refused) {
        auto reply = send(line);
        EXPECT_FALSE(reply["ok"].GetBool()) << line;
        EXPECT_NE(text(reply, "error").find(error), std::string::npos) << line << " gave " << text(reply, "error");
    }
    // From here the application refuses controls.
    app_.refuse_controls = true;
    auto declined = send(R"({"cmd":"a11y-action","id":"root.item","action":"select"})");
    EXPECT_FALSE(declined["ok"].GetBool());
    // The refused lines above and the declined select add nothing to the one earlier call.
    EXPECT_EQ(app_.invoked.size(), 1u);
}

TEST_F(ControlCommandsTest, SyntheticInputReachesTheApplication) {
    // handles_input sets the "handled" field in the reply.
    app_.handles_input = true;
    auto typed = send(R"({"cmd":"key","key":"a","code":"KeyA","modifiers":["Shift"]})");
    EXPECT_TRUE(typed["handled"].GetBool());
    ASSERT_EQ(app_.inputs.size(), 2u) << "a key without \"pressed\" is a press and a release";
    const auto& press = std::get<KeyEvent>(app_.inputs[0]);
    // A single-character key is a Character key whose text is the key itself, and Shift does not
    // stop it typing.
    EXPECT_EQ(press.kind, KeyKind::Character);
    EXPECT_EQ(press.key, "a");
    EXPECT_EQ(press.code, "KeyA");
    EXPECT_EQ(press.text, "a");
    EXPECT_TRUE(press.pressed);
    EXPECT_TRUE(press.modifiers.shift);
    EXPECT_FALSE(std::get<KeyEvent>(app_.inputs[1]).pressed);
    // Each input is delivered with the target's scale of 2.0.
    EXPECT_EQ(app_.input_scales[0], 2.0);

    app_.inputs.clear();
    app_.handles_input = false;
    auto named = send(R"({"cmd":"key","key":"Enter","code":"Enter","pressed":false})");
    EXPECT_FALSE(named["handled"].GetBool());
    ASSERT_EQ(app_.inputs.size(), 1u);
    // A key that is not one character is Named and types no text. "pressed":false sends only the
    // release.
    EXPECT_EQ(std::get<KeyEvent>(app_.inputs[0]), (KeyEvent{KeyKind::Named, "Enter", "", {}, false, false, "Enter"}));
    app_.inputs.clear();
    send(R"({"cmd":"key","key":"w","code":"KeyW","modifiers":["Control"],"pressed":true})");
    EXPECT_EQ(std::get<KeyEvent>(app_.inputs.at(0)).text, "") << "Control+W types nothing";

    app_.inputs.clear();
    // A pointer request with a button becomes a move, a press and a release at the same point.
    send(R"({"cmd":"pointer","x":12.5,"y":40,"button":"secondary"})");
    ASSERT_EQ(app_.inputs.size(), 3u);
    EXPECT_EQ(std::get<PointerMoveEvent>(app_.inputs[0]).position, (Point{12.5, 40}));
    EXPECT_EQ(std::get<PointerButtonEvent>(app_.inputs[1]),
              (PointerButtonEvent{{12.5, 40}, MouseButton::Secondary, true, {}}));
    EXPECT_FALSE(std::get<PointerButtonEvent>(app_.inputs[2]).pressed);
    app_.inputs.clear();
    // Without a button only a move is sent, and the leave action needs no coordinates.
    send(R"({"cmd":"pointer","x":1,"y":2})");
    send(R"({"cmd":"pointer","action":"leave"})");
    ASSERT_EQ(app_.inputs.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<PointerMoveEvent>(app_.inputs[0]));
    EXPECT_TRUE(std::holds_alternative<PointerLeaveEvent>(app_.inputs[1]));

    app_.inputs.clear();
    // Without "unit" the deltas are lines, while "unit":"pixel" marks a pixel delta.
    send(R"({"cmd":"wheel","x":5,"y":6,"dy":-3})");
    send(R"({"cmd":"wheel","x":5,"y":6,"dx":4.5,"unit":"pixel","modifiers":["Control"]})");
    ASSERT_EQ(app_.inputs.size(), 2u);
    const auto& lines = std::get<WheelEvent>(app_.inputs[0]);
    EXPECT_FALSE(lines.has_pixel_delta);
    EXPECT_EQ(lines.line_dy, -3);
    const auto& pixels = std::get<WheelEvent>(app_.inputs[1]);
    EXPECT_TRUE(pixels.has_pixel_delta);
    EXPECT_EQ(pixels.pixel_dx, 4.5);
    EXPECT_TRUE(pixels.modifiers.ctrl);

    app_.inputs.clear();
    // Each of these is refused before any input is sent.
    const std::vector<std::pair<std::string, std::string>> malformed = {
        {R"({"cmd":"key"})", "missing \"key\""},
        {R"({"cmd":"key","key":""})", "missing \"key\""},
        {R"({"cmd":"key","key":"a","modifiers":["Hyper"]})", "\"modifiers\" must be"},
        {R"({"cmd":"key","key":"a","pressed":1})", "\"pressed\" must be true or false"},
        {R"({"cmd":"pointer","x":1})", "missing \"y\""},
        {R"({"cmd":"pointer","x":"1","y":2})", "\"x\" must be a number"},
        {R"({"cmd":"pointer","x":1,"y":2,"button":"fourth"})", "\"button\" must be"},
        {R"({"cmd":"pointer","x":1,"y":2,"action":"drag"})", "\"action\" must be"},
        {R"({"cmd":"wheel","x":1,"y":2,"unit":"page"})", "\"unit\" must be"},
        {R"({"cmd":"screenshot"})", "missing \"path\""},
        {R"({"cmd":"screenshot","path":""})", "\"path\" must not be empty"},
        {R"({"cmd":"screenshot","path":"/tmp/x.png","source":"remote"})", "\"source\" must be"},
        {R"({"cmd":"screenshot","path":"/tmp/x.png","source":1})", "\"source\" must be"},
    };
    for (const auto& [line, error] : malformed) {
        auto reply = send(line);
        EXPECT_FALSE(reply["ok"].GetBool()) << line;
        EXPECT_NE(text(reply, "error").find(error), std::string::npos) << line << " gave " << text(reply, "error");
    }
    EXPECT_TRUE(app_.inputs.empty()) << "a malformed request sends nothing";
}

// Records the user's answers as the share server would take them.
class FakeShare final : public ShareControl {
public:
    // Only records what it is told; the replies to share commands come from the control code.
    std::uint16_t port() const override { return 5999; }
    std::vector<ShareViewer> viewers() const override { return viewers_; }
    void answer(std::uint64_t id, bool allow) override { answers_.emplace_back(id, allow); }
    void revoke(std::uint64_t id) override { revoked_.push_back(id); }

    std::vector<ShareViewer> viewers_;
    std::vector<std::pair<std::uint64_t, bool>> answers_;
    std::vector<std::uint64_t> revoked_;
};

TEST_F(ControlCommandsTest, TheSharingUserSeesWhoAsksAndAnswers) {
    // With share_ null, the command says the machine is not shared and how to share it.
    EXPECT_EQ(text(send(R"({"cmd":"share"})"), "error"), "this machine is not shared (start it with --share PORT)");

    FakeShare share;
    share_ = &share;
    EndpointSeed seed{};
    // The first viewer is given no state and is expected as "asking"; the second is already
    // sharing.
    share.viewers_ = {
        ShareViewer{3, ConsentQuestion{endpoint_key_from_seed(seed), "Ana's laptop"}},
        ShareViewer{4, ConsentQuestion{endpoint_key_from_seed(seed), "desk"}, ShareViewer::State::Sharing}};
    auto state = send(R"({"cmd":"share"})");
    EXPECT_EQ(state["share"]["port"].GetUint(), 5999u);
    const auto& viewers = state["share"]["viewers"];
    ASSERT_EQ(viewers.Size(), 2u);
    EXPECT_EQ(viewers[0]["id"].GetUint64(), 3u);
    EXPECT_EQ(text(viewers[0], "endpoint_id"), kEndpointId);
    EXPECT_EQ(text(viewers[0], "name"), "Ana's laptop");
    EXPECT_EQ(text(viewers[0], "state"), "asking");
    EXPECT_EQ(text(viewers[1], "state"), "sharing");

    EXPECT_TRUE(send(R"({"cmd":"share-answer","id":3,"allow":true})")["ok"].GetBool());
    // An answer for id 5, which is not a listed viewer, is still passed on, since the fake checks
    // nothing.
    EXPECT_TRUE(send(R"({"cmd":"share-answer","id":5,"allow":false})")["ok"].GetBool());
    EXPECT_TRUE(send(R"({"cmd":"share-revoke","id":4})")["ok"].GetBool());
    EXPECT_EQ(share.answers_, (std::vector<std::pair<std::uint64_t, bool>>{{3, true}, {5, false}}));
    EXPECT_EQ(share.revoked_, (std::vector<std::uint64_t>{4}));

    EXPECT_EQ(text(send(R"({"cmd":"share-answer","id":3})"), "error"), "\"allow\" must be true or false");
    // A string id is refused even when it spells a number.
    EXPECT_EQ(text(send(R"({"cmd":"share-revoke","id":"3"})"), "error"), "\"id\" must be a viewer's id");
}

}  // namespace
}  // namespace host
