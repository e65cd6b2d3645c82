// Review scenes as the launch applies them: each scene's screen in the sample application, kept
// across the first document sync, and nothing at all in the normal application.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app_descriptor.h"
#include "app/review_scenes.h"
#include "app/session/status_only_session.h"
#include "app_fixture.h"
#include "doc/connections_document.h"
#include "host/ui/recording_scene.h"
#include "host/ui/text_renderer.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

// Every label, description and value of the tree, one per line.
void collect_text(const host::AccessNode& node, std::string& out) {
    // Empty strings are skipped; each node gives label, description and value in that order, then
    // its children.
    for (const std::string* t : {&node.label, &node.description, &node.value})
        if (!t->empty()) out += *t + "\n";
    for (const host::AccessNode& child : node.children) collect_text(child, out);
}

// The text is rebuilt on every call, so on a failure the tree is read again for the message.
std::string access_text(RemoteApp& app) {
    std::string out;
    collect_text(*app.accessibility_tree(), out);
    return out;
}

// Animations are suspended before layout, so the screen does not depend on timing. The page is 800
// high at the given width, and the recorded scene and renderer are thrown away: only the app's
// state after drawing is checked.
void draw(RemoteApp& app, double width) {
    app.set_animations_suspended(true);
    app.layout(host::Rect{0, 0, width, 800}, 1.0);
    host::FixedMetricsTextRenderer text;
    host::RecordingScene scene;
    app.draw(scene, text);
}

std::unique_ptr<RemoteApp> launch(const char* sample, const std::string& scene) {
    // The variable only needs to hold while create_app_for_launch runs.
    testsupport::ScopedEnv env("ORVI_REMOTE_SAMPLE", sample);
    return create_app_for_launch(host::LaunchContext{scene});
}

// Finds the first profile whose name matches exactly. If none does, it records a failure and
// returns a default id, so the caller's comparison fails as well.
ConnectionId id_of(const RemoteApp& app, std::string_view name) {
    for (const ConnectionProfile& p : app.profiles())
        if (p.name == name) return p.id;
    ADD_FAILURE() << "no profile " << name;
    return {};
}

// Dialog rows still have the list as their view, with a confirmation open over it.
enum class Shows { List, NewForm, Session, Dialog };

struct SceneCase {
    const char* scene;
    Shows shows;
    const char* profile;  // the session's or the dialog's profile
    const char* text;     // in the accessibility tree
};

// The last four scenes match no scene name: empty, the wrong case, a trailing space, unknown. Each
// must leave the plain list. The narrow scenes also show the list, because this test draws 1280
// wide.
const SceneCase kSceneCases[] = {
    {"form", Shows::NewForm, "", "Authentication"},
    {"form-orvi", Shows::NewForm, "", "Discovered Orvi devices"},
    // Sample mode never contacts its hosts.
    {"session-ssh", Shows::Session, "Build Box",
     "Sample mode opens no live sessions: sample hosts are never contacted."},
    {"session-vnc", Shows::Session, "Office NAS",
     "Sample mode opens no live sessions: sample hosts are never contacted."},
    {"session-rdp", Shows::Session, "Win Workstation",
     "RDP profiles are preserved, but this Orvi build has no RDP client backend."},
    {"session-orvi", Shows::Session, "Studio Node", "Connecting"},
    {"session-connecting", Shows::Session, "Build Box", "Connecting"},
    {"session-failed", Shows::Session, "Office NAS", "Connection failed: Connection refused"},
    {"confirm-connect", Shows::Dialog, "Studio Node", "Connect to Studio Node?"},
    {"confirm-delete", Shows::Dialog, "Build Box", "Delete Build Box?"},
    {"confirm-ssh-trust", Shows::Dialog, "Build Box",
     "Verify ssh-ed25519 SHA256:DemoFingerprintForVisualReviewOnly out of band."},
    {"narrow", Shows::List, "", ""},
    {"narrow-open", Shows::List, "", ""},
    {"", Shows::List, "", ""},
    {"Form", Shows::List, "", ""},
    {"session-failed ", Shows::List, "", ""},
    {"bogus", Shows::List, "", ""},
};

// List and Dialog share the view check; Session also requires the view and the active session to
// name the row's profile.
void expect_scene(RemoteApp& app, const SceneCase& c) {
    SCOPED_TRACE(std::string("scene \"") + c.scene + "\"");
    switch (c.shows) {
        case Shows::List:
        case Shows::Dialog:
            EXPECT_EQ(app.view(), ViewState(view::List{}));
            EXPECT_FALSE(app.active_session().has_value());
            break;
        case Shows::NewForm: EXPECT_EQ(app.view(), ViewState(view::NewForm{})); break;
        case Shows::Session: {
            const ConnectionId id = id_of(app, c.profile);
            EXPECT_EQ(app.view(), ViewState(view::Session{id}));
            EXPECT_EQ(app.active_session(), id);
            // Nothing behind the page: neither a worker nor a route.
            EXPECT_NE(dynamic_cast<const StatusOnlySession*>(app.live_session()), nullptr);
            // No route request may be queued.
            EXPECT_TRUE(app.take_outgoing().empty());
            break;
        }
    }
    // A confirmation is open exactly on Dialog rows, and it names the row's profile.
    EXPECT_EQ(app.confirmation_open(), c.shows == Shows::Dialog);
    if (c.shows == Shows::Dialog) {
        EXPECT_EQ(confirmation_id(*app.pending_confirmation()), id_of(app, c.profile));
    }
    // No scene may leave a notice.
    EXPECT_FALSE(app.notice().has_value());
    // An empty expected text skips the tree check.
    if (*c.text) {
        EXPECT_NE(access_text(app).find(c.text), std::string::npos) << access_text(app);
    }
}

