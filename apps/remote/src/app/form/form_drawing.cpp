/*
 * Paints the connection form top to bottom into a scene and reports where its controls landed.
 * FormPainter keeps a running vertical cursor y_: each section draws at y_, records its clickable
 * parts in layout_, and then advances y_, so the order of calls in paint() fixes both the vertical
 * layout and the order of regions. The returned FormLayout holds the centred column, the regions
 * in drawing order, the field rectangles and the bottom edge, which the caller uses for hit
 * testing, scrolling and accessibility bounds. Text inputs are not drawn here but handed to the
 * context's draw_input callback with their rectangles.
 */
#include "app/form/form_drawing.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "app/form/text_wrap.h"
#include "host/ui/widgets/button.h"
#include "host/ui/widgets/surfaces.h"
#include "host/ui/widgets/toggle_group.h"

namespace remote {
namespace {

// Sizes and gaps in scene units; the sections below combine them, so changing one shifts
// everything drawn after it.
constexpr double kTopPadding = 28;
constexpr double kSidePadding = 24;
constexpr double kTitleSize = 22;
constexpr double kLabelSize = 12;
constexpr double kBodySize = 13;
constexpr double kLineHeight = 18;
constexpr double kLabelGap = 20;
constexpr double kSectionGap = 18;
constexpr double kControlHeight = 34;
constexpr double kInputHeight = 36;
constexpr double kPortWidth = 96;
constexpr double kDeviceRowHeight = 40;
constexpr double kButtonGap = 8;

// The kinds the selector offers; RDP profiles are migrated away from, never chosen.
constexpr std::array<ConnectionKind, 3> kOfferedKinds = {ConnectionKind::Ssh, ConnectionKind::Vnc,
                                                         ConnectionKind::Orvi};

// Returns the first segment under the pointer, or none when the pointer is outside all of them;
// the segments are computed before drawing so the hovered one can be passed in.
std::optional<std::size_t> hovered_segment(const std::vector<host::Rect>& segments, host::Point pointer) {
    for (std::size_t i = 0; i < segments.size(); ++i)
        if (segments[i].contains(pointer)) return i;
    return std::nullopt;
}

// Joins with kProblemSeparator between problems only, never before the first.
std::string join_problems(const std::vector<std::string>& problems) {
    std::string joined;
    for (const std::string& problem : problems) {
        if (!joined.empty()) joined += kProblemSeparator;
        joined += problem;
    }
    return joined;
}

class FormPainter {
public:
    // The column is at most kFormMaxWidth wide and keeps kSidePadding on each side, never below
    // zero, centred horizontally and spanning the full content height. For a content width of 800
    // it is min(560, 752) = 560 wide, starting 120 from the left; at 400 it is 352 wide, starting
    // 24 in; at 40 it collapses to zero width in the middle.
    FormPainter(host::Scene& scene, const host::TextRenderer& text, const ConnectionForm& form,
                const FormDrawContext& context)
        : scene_(scene), text_(text), form_(form), context_(context), tokens_(context.tokens) {
        const host::Rect& content = context.content;
        const double width = std::max(0.0, std::min(kFormMaxWidth, content.width() - 2 * kSidePadding));
        const double x0 = content.x0 + (content.width() - width) / 2;
        layout_.column = {x0, content.y0, x0 + width, content.y1};
        y_ = content.y0 + kTopPadding;
    }

    // The title takes a fixed 44 of height; the final bottom repeats kTopPadding as bottom
    // padding.
    FormLayout paint() {
        const ConnectionKind kind = form_.fields.kind;
        text_.draw_at(scene_, form_title(form_), {x0(), y_}, kTitleSize, tokens_.text, host::kWeightSemibold);
        y_ += 44;
        protocol_selector();
        if (kind == ConnectionKind::Rdp) legacy_rdp_notice();
        if (kind == ConnectionKind::Orvi) devices();
        fields();
        authentication();
        problems_or_hint();
        buttons();
        layout_.bottom = y_ + kTopPadding;
        return std::move(layout_);
    }

private:
    double x0() const { return layout_.column.x0; }
    double x1() const { return layout_.column.x1; }
    double width() const { return layout_.column.width(); }

    // Each label advances the cursor by kLabelGap, so the control below starts 20 under the
    // label's baseline position.
    void section_label(std::string_view label) {
        text_.draw_at(scene_, label, {x0(), y_}, kLabelSize, tokens_.text_muted, host::kWeightMedium);
        y_ += kLabelGap;
    }

