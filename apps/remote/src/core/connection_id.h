#pragma once
// The identity of a saved profile: a UUID, written as 36 lower-case hyphenated characters.
#include "platform/base/uuid.h"

namespace remote {

using ConnectionId = base::Uuid;

}  // namespace remote
