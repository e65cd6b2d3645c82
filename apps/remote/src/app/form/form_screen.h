#pragma once
// The connection form screen: the form unit's state and the layout of its last drawing, wired
// to the application's text inputs and hit regions.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/form/connection_form.h"
#include "app/form/form_drawing.h"
#include "app/hit_regions.h"
#include "app/text_fields.h"
#include "host/ui/access/access_node.h"

namespace remote {

class FormScreen {
public:
    // The devices the form offers are given here and never change.
    explicit FormScreen(std::vector<DiscoveredDevice> devices);

    const ConnectionForm& form() const { return form_; }
    ConnectionForm& form() { return form_; }

    // Refills the inputs when the form's shape may have changed; gives the field to focus.
    std::optional<TextField> apply(const FormUpdate& update, TextFields& fields);
    // The form's own copy of what a field's input holds.
    void copy_from(TextField field, TextFields& fields);
    void set_text(TextField field, const std::string& text, TextFields& fields);
    // The form's text of a field; none for the search field.
    std::optional<std::string> text(TextField field) const;
    // Leaving a field is what lets its problems show.
    void left(TextField field) { mark_touched(form_, field); }

    // The form scrolls when it is taller than its area: by the wheel, and to show a control the
    // keyboard moved to. True when the scroll moved.
    bool wheel(const host::WheelEvent& wheel);
    bool reveal(const host::Rect& control);
    double scroll() const { return scroll_; }

    void draw(host::Scene& scene, host::TextRenderer& text, const host::Rect& area, host::Point pointer,
              TextFields& fields, HitRegions& regions);
    void add_access_nodes(host::AccessNode& root, const std::optional<TextField>& focused) const;
    std::optional<FormControl> access_action(std::string_view id, host::AccessAction action,
                                             const std::optional<std::string>& text) const;

private:
    ConnectionForm form_;
    std::optional<FormLayout> layout_;  // from the last drawing
    host::Rect area_;
    double scroll_ = 0;
    double scroll_max_ = 0;
};

}  // namespace remote