    // Advances by one line height per wrapped line, so a sentence wrapping to three lines takes
    // 54.
    void paragraph(std::string_view sentence, double x, double line_width, host::Color color) {
        for (const std::string& line : wrap_text(text_, sentence, kBodySize, line_width)) {
            text_.draw_at(scene_, line, {x, y_}, kBodySize, color);
            y_ += kLineHeight;
        }
    }

    // Regions are appended in call order, which is the order Tab follows.
    void region(FormControl control, const host::Rect& rect) { layout_.regions.push_back({std::move(control), rect}); }

    // When the kind is RDP, no offered kind matches and selected stays empty, so no segment is
    // highlighted.
    void protocol_selector() {
        section_label("Protocol");
        std::vector<std::string> labels;
        std::optional<std::size_t> selected;
        for (std::size_t i = 0; i < kOfferedKinds.size(); ++i) {
            labels.emplace_back(label(kOfferedKinds[i]));
            if (kOfferedKinds[i] == form_.fields.kind) selected = i;
        }
        const host::Rect rect{x0(), y_, x1(), y_ + kControlHeight};
        auto hovered = hovered_segment(host::toggle_group_segments(rect, labels.size()), context_.pointer);
        auto segments = host::draw_toggle_group(scene_, text_, rect, labels, selected, tokens_, hovered);
        // Pairs each returned segment with the kind at the same index.
        for (std::size_t i = 0; i < segments.size(); ++i) region(form_control::SetKind{kOfferedKinds[i]}, segments[i]);
        y_ += kControlHeight + kSectionGap;
    }

    // The card is 14 top padding, one title line plus 4, one line per wrapped body line, and 12
    // bottom padding; a two-line body gives 14 + 18 + 4 + 36 + 12 = 84. Text sits 16 in from each
    // side, hence width minus 32.
    void legacy_rdp_notice() {
        const double inner = width() - 32;
        const auto lines = wrap_text(text_, kLegacyRdpText, kBodySize, inner);
        const double height = 14 + kLineHeight + 4 + kLineHeight * static_cast<double>(lines.size()) + 12;
        host::draw_card(scene_, {x0(), y_, x1(), y_ + height}, tokens_);
        const double top = y_;
        y_ += 14;
        text_.draw_at(scene_, kLegacyRdpTitle, {x0() + 16, y_}, kBodySize, tokens_.warning, host::kWeightSemibold);
        y_ += kLineHeight + 4;
        paragraph(kLegacyRdpText, x0() + 16, inner, tokens_.text_muted);
        // Resetting from the card's top makes the card height, not the text drawn, decide where
        // the next section begins.
        y_ = top + height + kSectionGap;
    }

    // Rows are 40 tall with 6 between them; the final step adds kSectionGap minus 6 so the last
    // row ends up kSectionGap above the next section. With no devices only the label and 12 are
    // added.
    void devices() {
        section_label("Discovered Orvi devices");
        for (std::size_t i = 0; i < form_.devices.size(); ++i) {
            const DiscoveredDevice& device = form_.devices[i];
            const host::Rect row{x0(), y_, x1(), y_ + kDeviceRowHeight};
            host::draw_card(
                scene_, row, tokens_,
                {.highlighted = device.node == form_.fields.host, .hovered = row.contains(context_.pointer)});
            const std::string_view status = device.online ? "Online" : "Offline";
            const double pill = host::pill_width(text_, status);
            // The name is clipped short of the pill: the pill's width plus 12 for the gap and 12
            // for the right margin.
            host::draw_text_in(scene_, text_, {row.x0 + 14, row.y0, row.x1 - pill - 24, row.y1}, device.name, kBodySize,
                               tokens_.text, host::kWeightMedium);
            host::draw_pill(scene_, text_, {row.x1 - pill - 12, row.y0 + 10, row.x1 - 12, row.y1 - 10}, status,
                            device.online ? tokens_.success.with_opacity(0.2) : tokens_.surface_sunken,
                            device.online ? tokens_.success : tokens_.text_muted);
            region(form_control::SelectDevice{i}, row);
            y_ += kDeviceRowHeight + 6;
        }
        y_ += kSectionGap - 6;
    }

    // Each input is recorded twice: as a field rectangle for placing the text input and as a Focus
    // region for clicks and Tab.
    void input(TextField field, const host::Rect& rect) {
        if (context_.draw_input) context_.draw_input(field, rect);
        layout_.fields.push_back({field, rect});
        region(form_control::Focus{field}, rect);
    }

