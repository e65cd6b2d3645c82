/*
 * Checks how the app is registered and created at launch, what sample data it carries, and how the
 * list filters and orders profiles. Apps are made through the descriptor or the launch factories
 * and then inspected directly, with no host attached: registered actions, profile and device
 * counts under the sample variable, the navigation position a scene name asks for, and the names
 * the list shows for a query. The navigation checks call layout before reading the position,
 * because the scene's request takes effect at the first layout.
 */
#include <gtest/gtest.h>

#include "actions/action_decoder.h"
#include "app/app_descriptor.h"
#include "app/list/visible_profiles.h"
#include "app_fixture.h"
#include "doc/sample_data.h"
#include "host/endpoint/endpoint_key.h"
#include "host/ui/recording_scene.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

TEST(DescriptorTest, ConstantsAndRegistration) {
    const host::AppDescriptor& d = descriptor();
    EXPECT_EQ(d.app_id.size(), 14u);
    ASSERT_EQ(d.scenes.size(), 13u);
    EXPECT_EQ(d.scenes.front(), "narrow");
    EXPECT_EQ(d.scenes.back(), "confirm-ssh-trust");
    EXPECT_EQ(d.default_size(), (std::pair<std::uint32_t, std::uint32_t>{1280, 800}));
    host::ActionRegistry registry;
    d.register_actions(registry);
    // Registering twice still leaves one entry.
    d.register_actions(registry);
    EXPECT_EQ(registry.size(), 1u);
    EXPECT_TRUE(registry.contains("remote.action"));
    auto app = d.create();
    EXPECT_EQ(app->type_name(), "remote::app::RemoteApp");
    EXPECT_EQ(app->application_name(), "RemoteApp");
    EXPECT_EQ(app->operation_kinds(), (std::vector<std::string>{"remote.operation"}));
}

TEST(DescriptorTest, SampleModeOnlyForExactlyOne) {
    // Only the exact string "1" turns sample mode on: surrounding spaces, other true-looking
    // words, a leading zero, repeated digits, a lone \xff byte, the empty string and an absent
    // variable all leave it off.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"1", true},     {nullptr, false}, {"", false},   {"1 ", false}, {" 1", false},
        {"true", false}, {"yes", false},   {"01", false}, {"11", false}, {"\xff", false},
    };
    for (const auto& [value, sample] : cases) {
        // A null value unsets the variable.
        testsupport::ScopedEnv env("ORVI_REMOTE_SAMPLE", value);
        auto app = create_app_for_launch({});
        EXPECT_EQ(app->profiles().size(), sample ? 8u : 0u) << (value ? value : "(absent)");
        EXPECT_EQ(app->devices().size(), sample ? 4u : 0u);
    }
    testsupport::ScopedEnv env("ORVI_REMOTE_SAMPLE", "1");
    // create_app ignores the variable; only create_app_for_launch reads it.
    EXPECT_TRUE(create_app()->profiles().empty()) << "the plain factory never reads the variable";
}

TEST(DescriptorTest, NarrowScenesAreOneShotNavigationRequests) {
    struct Case {
        const char* scene;
        double width;
        double position;
    };
    // "narrow-open" at 700 wide opens the panel. At 1280 a non-narrow scene leaves it at 1 while
    // "narrow" still gives 0. "Narrow-open" shows that scene names are matched case-sensitively.
    // Every case stays on the list view.
    for (const Case& c : {Case{"narrow", 700, 0.0}, Case{"narrow-open", 700, 1.0}, Case{"narrow", 1280, 0.0},
                          Case{"form", 700, 0.0}, Case{"Narrow-open", 700, 0.0}, Case{"form", 1280, 1.0}}) {
        auto app = create_app_for_launch(host::LaunchContext{c.scene});
        app->layout(host::Rect{0, 0, c.width, 800}, 1.0);
        EXPECT_EQ(app->nav_position(), c.position) << c.scene << " at " << c.width;
        EXPECT_EQ(app->view(), ViewState(view::List{})) << c.scene;
    }
    // Consumed by the first layout: closing by hand later is not undone.
    auto app = create_app_for_launch(host::LaunchContext{"narrow-open"});
    // Animations are suspended so the position read below is the settled one.
    app->set_animations_suspended(true);
    app->layout(host::Rect{0, 0, 700, 800}, 1.0);
    // ShowList closes the panel; the second layout must not apply the scene's open request again.
    app->apply(message::ShowList{});
    app->layout(host::Rect{0, 0, 700, 800}, 1.0);
    host::FixedMetricsTextRenderer text;
    host::RecordingScene scene;
    app->draw(scene, text);
    EXPECT_EQ(app->nav_position(), 0.0);
}

