#pragma once
// The resource tree as the control socket lists it: one JSON object per resource with its
// actions and children, members in a fixed order, no blanks.
#include <string>

#include "host/actions/resource.h"

namespace host {

// {"id","type","label","actions":[{"id","label","description"?,"produces":"operation"|"edit",
//  "kind","operation_type"?,"contract":[...],"destructive","unavailable"?:{"code","sentence"},
//  "parameters":[{"name","label"?,"placeholder"?,"description"?}]}],"children":[...]}
// Optional members are left out when absent; text that is not UTF-8 is written with U+FFFD.
std::string resource_json(const Resource& root);

}  // namespace host
