#pragma once
// Bringing a text object to a new content with the smallest single splice: the common prefix
// and suffix are kept, so an unchanged text adds no operation and an edit made concurrently
// elsewhere in the text survives the merge.
#include <string_view>

#include "host/document/document.h"
#include "platform/base/result.h"

namespace host {

base::Status splice_text_diffed(Document& document, ObjId text, std::string_view new_text);

}  // namespace host
