#pragma once
// Breaking a sentence into lines that fit a width, for cards and dialogs.
#include <string>
#include <string_view>
#include <vector>

#include "host/ui/text_renderer.h"

namespace remote {

// Lines of at most `width` at blanks; a word wider than the width stands on a line of its own.
std::vector<std::string> wrap_text(const host::TextRenderer& text, std::string_view sentence, double size, double width,
                                   int weight = host::kWeightRegular);

}  // namespace remote
