#pragma once
// The connection form as assistive technology sees it, and what its actions ask for.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/form/connection_form.h"
#include "app/form/form_controls.h"
#include "app/form/form_drawing.h"
#include "host/ui/access/access_node.h"

namespace remote {

inline constexpr std::string_view kLegacyRdpAccessLabel =
    "Legacy RDP profile. RDP has no client backend in this build; select SSH, VNC, or Orvi to "
    "migrate this profile.";
inline constexpr std::string_view kOrviAuthenticationAccessLabel =
    "Authentication: Orvi device identity. No password is stored or requested.";

// The form's nodes in reading order, for the frame to place under its content. With the
// layout of the last drawing, controls carry their bounds.
std::vector<host::AccessNode> form_access_nodes(const ConnectionForm& form, std::optional<TextField> focused,
                                                const FormLayout* layout = nullptr);

// What an action on a form node asks for; none when the form shows no such node or the node
// does not take that action. A set-text carries `text` (empty when none was given).
std::optional<FormControl> form_access_action(const ConnectionForm& form, std::string_view id,
                                              host::AccessAction action, const std::optional<std::string>& text);

}  // namespace remote
