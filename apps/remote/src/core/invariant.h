#pragma once
// The application's name for the shared invariant check.
#include "platform/base/invariant.h"

namespace remote {

using base::invariant;
using base::invariant_failed;

}  // namespace remote