    // Port is skipped in the loop and drawn only in the Host row, when the kind has a port. With a
    // 560 column, Host gets 560 - 96 - 8 = 456 and Port the last 96.
    void fields() {
        const ConnectionKind kind = form_.fields.kind;
        for (TextField field : tab_cycle(kind)) {
            if (field == TextField::Port) continue;  // sits beside the host
            section_label(visible_label(field, kind));
            if (field == TextField::Host && field_present(kind, TextField::Port)) {
                const double split = x1() - kPortWidth;
                input(TextField::Host, {x0(), y_, split - kButtonGap, y_ + kInputHeight});
                input(TextField::Port, {split, y_, x1(), y_ + kInputHeight});
            } else {
                input(field, {x0(), y_, x1(), y_ + kInputHeight});
            }
            // Inputs are spaced by 14; after the loop the extra kSectionGap minus 14 makes the
            // last gap equal kSectionGap.
            y_ += kInputHeight + 14;
        }
        y_ += kSectionGap - 14;
    }

    // Orvi shows a paragraph and records no regions; other kinds get a toggle group of their
    // allowed methods, with none selected if the current method is not among them.
    void authentication() {
        section_label("Authentication");
        const ConnectionKind kind = form_.fields.kind;
        if (kind == ConnectionKind::Orvi) {
            paragraph(kOrviAuthenticationLine, x0(), width(), tokens_.text_muted);
            y_ += kSectionGap;
            return;
        }
        auto methods = allowed_auth_methods(kind);
        std::vector<std::string> labels;
        std::optional<std::size_t> selected;
        for (std::size_t i = 0; i < methods.size(); ++i) {
            labels.emplace_back(label(methods[i]));
            if (methods[i] == form_.fields.auth) selected = i;
        }
        const host::Rect rect{x0(), y_, x1(), y_ + kControlHeight};
        auto hovered = hovered_segment(host::toggle_group_segments(rect, labels.size()), context_.pointer);
        auto segments = host::draw_toggle_group(scene_, text_, rect, labels, selected, tokens_, hovered);
        for (std::size_t i = 0; i < segments.size(); ++i) region(form_control::SetAuth{methods[i]}, segments[i]);
        y_ += kControlHeight + kSectionGap;
    }

    // The hint is shown only when there are no problems; otherwise all problems are drawn as one
    // wrapped warning paragraph.
    void problems_or_hint() {
        const auto problems = visible_problems(form_);
        if (problems.empty()) {
            paragraph(kFormHint, x0(), width(), tokens_.text_muted);
        } else {
            paragraph(join_problems(problems), x0(), width(), tokens_.warning);
        }
        y_ += kSectionGap;
    }

    void button(FormControl control, std::string_view label, host::ButtonKind look, const host::Rect& rect) {
        host::draw_button(scene_, text_, rect, label, look, host::button_state(rect, context_.pointer, false), tokens_);
        region(std::move(control), rect);
    }

    // Save sits flush right, Cancel 8 to its left, and Delete, when editing, at the left edge;
    // widths come from each label.
    void buttons() {
        const double save_width = host::button_width(text_, "Save");
        const double cancel_width = host::button_width(text_, "Cancel");
        const host::Rect save{x1() - save_width, y_, x1(), y_ + kInputHeight};
        const host::Rect cancel{save.x0 - kButtonGap - cancel_width, y_, save.x0 - kButtonGap, y_ + kInputHeight};
        // Recorded left to right, the order Tab follows.
        if (form_.editing_id) {
            const double delete_width = host::button_width(text_, "Delete");
            button(form_control::Delete{*form_.editing_id}, "Delete", host::ButtonKind::Danger,
                   {x0(), y_, x0() + delete_width, y_ + kInputHeight});
        }
        button(form_control::Cancel{}, "Cancel", host::ButtonKind::Secondary, cancel);
        button(form_control::Save{}, "Save", host::ButtonKind::Primary, save);
        // The cursor ends at the buttons' bottom edge; paint() adds the bottom padding.
        y_ += kInputHeight;
    }

    host::Scene& scene_;
    const host::TextRenderer& text_;
    const ConnectionForm& form_;
    const FormDrawContext& context_;
    const host::ColorTokens& tokens_;
    FormLayout layout_;
    double y_ = 0;
};

}  // namespace

std::string_view form_title(const ConnectionForm& form) {
    return form.editing_id ? "Edit connection" : "New connection";
}

// A new painter per call, so no layout or cursor state carries over between drawings.
FormLayout draw_connection_form(host::Scene& scene, const host::TextRenderer& text, const ConnectionForm& form,
                                const FormDrawContext& context) {
    return FormPainter(scene, text, form, context).paint();
}

}  // namespace remote
