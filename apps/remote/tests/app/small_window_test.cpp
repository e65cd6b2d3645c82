// A small window and a scale factor of 2: every control the keyboard or assistive technology can
// act on comes inside the window once it is scrolled into view, and the form scrolls.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/list/list_view.h"
#include "frame_fixture.h"
#include "tools/testsupport/isolated_env.h"

namespace remote::testing {
namespace {

// Closed bounds: a rect touching the window's edge still counts as inside.
bool within(const host::Rect& inner, const host::Rect& outer) {
    return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// While a dialog is open only its own nodes answer.
void note_actionable(const host::AccessNode& node, const host::Rect& window, bool dialog,
                     std::map<std::string, bool>& inside) {
    // operator[] starts an entry false and |= turns it true once the node is inside in any tree
    // seen during the walk; a later sighting outside never resets it.
    if (!node.actions.empty() && node.bounds && (!dialog || node.id.starts_with("remote.confirmation")))
        inside[node.id] |= within(*node.bounds, window);
    for (const host::AccessNode& child : node.children) note_actionable(child, window, dialog, inside);
}

// Tabs once around every stop, checking each lands inside the window, and that every node with
// an action was inside the window at some point of the walk.
void walk_all_stops(FrameFixture& f, const std::string& where) {
    // The window rect is built from the fixture's width and height, in the units the hit regions
    // use.
    const host::Rect window{0, 0, f.width, f.height};
    std::map<std::string, bool> inside;
    // Recorded before the first Tab, so nodes already in view at the start count.
    note_actionable(f.app().build_accessibility_tree(), window, f.app().confirmation_open(), inside);
    std::optional<FocusStop> first;
    // The 400 steps stop a walk whose focus never returns to the first stop; a cycle longer than
    // that ends without the wrap check.
    for (int i = 0; i < 400; ++i) {
        f.named_key("Tab");
        const std::optional<FocusStop> stop = f.app().keyboard_focus();
        ASSERT_TRUE(stop.has_value()) << where;
        const std::optional<host::Rect> rect = find_stop(f.app().hit_regions(), *stop);
        ASSERT_TRUE(rect.has_value()) << where;
        EXPECT_TRUE(within(*rect, window)) << where << ": stop " << i << " of message " << stop->message.index()
                                           << " at y " << rect->y0 << ".." << rect->y1;
        note_actionable(f.app().build_accessibility_tree(), window, f.app().confirmation_open(), inside);
        // One full cycle ends when focus returns to the first stop seen after a Tab. `first` is
        // set only after the comparison, so that stop never matches itself on the first step.
        if (first && *stop == *first) break;
        if (!first) first = stop;
    }
    // Any actionable node that was never inside the window fails with its id.
    for (const auto& [id, seen] : inside) EXPECT_TRUE(seen) << where << ": " << id << " never came inside";
}

std::vector<ConnectionProfile> many_profiles() {
    std::vector<ConnectionProfile> profiles;
    // Fourteen profiles named Machine 10 to Machine 23: even i gives SSH on port 22, odd i VNC on
    // port 5900.
    for (int i = 0; i < 14; ++i)
        profiles.push_back(make_profile("Machine " + std::to_string(10 + i),
                                        i % 2 ? ConnectionKind::Vnc : ConnectionKind::Ssh,
                                        "m" + std::to_string(i) + ".example", i % 2 ? 5900 : 22));
    return profiles;
}

TEST(SmallWindowTest, EveryActionableNodeComesInsideAt700x500AndAtScaleTwo) {
    // Sets the live sessions variable to "1" for the scope of this test.
    testsupport::ScopedEnv live(std::string(kLiveSessionsVariable), "1");
    const std::vector<std::pair<std::string, std::function<void(RemoteApp&)>>> screens = {
        {"list", [](RemoteApp&) {}},
        {"new form", [](RemoteApp& app) { app.apply(message::NewConnection{}); }},
        {"edit form", [](RemoteApp& app) { app.apply(message::EditConnection{app.profiles()[0].id}); }},
        {"device form",
         [](RemoteApp& app) {
             app.apply(message::NewConnection{});
             app.apply(message::SetKind{ConnectionKind::Orvi});
         }},
        {"failed session",
         [](RemoteApp& app) { app.show_fixed_session(app.profiles()[1].id, SessionStatus::failed("refused")); }},
        {"connect dialog", [](RemoteApp& app) { app.apply(message::RequestConnect{app.profiles()[0].id}); }},
    };
    for (const double scale : {1.0, 2.0}) {
        for (const auto& [name, open] : screens) {
            // A fresh 700 by 500 fixture per screen and scale, so scroll and focus never carry
            // between runs.
            FrameFixture f(many_profiles(), 700, 500);
            f.text = host::FixedMetricsTextRenderer(scale);
            // Layout gets the scale before the screen opens, so each screen is built at that
            // scale; the text renderer's metrics follow the same factor.
            f.app().layout({0, 0, 700, 500}, scale);
            open(f.app());
            f.draw();
            walk_all_stops(f, name + " at scale " + std::to_string(static_cast<int>(scale)));
        }
    }
}

TEST(SmallWindowTest, TheFormScrollsByWheelAndTheListSaysMoreRowsFollow) {
    FrameFixture f(many_profiles(), 700, 500);
    const auto more_hint = [&]() -> std::string {
        for (const host::RecordedCall* c : f.scene.all<host::DrawText>())
            if (const std::string& t = std::get<host::DrawText>(c->call).run.text; t.ends_with(" more")) return t;
        return {};
    };
    // Rows cut by the bottom of the viewport and those below it are counted.
    double full = 0;
    // The tallest Select region is the height of an uncut row; `whole` counts rows at that height,
    // so rows cut by the viewport's bottom edge fall among the 14 minus `whole` the hint must
    // report.
    std::size_t whole = 0;
    for (const HitRegion& r : f.app().hit_regions().all())
        if (std::holds_alternative<message::Select>(r.message)) full = std::max(full, r.rect.height());
    for (const HitRegion& r : f.app().hit_regions().all())
        if (std::holds_alternative<message::Select>(r.message) && r.rect.height() == full) ++whole;
    // Some rows must be hidden, or the hint would not be expected at all.
    ASSERT_LT(whole, 14u);
    EXPECT_EQ(more_hint(), more_rows_label(14 - whole));
    f.wheel_pixels(-10000);
    f.draw();
    EXPECT_EQ(more_hint(), "") << "at the end of the list nothing follows";

    f.app().apply(message::EditConnection{f.app().profiles()[0].id});
    f.draw();
    const host::Rect save = f.region_of(message::SaveForm{});
    // The form must be taller than the window, or the scroll checks below prove nothing.
    ASSERT_GT(save.y1, 500) << "the form fits; the test needs it taller than the window";
    // wheel_lines reports whether the view scrolled; three lines toward the end move Save up.
    EXPECT_TRUE(f.wheel_lines(-3));
    f.draw();
    EXPECT_LT(f.region_of(message::SaveForm{}).y0, save.y0);
    f.wheel_pixels(-10000);
    f.draw();
    EXPECT_LE(f.region_of(message::SaveForm{}).y1, 500) << "the wheel reaches the bottom";
    // Hit regions follow the scroll, so a click at Save's new center answers.
    f.click(f.region_of(message::SaveForm{}).center());
    EXPECT_EQ(f.app().view(), ViewState{view::List{}}) << "Save, scrolled into view, answers a click";
}

}  // namespace
}  // namespace remote::testing