TEST(SampleDataTest, ProfilesAndDevices) {
    auto profiles = sample_profiles();
    ASSERT_EQ(profiles.size(), 8u);
    EXPECT_EQ(profiles[0].name, "Build Box");
    EXPECT_EQ(profiles[7].name, "Backup Vault");
    // Ids come out the same on every call.
    EXPECT_EQ(profiles[0].id, sample_profiles()[0].id) << "the same ids at every start";
    for (const auto& p : profiles) {
        if (p.kind == ConnectionKind::Orvi) {
            EXPECT_TRUE(host::parse_endpoint_id(p.host).has_value()) << p.name;
        } else {
            // Hosts other than Orvi ones are private IPv4 addresses or names under .example.
            const bool private_v4 = p.host.starts_with("10.") || p.host.starts_with("192.168.");
            EXPECT_TRUE(private_v4 || p.host.ends_with(".example")) << p.host;
        }
    }
    EXPECT_EQ(profiles[2].user, "media") << "VNC samples keep their user";
    auto devices = sample_devices();
    ASSERT_EQ(devices.size(), 4u);
    // The first two sample devices point at the hosts of sample profiles 1 and 6.
    EXPECT_EQ(devices[0].node, profiles[1].host);
    EXPECT_EQ(devices[1].node, profiles[6].host);
    EXPECT_FALSE(devices[3].online);
    // demo_node gives the same value for the same argument and differs between arguments.
    EXPECT_EQ(demo_node(2), demo_node(2));
    EXPECT_NE(demo_node(2), demo_node(3));
    auto visible = visible_profiles(profiles, "");
    EXPECT_EQ(visible[0].name, "Build Box");
    EXPECT_EQ(visible[1].name, "Studio Node");
}

TEST(VisibleProfilesTest, FilterAndOrder) {
    using testing::make_profile;
    auto beta = make_profile("beta", ConnectionKind::Vnc, "b.example", 5900);
    auto alpha = make_profile("Alpha", ConnectionKind::Vnc, "a.example", 5900);
    alpha.favorite = true;
    auto alpha2 = make_profile("alpha2", ConnectionKind::Orvi, "node", 0);
    auto shell = make_profile("Zeta", ConnectionKind::Ssh, "z.example", 22);
    auto umlaut = make_profile("ÄRGER", ConnectionKind::Vnc, "u.example", 5900);
    const std::vector<ConnectionProfile> all = {beta, alpha, alpha2, shell, umlaut};
    auto names = [&](std::string_view query) {
        std::vector<std::string> out;
        for (const auto& p : visible_profiles(all, query)) out.push_back(p.name);
        return out;
    };
    // The favorite Alpha comes first, then names follow with case ignored; "ÄRGER" sorts after
    // "Zeta".
    EXPECT_EQ(names(""), (std::vector<std::string>{"Alpha", "alpha2", "beta", "Zeta", "ÄRGER"}));
    // The query is trimmed of spaces and tabs and matched with case ignored.
    EXPECT_EQ(names("  ALP \t"), (std::vector<std::string>{"Alpha", "alpha2"}));
    EXPECT_EQ(names("ssh"), (std::vector<std::string>{"Zeta"}));
    // A query can match the kind's label.
    EXPECT_EQ(names("ORVI"), (std::vector<std::string>{"alpha2"}));
    // The user field is searched too, and here only the SSH profile has "tester".
    EXPECT_EQ(names("tester"), (std::vector<std::string>{"Zeta"}));
    // Lower-case "är" matches "ÄR", so case folding goes beyond ASCII.
    EXPECT_EQ(names("är"), (std::vector<std::string>{"ÄRGER"}));
    EXPECT_TRUE(names("nothing here").empty());
}

}  // namespace
}  // namespace remote