// Every scene is checked twice: right after the launch, and again after the document round trip.
TEST(ReviewScenesTest, EachSceneShowsItsScreenAndKeepsItAcrossTheFirstSync) {
    for (const SceneCase& c : kSceneCases) {
        auto app = launch("1", c.scene);
        draw(*app, 1280);
        expect_scene(*app, c);

        // The first sync writes the samples under the same ids; the next one reads them back.
        testing::StoreServices services;
        // The first document_changed sees an empty store; the commit saves what the app wrote, and
        // the second call reads it back.
        app->attach(services);
        app->document_changed(services.store.document());
        ASSERT_TRUE(services.store.commit().ok());
        app->document_changed(services.store.document());
        // All 8 samples are in the committed document.
        EXPECT_EQ(read_profiles(services.store.document()).size(), 8u);
        draw(*app, 1280);
        expect_scene(*app, c);
    }
}

TEST(ReviewScenesTest, TheFirstProfileIsTakenInTheCachedOrderNotTheShownOrder) {
    // "Studio Node" is shown second, after "Build Box"; a cached list that starts with it must
    // still be the one whose first profile the delete dialog names.
    auto samples = sample_profiles();
    // Moves the element at index 1 to the front and the old front to the end.
    std::rotate(samples.begin(), samples.begin() + 1, samples.end());
    RemoteApp app(samples, sample_devices());
    apply_sample_scene(app, "confirm-delete");
    ASSERT_TRUE(app.confirmation_open());
    // The dialog names the first profile of the cached vector, while the first profile shown is
    // still Build Box.
    EXPECT_EQ(confirmation_id(*app.pending_confirmation()), samples.front().id);
    EXPECT_EQ(app.profiles()[app.visible_order().front()].name, "Build Box");
}

TEST(ReviewScenesTest, ScenesWithoutAProfileOfTheirKindDoNothing) {
    auto vnc = testing::make_profile("Only VNC", ConnectionKind::Vnc, "10.0.0.2", 5900);
    // Each of these scenes needs a kind of profile that the lone VNC profile is not, so each must
    // leave the list with no dialog and no session.
    for (const char* scene :
         {"session-ssh", "session-rdp", "session-orvi", "session-connecting", "confirm-connect", "confirm-ssh-trust"}) {
        RemoteApp app({vnc});
        apply_sample_scene(app, scene);
        EXPECT_EQ(app.view(), ViewState(view::List{})) << scene;
        EXPECT_FALSE(app.confirmation_open()) << scene;
        EXPECT_FALSE(app.active_session().has_value()) << scene;
    }
    // With no profiles at all, even confirm-delete opens nothing.
    RemoteApp empty;
    apply_sample_scene(empty, "confirm-delete");
    EXPECT_FALSE(empty.confirmation_open());
}

TEST(ReviewScenesTest, FixedSessionsEndBackToTheListAndTheTrustDialogRechecks) {
    auto app = launch("1", "session-failed");
    // Ending the fixed session returns to the list and drops the live session entirely.
    app->apply(message::EndSession{});
    EXPECT_EQ(app->view(), ViewState(view::List{}));
    EXPECT_FALSE(app->active_session().has_value());
    EXPECT_EQ(app->live_session(), nullptr);

    // No session ever saw the demo key: confirming pins nothing and says why.
    auto trust = launch("1", "confirm-ssh-trust");
    // Confirming closes the dialog with kStaleTrustNotice and starts no session.
    trust->apply(message::ConfirmPending{});
    EXPECT_FALSE(trust->confirmation_open());
    EXPECT_EQ(trust->notice(), std::string(kStaleTrustNotice));
    EXPECT_FALSE(trust->active_session().has_value());
}

TEST(ReviewScenesTest, TheNormalApplicationHonoursOnlyTheNavigationScenes) {
    struct Case {
        const char* sample;
        const char* scene;
        double nav_position;
    };
    for (const Case& c :
         {Case{nullptr, "form", 0.0}, Case{"true", "session-failed", 0.0}, Case{"11", "confirm-delete", 0.0},
          Case{"true", "narrow-open", 1.0}, Case{"1", "narrow", 0.0}, Case{"1", "narrow-open", 1.0}}) {
        SCOPED_TRACE(std::string(c.sample ? c.sample : "(absent)") + " " + c.scene);
        auto app = launch(c.sample, c.scene);
        // Only the exact value "1" brings the samples; "true", "11" and absent give an empty list.
        const bool sample = c.sample && std::string_view(c.sample) == "1";
        EXPECT_EQ(app->profiles().size(), sample ? 8u : 0u);
        // Drawn 700 wide, so the app is narrow. Only narrow-open moves the panel to position 1,
        // and no row leaves a form, dialog or session.
        draw(*app, 700);
        EXPECT_TRUE(app->narrow());
        EXPECT_EQ(app->nav_position(), c.nav_position);
        EXPECT_EQ(app->view(), ViewState(view::List{}));
        EXPECT_FALSE(app->confirmation_open());
        EXPECT_FALSE(app->active_session().has_value());
    }
}

}  // namespace
}  // namespace remote
