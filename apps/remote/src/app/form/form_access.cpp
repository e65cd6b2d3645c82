/*
 * Builds the tree that assistive technology sees for the connection form, and turns an action on
 * one of its nodes back into the form control it asks for. FormAccessBuilder walks the form in
 * reading order: heading, protocol tabs, the RDP notice or the Orvi device list, the text fields
 * in Tab order, the authentication tabs, any problems, then the action buttons. Each actionable
 * node is made through control(), which takes its id from control_node_id, copies bounds from a
 * drawn layout when one is given, and records the id and control as a pair. form_access_action
 * rebuilds the tree for the form's current state, so only nodes the form shows now can resolve.
 */
#include "app/form/form_access.h"

#include <algorithm>
#include <array>
#include <utility>

namespace remote {
namespace {

using host::AccessAction;
using host::AccessNode;
using host::AccessRole;

// The same three kinds the drawn selector offers; an RDP profile therefore gets a tab list with no
// selected tab.
constexpr std::array<ConnectionKind, 3> kOfferedKinds = {ConnectionKind::Ssh, ConnectionKind::Vnc,
                                                         ConnectionKind::Orvi};

// Puts the separator only between parts, so {"a", "b"} with ". " gives "a. b" and an empty list
// gives an empty string; an empty first part also drops the separator before the next part.
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string joined;
    for (const std::string& part : parts) {
        if (!joined.empty()) joined += separator;
        joined += part;
    }
    return joined;
}

// Builds the nodes and remembers which control each actionable node stands for.
class FormAccessBuilder {
public:
    FormAccessBuilder(const ConnectionForm& form, std::optional<TextField> focused, const FormLayout* layout)
        : form_(form), focused_(focused), layout_(layout) {}

    // Appends nodes in the order a screen reader walks them and fills controls_ as a side effect,
    // so controls() is only meaningful after this has run.
    std::vector<AccessNode> build() {
        const ConnectionKind kind = form_.fields.kind;
        nodes_.push_back(host::access_node(AccessRole::Heading, "remote.form.heading", std::string(form_title(form_))));

        AccessNode protocol = host::access_node(AccessRole::TabList, "remote.form.protocol", "Protocol");
        for (ConnectionKind offered : kOfferedKinds) {
            AccessNode tab = control(AccessRole::Tab, form_control::SetKind{offered}, std::string(label(offered)),
                                     {AccessAction::Press, AccessAction::Toggle});
            tab.selected = offered == kind;
            protocol.add(std::move(tab));
        }
        nodes_.push_back(std::move(protocol));

        // RDP gets a plain label in place of the device list, matching the notice card the drawing
        // shows.
        if (kind == ConnectionKind::Rdp)
            nodes_.push_back(
                host::access_node(AccessRole::Label, "remote.form.legacy-rdp", std::string(kLegacyRdpAccessLabel)));
        if (kind == ConnectionKind::Orvi) {
            AccessNode devices = host::access_node(AccessRole::List, "remote.form.devices", "Discovered Orvi devices");
            // The SelectDevice index is the position in form_.devices, so node ids such as
            // "remote.device:0" follow the order of that list.
            for (std::size_t i = 0; i < form_.devices.size(); ++i) {
                const DiscoveredDevice& device = form_.devices[i];
                AccessNode row = control(AccessRole::ListItem, form_control::SelectDevice{i}, device.name,
                                         {AccessAction::Press, AccessAction::Focus});
                row.description = device.online ? "Online" : "Offline";
                // A row is selected when the device's node equals the host field, the same test
                // that highlights the drawn card.
                row.selected = device.node == form_.fields.host;
                devices.add(std::move(row));
            }
            nodes_.push_back(std::move(devices));
            nodes_.push_back(host::access_node(AccessRole::Label, "remote.form.orvi-authentication",
                                               std::string(kOrviAuthenticationAccessLabel)));
        }

        // Unlike the drawing, which places Port beside Host, every field from tab_cycle gets its
        // own node in Tab order, and each accepts SetText.
        for (TextField field : tab_cycle(kind)) {
            AccessNode input =
                control(AccessRole::TextField, form_control::Focus{field}, std::string(access_label(field, kind)),
                        {AccessAction::Press, AccessAction::Focus, AccessAction::SetText});
            input.value = field_text(form_, field);
            // With no focused field, focused_ is empty and no input is marked focused.
            input.focused = focused_ == field;
            nodes_.push_back(std::move(input));
        }

        // Orvi shows no authentication choice; its authentication is the label added with the
        // device list.
        if (kind != ConnectionKind::Orvi) {
            AccessNode auth = host::access_node(AccessRole::TabList, "remote.form.authentication", "Authentication");
            for (AuthMethod method : allowed_auth_methods(kind)) {
                AccessNode tab = control(AccessRole::Tab, form_control::SetAuth{method}, std::string(label(method)),
                                         {AccessAction::Press, AccessAction::Toggle});
                tab.selected = method == form_.fields.auth;
                auth.add(std::move(tab));
            }
            nodes_.push_back(std::move(auth));
        }

        // The alert exists only when there are problems, each joined with ". ", for example "Name
        // is required. Host is required"; the hint the drawing shows otherwise has no node.
        if (auto problems = visible_problems(form_); !problems.empty())
            nodes_.push_back(host::access_node(AccessRole::Alert, "remote.form.problems", join(problems, ". ")));

        AccessNode actions = host::access_node(AccessRole::Group, "remote.form.actions", "Form actions");
        actions.add(control(AccessRole::Button, form_control::Cancel{}, "Cancel", {AccessAction::Press}));
        actions.add(control(AccessRole::Button, form_control::Save{}, "Save connection", {AccessAction::Press}));
        // Delete is offered only while editing an existing connection, and its node id carries
        // that connection's id.
        if (form_.editing_id)
            actions.add(control(AccessRole::Button, form_control::Delete{*form_.editing_id}, "Delete connection",
                                {AccessAction::Press}));
        nodes_.push_back(std::move(actions));
        return std::move(nodes_);
    }

