/*
 * Tests drawing of the connection form and its accessibility tree. draw records every call in a
 * RecordingScene using fixed-metrics text, and it notes each field whose input the context
 * callback is asked to draw. The returned FormLayout holds the column, the field rects and the
 * clickable regions, each tagged with a form_control. The accessibility tests check
 * form_access_nodes against those controls, and form_access_action turns a node id plus an action
 * back into a control, or into nothing. form_of builds each case from a new form switched to a
 * kind, with an optional editing id and two devices.
 */
#include "app/form/form_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/form/form_access.h"
#include "host/ui/recording_scene.h"
#include "host/ui/widgets/text_input.h"

namespace remote {
namespace {

using K = ConnectionKind;
using F = TextField;

// set_kind applies the form's own switching rule, so the port and auth hold that kind's values.
// The editing id is what brings the edit heading and the delete control.
ConnectionForm form_of(K kind, bool editing) {
    ConnectionForm form;
    open_new_form(form);
    set_kind(form, kind);
    if (editing) form.editing_id = ConnectionId::generate();
    form.devices = {{"Kiosk", demo_node(0), true}, {"Camera", demo_node(1), false}};
    return form;
}

struct Drawn {
    host::RecordingScene scene;
    FormLayout layout;
    std::vector<F> inputs_drawn;
};

Drawn draw(const ConnectionForm& form, host::Rect content = {0, 0, 1000, 900}) {
    Drawn drawn;
    host::FixedMetricsTextRenderer text;
    // The callback runs once for each field input the drawer places, so inputs_drawn records which
    // fields are visible.
    FormDrawContext context{content, {-1, -1}, host::ColorTokens::dark(), [&](F field, const host::Rect&) {
                                drawn.inputs_drawn.push_back(field);
                            }};
    drawn.layout = draw_connection_form(drawn.scene, text, form, context);
    return drawn;
}

// Every drawn line joined by blanks, so a wrapped sentence reads whole again.
std::string drawn_text(const host::RecordingScene& scene) {
    std::string all;
    // Each text run adds its text plus one trailing blank.
    for (const auto* call : scene.all<host::DrawText>()) all += std::get<host::DrawText>(call->call).run.text + " ";
    return all;
}

bool shows(const host::RecordingScene& scene, std::string_view sentence) {
    // Matching a substring of the joined text lets a sentence wrapped over several lines still
    // count as shown.
    return drawn_text(scene).find(sentence) != std::string::npos;
}

template <class T>
std::vector<T> controls_of(const FormLayout& layout) {
    // This keeps, in layout order, only the regions whose control holds the alternative T.
    std::vector<T> found;
    for (const FormRegion& region : layout.regions)
        if (const T* c = std::get_if<T>(&region.control)) found.push_back(*c);
    return found;
}

TEST(FormDrawing, EachKindShowsItsFieldsSelectorsAndButtonsWithoutOverlap) {
    struct Case {
        K kind;
        bool editing;
        std::vector<F> fields;
        std::vector<AuthMethod> auth;
        std::size_t devices;
    };
    for (const Case& c :
         std::vector<Case>{{K::Ssh,
                            false,
                            {F::Name, F::Host, F::Port, F::User, F::Group},
                            {AuthMethod::Password, AuthMethod::PublicKey},
                            0},
                           {K::Vnc, true, {F::Name, F::Host, F::Port, F::Group}, {AuthMethod::Password}, 0},
                           {K::Rdp, true, {F::Name, F::Host, F::Port, F::User, F::Group}, {AuthMethod::Password}, 0},
                           {K::Orvi, false, {F::Name, F::Host}, {}, 2}}) {
        const ConnectionForm form = form_of(c.kind, c.editing);
        Drawn drawn = draw(form);
        const FormLayout& layout = drawn.layout;
        const std::string what = std::string(label(c.kind));

        // The column is kFormMaxWidth wide and centred in the 1000-wide area, so x0 = (1000 −
        // kFormMaxWidth) / 2.
        EXPECT_EQ(layout.column.width(), kFormMaxWidth) << what;
        EXPECT_EQ(layout.column.x0, (1000 - kFormMaxWidth) / 2) << what;
        std::vector<F> placed;
        for (const FormFieldRect& f : layout.fields) placed.push_back(f.field);
        std::vector<F> focusable;
        for (const auto& focus : controls_of<form_control::Focus>(layout)) focusable.push_back(focus.field);
        auto sorted = [](std::vector<F> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        // The placed rects, the focus regions and the drawn inputs must each equal the kind's
        // field set, compared without regard to order.
        EXPECT_EQ(sorted(placed), sorted(c.fields)) << what;
        EXPECT_EQ(sorted(focusable), sorted(c.fields)) << what;
        EXPECT_EQ(sorted(drawn.inputs_drawn), sorted(c.fields)) << what;

        std::vector<K> kinds;
        for (const auto& k : controls_of<form_control::SetKind>(layout)) kinds.push_back(k.kind);
        // The kind selector offers SSH, VNC and Orvi in that order for every kind, the RDP form
        // included.
        EXPECT_EQ(kinds, (std::vector<K>{K::Ssh, K::Vnc, K::Orvi})) << what;
        std::vector<AuthMethod> auth;
        for (const auto& a : controls_of<form_control::SetAuth>(layout)) auth.push_back(a.auth);
        // The auth buttons match the methods the kind allows, and Orvi gets none.
        EXPECT_EQ(auth, c.auth) << what;
        EXPECT_EQ(controls_of<form_control::SelectDevice>(layout).size(), c.devices) << what;
        EXPECT_EQ(controls_of<form_control::Save>(layout).size(), 1u) << what;
        EXPECT_EQ(controls_of<form_control::Cancel>(layout).size(), 1u) << what;
        EXPECT_EQ(controls_of<form_control::Delete>(layout).size(), c.editing ? 1u : 0u) << what;

        EXPECT_EQ(drawn.scene.find_text(kLegacyRdpTitle) != nullptr, c.kind == K::Rdp) << what;
        EXPECT_EQ(shows(drawn.scene, kLegacyRdpText), c.kind == K::Rdp) << what;
        EXPECT_EQ(shows(drawn.scene, kOrviAuthenticationLine), c.kind == K::Orvi) << what;
        EXPECT_EQ(shows(drawn.scene, "Discovered Orvi devices"), c.kind == K::Orvi) << what;
        EXPECT_TRUE(shows(drawn.scene, kFormHint)) << what;
        EXPECT_NE(drawn.scene.find_text(c.editing ? "Edit connection" : "New connection"), nullptr) << what;

        // Each region must lie inside the column, be non-empty and share no area with any later
        // region.
        for (std::size_t i = 0; i < layout.regions.size(); ++i) {
            const host::Rect& a = layout.regions[i].rect;
            EXPECT_TRUE(a.x0 >= layout.column.x0 && a.x1 <= layout.column.x1 && !a.empty()) << what << " region " << i;
            for (std::size_t j = i + 1; j < layout.regions.size(); ++j)
                EXPECT_TRUE(a.intersected(layout.regions[j].rect).empty()) << what << " regions " << i << ", " << j;
        }
    }
}

TEST(FormDrawing, ANarrowContentAreaGivesANarrowerColumnWithLinesInside) {
    ConnectionForm form = form_of(K::Rdp, true);
    Drawn drawn = draw(form, {100, 0, 420, 900});
    // Here the area is 320 wide starting at x 100, and the column runs from 124 to 396, 24 in from
    // each side.
    EXPECT_EQ(drawn.layout.column, (host::Rect{124, 0, 396, 900}));
    host::FixedMetricsTextRenderer text;
    for (const auto* call : drawn.scene.all<host::DrawText>()) {
        const host::TextRun& run = std::get<host::DrawText>(call->call).run;
        // A run's right edge is its x offset plus its width measured with the same fixed metrics,
        // and half a unit of slack is allowed.
        const double right = run.transform.dx + text.measure(run.text, run.size, run.weight).width;
        EXPECT_LE(right, drawn.layout.column.x1 + 0.5) << run.text;
    }
}

TEST(FormDrawing, ProblemsAfterASaveAttemptReplaceTheHintJoinedByADot) {
    ConnectionForm form;
    // The failed save sets show_all_problems, so both problems become visible.
    open_new_form(form);
    (void)save_form(form, {});
    Drawn drawn = draw(form);
    EXPECT_FALSE(shows(drawn.scene, kFormHint));
    // The drawn problems are joined by a middle dot, in the theme's warning colour, and they take
    // the place of the hint.
    const auto* line = drawn.scene.find_text("Name is required \u00b7 Host is required");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::get<host::DrawText>(line->call).run.color, host::ColorTokens::dark().warning);

    auto nodes = form_access_nodes(form, std::nullopt);
    auto problems = std::find_if(nodes.begin(), nodes.end(), [](auto& n) { return n.id == "remote.form.problems"; });
    ASSERT_NE(problems, nodes.end());
    // The accessibility label joins the same problems with ". " instead.
    EXPECT_EQ(problems->label, "Name is required. Host is required");
}

// Of a vector of nodes or of a node's children.
template <class Nodes>
std::vector<std::string> ids(const Nodes& nodes) {
    // The walk is depth-first, so a node's id comes before its children's ids.
    std::vector<std::string> out;
    for (const auto& node : nodes) {
        out.push_back(node.id);
        for (const auto& child : ids(node.children)) out.push_back(child);
    }
    return out;
}

const host::AccessNode* find(const std::vector<host::AccessNode>& nodes, std::string_view id) {
    // Each root's subtree is searched in turn. The first match is returned, or nullptr if none
    // matches.
    for (const auto& node : nodes)
        if (const auto* found = host::find_access_node(node, id)) return found;
    return nullptr;
}

TEST(FormAccess, EveryKindOffersItsNodesWithTheirLabels) {
    ConnectionForm ssh = form_of(K::Ssh, false);
    ssh.fields.name = "box";
    // Passing F::Name marks that field's node as focused.
    auto nodes = form_access_nodes(ssh, F::Name);
    // The SSH tree has heading, protocol with three kinds, five fields, authentication with two
    // choices, and actions. Delete is absent because the form is not being edited.
    EXPECT_EQ(ids(nodes),
              (std::vector<std::string>{"remote.form.heading", "remote.form.protocol", "remote.kind:SSH",
                                        "remote.kind:VNC", "remote.kind:Orvi", "remote.field:name", "remote.field:host",
                                        "remote.field:port", "remote.field:user", "remote.field:group",
                                        "remote.form.authentication", "remote.auth:password", "remote.auth:public-key",
                                        "remote.form.actions", "remote.form.cancel", "remote.form.save"}));
    EXPECT_EQ(find(nodes, "remote.form.heading")->label, "New connection");
    EXPECT_TRUE(find(nodes, "remote.kind:SSH")->selected);
    EXPECT_EQ(find(nodes, "remote.kind:Orvi")->label, "Orvi device");
    EXPECT_EQ(find(nodes, "remote.field:name")->value, "box");
    EXPECT_TRUE(find(nodes, "remote.field:name")->focused);
    EXPECT_EQ(find(nodes, "remote.field:host")->label, "Host name or IP address");
    EXPECT_EQ(find(nodes, "remote.field:user")->label, "User name");
    EXPECT_EQ(find(nodes, "remote.field:port")->value, "22");
    EXPECT_TRUE(find(nodes, "remote.auth:password")->selected);
    EXPECT_EQ(find(nodes, "remote.form.save")->label, "Save connection");

    ConnectionForm orvi = form_of(K::Orvi, false);
    orvi.fields.host = demo_node(1);
    nodes = form_access_nodes(orvi, std::nullopt);
    // Orvi adds the device list and an authentication line before its two fields, and it has no
    // authentication choices.
    EXPECT_EQ(ids(nodes), (std::vector<std::string>{
                              "remote.form.heading", "remote.form.protocol", "remote.kind:SSH", "remote.kind:VNC",
                              "remote.kind:Orvi", "remote.form.devices", "remote.device:0", "remote.device:1",
                              "remote.form.orvi-authentication", "remote.field:name", "remote.field:host",
                              "remote.form.actions", "remote.form.cancel", "remote.form.save"}));
    EXPECT_EQ(find(nodes, "remote.field:host")->label, "Device node");
    EXPECT_EQ(find(nodes, "remote.device:0")->description, "Online");
    EXPECT_FALSE(find(nodes, "remote.device:0")->selected);
    // Device 1 is selected because the host equals its node.
    EXPECT_TRUE(find(nodes, "remote.device:1")->selected);
    EXPECT_EQ(find(nodes, "remote.device:1")->label, "Camera");

    // An edited RDP profile: no kind selected, the legacy notice and the delete button.
    ConnectionForm rdp = form_of(K::Rdp, true);
    nodes = form_access_nodes(rdp, std::nullopt);
    // RDP is not among the offered kinds, so none of them is selected.
    for (const char* id : {"remote.kind:SSH", "remote.kind:VNC", "remote.kind:Orvi"})
        EXPECT_FALSE(find(nodes, id)->selected) << id;
    ASSERT_NE(find(nodes, "remote.form.legacy-rdp"), nullptr);
    EXPECT_EQ(find(nodes, "remote.form.heading")->label, "Edit connection");
    // The delete node's id embeds the string form of the editing id.
    const auto* del = find(nodes, "remote.connection:" + rdp.editing_id->to_string() + ":delete");
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->label, "Delete connection");
}

TEST(FormAccess, ActionsMapToTheirControlsAndAnythingElseIsRefused) {
    using Act = host::AccessAction;
    ConnectionForm vnc = form_of(K::Vnc, true);
    ConnectionForm orvi = form_of(K::Orvi, false);
    struct Case {
        const ConnectionForm* form;
        std::string id;
        Act action;
        std::optional<FormControl> expected;
    };
    // Every case passes "59a" as text. Only SetText uses it, and the text is carried into the
    // control unfiltered.
    const std::vector<Case> cases = {
        {&vnc, "remote.field:port", Act::SetText, form_control::SetText{F::Port, "59a"}},
        {&vnc, "remote.field:port", Act::Focus, form_control::Focus{F::Port}},
        {&vnc, "remote.field:name", Act::Press, form_control::Focus{F::Name}},
        {&vnc, "remote.field:user", Act::Focus, std::nullopt},  // hidden for VNC
        {&vnc, "remote.kind:Orvi", Act::Toggle, form_control::SetKind{K::Orvi}},
        {&vnc, "remote.auth:password", Act::Press, form_control::SetAuth{AuthMethod::Password}},
        {&vnc, "remote.auth:public-key", Act::Press, std::nullopt},  // not allowed for VNC
        {&vnc, "remote.form.save", Act::Press, form_control::Save{}},
        {&vnc, "remote.form.save", Act::SetText, std::nullopt},
        {&vnc, "remote.form.cancel", Act::Press, form_control::Cancel{}},
        {&vnc, "remote.connection:" + vnc.editing_id->to_string() + ":delete", Act::Press,
         form_control::Delete{*vnc.editing_id}},
        {&vnc, "remote.form.heading", Act::Press, std::nullopt},
        {&vnc, "remote.device:0", Act::Press, std::nullopt},
        {&orvi, "remote.device:1", Act::Focus, form_control::SelectDevice{1}},
        {&orvi, "remote.field:port", Act::SetText, std::nullopt},
        {&orvi, "remote.connection.new", Act::Press, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(form_access_action(*c.form, c.id, c.action, std::string("59a")), c.expected) << c.id;

    // Set-text goes through the same digit rule as typing.
    auto set = form_access_action(vnc, "remote.field:port", Act::SetText, std::string("59a0"));
    ASSERT_TRUE(set);
    const auto& text = std::get<form_control::SetText>(*set);
    host::TextInput input;
    input.set_text(text.text);
    copy_input_into_form(vnc, text.field, input);
    EXPECT_EQ(vnc.fields.port, "590");
    EXPECT_EQ(input.text(), "590");
}

TEST(FormAccess, ControlsCarryTheirDrawnBounds) {
    ConnectionForm form = form_of(K::Ssh, false);
    Drawn drawn = draw(form);
    // Passing the layout gives each node the rect of its drawn region as its bounds.
    auto nodes = form_access_nodes(form, std::nullopt, &drawn.layout);
    for (const FormRegion& region : drawn.layout.regions) {
        // control_node_id maps a control to its node id, so every drawn region must have a
        // matching node.
        const auto* node = find(nodes, control_node_id(region.control));
        ASSERT_NE(node, nullptr) << control_node_id(region.control);
        EXPECT_EQ(node->bounds, region.rect) << node->id;
    }
}

}  // namespace
}  // namespace remote
