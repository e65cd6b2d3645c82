#pragma once
// The list as the control socket reads it: the visible rows in order with where their stars
// are on screen, the scroll offset and the search.
#include <optional>
#include <string>
#include <string_view>

#include "app/list/list_view.h"
#include "app/ui_message.h"

namespace remote {

// {"rows":[{"id","name","favorite","selected","star":[x,y]|null}],"scroll","scroll_max",
//  "search","search_focused"}; a star is null while its row is scrolled out of view.
std::string list_json(const ListContent& content, const ListLayout* layout, const ListScroll& scroll,
                      std::string_view search, bool search_focused);

}  // namespace remote