    // Id and control pairs in creation order; only nodes made through control() appear here.
    const std::vector<std::pair<std::string, FormControl>>& controls() const { return controls_; }

private:
    // Because the id comes from control_node_id, the node and the drawn region that compares equal
    // to the same FormControl share identity; if several regions match, the last one's rectangle
    // wins, and without a layout or a match the bounds stay as access_node set them.
    AccessNode control(AccessRole role, FormControl what, std::string label, std::vector<AccessAction> actions) {
        AccessNode node = host::access_node(role, control_node_id(what), std::move(label));
        node.actions = std::move(actions);
        if (layout_) {
            for (const FormRegion& region : layout_->regions)
                if (region.control == what) node.bounds = region.rect;
        }
        controls_.emplace_back(node.id, std::move(what));
        return node;
    }

    const ConnectionForm& form_;
    std::optional<TextField> focused_;
    const FormLayout* layout_;
    std::vector<AccessNode> nodes_;
    std::vector<std::pair<std::string, FormControl>> controls_;
};

// Searches each top-level node's subtree in turn through host::find_access_node and returns the
// first match, or null when no node has the id.
const AccessNode* find_in(const std::vector<AccessNode>& nodes, std::string_view id) {
    for (const AccessNode& node : nodes)
        if (const AccessNode* found = host::find_access_node(node, id)) return found;
    return nullptr;
}

}  // namespace

std::vector<AccessNode> form_access_nodes(const ConnectionForm& form, std::optional<TextField> focused,
                                          const FormLayout* layout) {
    return FormAccessBuilder(form, focused, layout).build();
}

// Resolves by id against a freshly built tree, so an id from an older tree resolves only if the
// form still shows that node.
std::optional<FormControl> form_access_action(const ConnectionForm& form, std::string_view id, AccessAction action,
                                              const std::optional<std::string>& text) {
    // Focus and layout are left out because only ids, accepted actions and controls decide the
    // result.
    FormAccessBuilder builder(form, std::nullopt, nullptr);
    const std::vector<AccessNode> nodes = builder.build();
    const AccessNode* node = find_in(nodes, id);
    // An unknown id, or an action the node does not list, asks for nothing; for example Toggle on
    // a button is refused.
    if (!node || !node->accepts(action)) return std::nullopt;
    auto it = std::find_if(builder.controls().begin(), builder.controls().end(),
                           [&](const auto& entry) { return entry.first == id; });
    if (it == builder.controls().end()) return std::nullopt;
    // Only text-field nodes list SetText, and their recorded control is Focus; an absent text
    // becomes an empty string.
    if (action == AccessAction::SetText) {
        const auto* focus = std::get_if<form_control::Focus>(&it->second);
        if (!focus) return std::nullopt;
        return form_control::SetText{focus->field, text.value_or(std::string())};
    }
    // Every other action returns the recorded control unchanged, so Press and Focus on a text
    // field both yield Focus.
    return it->second;
}

}  // namespace remote
