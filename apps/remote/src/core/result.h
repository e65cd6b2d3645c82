#pragma once
// The application's names for the shared result type.
#include "platform/base/result.h"

namespace remote {

using base::Error;
using base::fail;
using base::Result;
using base::Status;

}  // namespace remote
