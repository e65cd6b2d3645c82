// Rows are handed to the scene as retained drawings; the key of a row must change with
// everything the row shows, or a kept image would show an old row.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "doc/availability.h"
#include "frame_fixture.h"
#include "host/ui/recording_scene.h"
#include "tools/testsupport/isolated_env.h"

namespace remote {
namespace {

using testing::FrameFixture;
using testing::make_profile;

// Records like RecordingScene and notes the keys of the retained drawings.
class KeyScene final : public host::Scene {
public:
    // Each drawing call is forwarded unchanged to the recorder, so the frame recorded here is the
    // one a plain RecordingScene would hold.
    void fill_rect(const host::Rect& r, host::Color c) override { inner.fill_rect(r, c); }
    void fill_rounded_rect(const host::Rect& r, double radius, host::Color c) override {
        inner.fill_rounded_rect(r, radius, c);
    }
    void stroke_rounded_rect(const host::Rect& r, double radius, double w, host::Color c) override {
        inner.stroke_rounded_rect(r, radius, w, c);
    }
    void stroke_line(host::Point a, host::Point b, double w, host::Color c) override { inner.stroke_line(a, b, w, c); }
    void fill_polygon(std::span<const host::Point> p, host::Color c) override { inner.fill_polygon(p, c); }
    void push_layer(const host::Rect& clip, double opacity, double radius) override {
        inner.push_layer(clip, opacity, radius);
    }
    void pop_layer() override { inner.pop_layer(); }
    void draw_image(const host::SharedPixels& image, const host::Rect& dest) override { inner.draw_image(image, dest); }
    void draw_text(const host::TextRun& run) override { inner.draw_text(run); }
    // The rect and colour are ignored; the key is noted and the content painted at once into this
    // scene, so drawing inside a retained block is still forwarded to the recorder.
    void draw_retained(std::string_view key, const host::Rect&, host::Color,
                       const std::function<void(host::Scene&)>& paint) override {
        keys.emplace_back(key);
        paint(*this);
    }

    host::RecordingScene inner;
    // Keys in drawing order, duplicates kept.
    std::vector<std::string> keys;
};

// The key of the first row drawn.
std::string first_row_key(FrameFixture& f) {
    // A fresh scene for each call keeps keys from earlier frames out of the search.
    KeyScene scene;
    f.app().draw(scene, f.text);
    // Only the first key with the "remote.row" prefix is taken; with none, the empty string comes
    // back, which the test asserts against.
    for (const std::string& key : scene.keys)
        if (key.starts_with("remote.row")) return key;
    return {};
}

// Over the first row, away from its controls.
host::Point row_body(FrameFixture& f) {
    // The row's area is the region that sends Select for the first profile; the point is 300 units
    // right of its left edge, at its vertical centre.
    const host::Rect row = f.region_of(message::Select{f.app().profiles()[0].id});
    return {row.x0 + 300, row.center().y};
}

// The optional environment lets a change set a variable that stays in force as long as the
// optional lives, which is the rest of one loop pass.
struct RowChange {
    const char* name;
    std::function<void(FrameFixture&, std::optional<testsupport::ScopedEnv>&)> make;
};

TEST(KeptRowsTest, ARowsKeyChangesWithEverythingItShows) {
    // Profiles are read, the first copy changed, and the whole list written back through the
    // fixture's store.
    auto edit_first = [](FrameFixture& f, const std::function<void(ConnectionProfile&)>& change) {
        std::vector<ConnectionProfile> read = f.app().profiles();
        change(read[0]);
        f.fixture.store_profiles(read);
    };
    // Each entry alters exactly one thing the first row shows; the loop expects every one of them
    // to change the row's key.
    const RowChange changes[] = {
        {"favourite", [](FrameFixture& f, auto&) { f.app().apply(message::ToggleFavorite{f.app().profiles()[0].id}); }},
        {"name", [&](FrameFixture& f, auto&) { edit_first(f, [](ConnectionProfile& p) { p.name = "Alpha 2"; }); }},
        {"host", [&](FrameFixture& f, auto&) { edit_first(f, [](ConnectionProfile& p) { p.host = "10.9.9.9"; }); }},
        {"port", [&](FrameFixture& f, auto&) { edit_first(f, [](ConnectionProfile& p) { p.port = 2222; }); }},
        {"user", [&](FrameFixture& f, auto&) { edit_first(f, [](ConnectionProfile& p) { p.user = "root"; }); }},
        {"group", [&](FrameFixture& f, auto&) { edit_first(f, [](ConnectionProfile& p) { p.group = "lab"; }); }},
        {"last used",
         [&](FrameFixture& f, auto&) { edit_first(f, [](ConnectionProfile& p) { p.last_used = "now"; }); }},
        {"presence",
         [&](FrameFixture& f, auto&) { edit_first(f, [](ConnectionProfile& p) { p.presence = Presence::Online; }); }},
        {"kind",
         [&](FrameFixture& f, auto&) { edit_first(f, [](ConnectionProfile& p) { p.kind = ConnectionKind::Rdp; }); }},
        {"availability",
         [](FrameFixture&, std::optional<testsupport::ScopedEnv>& env) {
             // Only this entry uses env; it is declared inside the loop, so the variable is set
             // for this pass only.
             env.emplace(std::string(kLiveSessionsVariable), "1");
         }},
        {"selection", [](FrameFixture& f, auto&) { f.app().apply(message::Select{f.app().profiles()[0].id}); }},
        {"hover", [](FrameFixture& f, auto&) { f.move(row_body(f)); }},
        {"compact", [](FrameFixture& f, auto&) { f.layout(600, 800); }},
    };
    // A new fixture for each change, so no change carries over into the next.
    for (const RowChange& change : changes) {
        SCOPED_TRACE(change.name);
        std::optional<testsupport::ScopedEnv> env;
        FrameFixture f({make_profile("Alpha", ConnectionKind::Ssh, "10.0.0.1", 22),
                        make_profile("Beta", ConnectionKind::Vnc, "10.0.0.2", 5900)});
        // Beta is selected and the pointer parked at (5, 795), away from Alpha's row, so the
        // selection and hover entries really change the first row.
        f.app().apply(message::Select{f.app().profiles()[1].id});
        f.move({5, 795});
        const std::string before = first_row_key(f);
        ASSERT_FALSE(before.empty());
        // Drawing twice without a change must keep the key, so a different key after the change is
        // owed to the change itself.
        ASSERT_EQ(first_row_key(f), before) << "an unchanged row keeps its key";
        change.make(f, env);
        EXPECT_NE(first_row_key(f), before);
    }
}

// The pointer stays within the row throughout; only moving onto its edit button must change the
// key.
TEST(KeptRowsTest, HoveringARowsButtonsChangesItsKey) {
    FrameFixture f({make_profile("Alpha", ConnectionKind::Ssh, "10.0.0.1", 22)});
    f.move(row_body(f));
    const std::string over_row = first_row_key(f);
    f.move(f.region_of(message::EditConnection{f.app().profiles()[0].id}).center());
    EXPECT_NE(first_row_key(f), over_row);
}

}  // namespace
}  // namespace remote
