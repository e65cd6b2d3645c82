/*
 * Checks that remote actions give the same profiles whether applied to a host Document or to a
 * cached profile list. It also checks that upserts keep the favourite, presence and last-used
 * marks, that actions naming missing ids still succeed, and that concurrent edits on separate
 * replicas converge. The registry must decode and apply "remote.action" payloads, and
 * dispatch_edit must persist edits through a DocumentStore or log and return its failure. The
 * helpers apply each action and then commit it, and scalar_text reads one raw field by walking
 * from the root through "connections" to the profile's map.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "actions/action_codec.h"
#include "actions/action_decoder.h"
#include "actions/apply_action.h"
#include "actions/edit_dispatch.h"
#include "actions/profile_edits.h"
#include "doc/connections_document.h"
#include "host/document/document_store.h"
#include "host/tests/document/document_test_support.h"
#include "host/tests/document/store_faults.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using host::Document;

const ConnectionId kId = *ConnectionId::parse("0f8e6c2a-1b3d-4c5e-8f70-112233445566");
const ConnectionId kOtherId = *ConnectionId::parse("7a1c0e55-9d2b-4f3a-8c61-aabbccddeeff");

// Every upsert built here shares host, port, user, kind, auth and group "Lab", so only the id and
// name differ between calls.
action::UpsertConnection upsert(ConnectionId id = kId, std::string name = "Build box") {
    return {id, std::move(name), "build.example", 2222, "ops", ConnectionKind::Ssh, AuthMethod::PublicKey, "Lab"};
}

// An ASSERT inside a void helper returns only from the helper, so a failed apply is reported but
// the calling test keeps running. Each action is committed as its own change before the next one.
void apply(Document& doc, const RemoteAction& action) {
    ASSERT_TRUE(apply_remote_action(doc, action).ok());
    doc.commit();
}

// Returns a pointer into the vector, which stays valid only while the vector is unchanged. Returns
// nullptr when no profile has the id.
const ConnectionProfile* find(const std::vector<ConnectionProfile>& profiles, const ConnectionId& id) {
    for (const auto& p : profiles) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// Expects each step to exist and hold the named alternative, since std::get throws otherwise. The
// result is describe_scalar's tagged text, such as "b:0" or "s:\"Never\"".
std::string scalar_text(const Document& doc, const ConnectionId& id, std::string_view key) {
    const auto connections = std::get<host::ObjRef>(*doc.get(host::ObjId::root(), "connections")).id;
    const auto map = std::get<host::ObjRef>(*doc.get(connections, id.to_string())).id;
    return doctest_support::describe_scalar(std::get<host::ScalarValue>(*doc.get(map, key)));
}

// The cached list follows the same rules as the document: after every step of a sequence that
// adds, marks, renames, re-upserts, deletes and names missing ids, both hold the same profiles.
TEST(ApplyRemoteAction, TheCachedListAndTheDocumentAgreeStepByStep) {
    // The sequence includes actions that match nothing: a rename of an unknown id, a second delete
    // of kOtherId, and a favourite on that deleted id. The cached list must treat these exactly as
    // the document does.
    const RemoteAction steps[] = {
        upsert(),
        action::SetFavorite{kId, true},
        upsert(kOtherId, "Other"),
        action::RenameConnection{kId, "Renamed"},
        upsert(kId, "Upserted again"),
        action::SetFavorite{kOtherId, true},
        action::RenameConnection{*ConnectionId::parse("11111111-2222-4333-8444-555555555555"), "Nobody"},
        action::DeleteConnection{kOtherId},
        action::DeleteConnection{kOtherId},
        action::SetFavorite{kOtherId, false},
    };
    Document doc;
    std::vector<ConnectionProfile> list;
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        apply(doc, steps[i]);
        apply_to_profiles(list, steps[i]);
        std::vector<ConnectionProfile> from_doc = read_profiles(doc);
        // Neither side promises an order, so both are sorted by id before they are compared.
        auto by_id = [](const ConnectionProfile& a, const ConnectionProfile& b) { return a.id < b.id; };
        std::sort(from_doc.begin(), from_doc.end(), by_id);
        std::vector<ConnectionProfile> cached = list;
        std::sort(cached.begin(), cached.end(), by_id);
        EXPECT_EQ(from_doc, cached) << "after step " << i;
    }
    // Trace: kId is added and marked, kOtherId is added, kId is renamed and then re-upserted, and
    // kOtherId is marked, deleted twice and unmarked while absent. That leaves one profile.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].favorite) << "an upsert keeps the favourite mark";
    EXPECT_EQ(list[0].name, "Upserted again");
}

TEST(ApplyRemoteAction, UpsertOfANewIdWritesTheDefaultsAndAnExistingOneKeepsThem) {
    Document doc;
    apply(doc, upsert());
    // A new id gets these defaults even though the upsert carries no value for them.
    EXPECT_EQ(scalar_text(doc, kId, "favorite"), "b:0");
    EXPECT_EQ(scalar_text(doc, kId, "presence"), "s:\"unknown\"");
    EXPECT_EQ(scalar_text(doc, kId, "last_used"), "s:\"Never\"");

    // upsert_profile writes the whole profile, so the marks set here stand in for state set
    // outside the upsert action.
    ConnectionProfile marked = read_profiles(doc).front();
    marked.favorite = true;
    marked.presence = Presence::Online;
    marked.last_used = "Yesterday";
    EXPECT_TRUE(upsert_profile(doc, marked).ok());
    doc.commit();

    auto edited = upsert(kId, "Renamed box");
    edited.port = 22;
    edited.kind = ConnectionKind::Vnc;
    edited.auth = AuthMethod::Password;
    edited.user = "";
    apply(doc, edited);
    // Every field the action carries is replaced, including the empty user, while favourite,
    // presence and last_used keep the values written just before.
    const ConnectionProfile expected{
        kId,         "Renamed box",    "build.example", 22,  "", ConnectionKind::Vnc, AuthMethod::Password,
        "Yesterday", Presence::Online, "Lab",           true};
    EXPECT_EQ(read_profiles(doc), std::vector{expected});
}

// An action naming no profile still returns ok, and so does deleting an already deleted id.
TEST(ApplyRemoteAction, RenameFavouriteAndDeleteAlwaysSucceed) {
    Document doc;
    apply(doc, upsert());
    apply(doc, action::RenameConnection{kId, "Renamed"});
    apply(doc, action::SetFavorite{kId, true});
    apply(doc, action::SetFavorite{kOtherId, true});  // names no profile
    apply(doc, action::RenameConnection{kOtherId, "Ghost"});
    ASSERT_EQ(read_profiles(doc).size(), 1u);
    EXPECT_EQ(read_profiles(doc)[0].name, "Renamed");
    EXPECT_TRUE(read_profiles(doc)[0].favorite);
    apply(doc, action::DeleteConnection{kId});
    apply(doc, action::DeleteConnection{kId});
    EXPECT_TRUE(read_profiles(doc).empty());
}

TEST(ApplyRemoteAction, ReplicasConvergeKeepingEveryConcurrentEdit) {
    // The actors are distinct, so edits made on each replica are separate concurrent changes once
    // they are exchanged.
    Document a(doctest_support::actor_of(1));
    Document b(doctest_support::actor_of(2));
    Document c(doctest_support::actor_of(3));
    apply(a, upsert(kId, "Build box"));
    apply(a, upsert(kOtherId, "Spare"));
    doctest_support::exchange(a, b);
    doctest_support::exchange(a, c);

    // None of these four edits is seen by the other replicas until the exchange loop below.
    apply(a, action::SetFavorite{kId, true});
    apply(b, action::RenameConnection{kId, "New Build box"});
    apply(c, action::RenameConnection{kId, "Build box 2"});
    apply(c, action::DeleteConnection{kOtherId});

    // After one pass, every replica holds all the changes. a receives b's and c's, then b and c
    // each receive a's full set.
    for (Document* to : {&a, &b, &c}) {
        for (const Document* from : {&a, &b, &c}) {
            if (to != from) doctest_support::exchange(*from, *to);
        }
    }
    const auto profiles = read_profiles(a);
    EXPECT_EQ(read_profiles(b), profiles);
    EXPECT_EQ(read_profiles(c), profiles);
    ASSERT_EQ(profiles.size(), 1u);
    // b inserted "New " at the front and c appended " 2", and the text merge keeps both.
    EXPECT_EQ(profiles[0].name, "New Build box 2");  // both renames merged as text
    EXPECT_TRUE(profiles[0].favorite);
    EXPECT_EQ(find(profiles, kOtherId), nullptr);
}

TEST(RemoteActionDecoder, RegistersOneDecoderThatAppliesWhatItDecodes) {
    host::ActionRegistry registry;
    register_actions(registry);
    // Registering twice leaves a single entry under the kind "remote.action".
    register_actions(registry);
    EXPECT_EQ(registry.size(), 1u);
    ASSERT_TRUE(registry.contains("remote.action"));

    // Round trip: the encoded JSON is decoded through the registry, and the decoded action
    // describes itself with that same JSON.
    const auto json = encode_action(action::SetFavorite{kId, true}).json;
    auto decoded = registry.decode("remote.action", json);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<host::TypedAction>>(decoded));
    const auto& typed = *std::get<std::unique_ptr<host::TypedAction>>(decoded);
    EXPECT_EQ(typed.debug_description(), json);

    Document doc;
    apply(doc, upsert());
    ASSERT_TRUE(typed.apply(doc).ok());
    EXPECT_TRUE(read_profiles(doc)[0].favorite);
}

TEST(RemoteActionDecoder, AMalformedPayloadIsADecodingErrorOfItsKind) {
    host::ActionRegistry registry;
    register_actions(registry);
    // The SetFavorite payload lacks its favourite flag.
    const std::string payload = R"({"SetFavorite":{"id":"0f8e6c2a-1b3d-4c5e-8f70-112233445566"}})";
    const auto decoded = registry.decode("remote.action", payload);
    const auto* error = std::get_if<host::ActionDecodeError>(&decoded);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->kind, "remote.action");
    // The registry passes decode_action's own message through unchanged and tags it with the
    // registered kind.
    EXPECT_EQ(error->message, decode_action(payload).error());
    EXPECT_NE(error->message.find("favorite"), std::string::npos);
}

class EditDispatch : public ::testing::Test {
protected:
    // Each test gets its own temporary directory, so stores never share a file.
    std::string path = testsupport::make_temp_dir("edits") + "/document.sqlite3";

    // Throws with the store's error text so a failed open aborts the test with the reason.
    static host::DocumentStore open(const std::string& at) {
        auto store = host::DocumentStore::open(at);
        if (!store) throw std::runtime_error(store.error());
        return std::move(store).value();
    }
};

TEST_F(EditDispatch, EditsLandInTheStoreUnderTheirLabelAndSource) {
    host::EditRecord record;
    {
        auto store = open(path);
        ASSERT_TRUE(dispatch_edit(record, store, upsert()).ok());
        ASSERT_TRUE(dispatch_edit(record, store, action::SetFavorite{kId, true}).ok());
        const auto& last = record.last_dispatched();
        ASSERT_TRUE(last.has_value());
        EXPECT_EQ(last->kind, "remote.action");
        EXPECT_EQ(last->context.label, "Set favorite");
        EXPECT_EQ(last->context.source_id, "dev.remote.edit");
        EXPECT_EQ(last->context.source_id.size(), 15u);
        EXPECT_EQ(last->context.application_name, "Remote");
        EXPECT_EQ(last->context.actor, store.document().actor());
    }
    const auto reopened = open(path);
    const auto profiles = read_profiles(reopened.document());
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].name, "Build box");
    EXPECT_TRUE(profiles[0].favorite);
}

TEST_F(EditDispatch, AFailedSaveIsLoggedAndReturned) {
    host::EditRecord record;
    auto store = open(path);
    // From here on the store at this path rejects new changes.
    store_faults::refuse_new_changes(path);

    testing::internal::CaptureStderr();
    const Status status = dispatch_edit(record, store, upsert());
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().find("disk refused the write"), std::string::npos);
    // Exactly one WARN line reaches stderr, and it repeats the returned error. The failed edit is
    // not recorded as last dispatched.
    EXPECT_EQ(log, "WARN action dispatch failed: " + status.error() + "\n");
    EXPECT_FALSE(record.last_dispatched().has_value());
}

}  // namespace
}  // namespace remote
