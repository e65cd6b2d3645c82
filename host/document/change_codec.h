#pragma once
// Binary form of a change. Encoding is canonical: decoding accepts only bytes that encode back
// to themselves, so one change has exactly one hash.
#include <cstdint>
#include <span>

#include "host/document/change.h"
#include "platform/base/result.h"

namespace host {

using ByteView = std::span<const std::uint8_t>;

Bytes encode_change(const Change& change);
base::Result<Change> decode_change(ByteView bytes);
ChangeHash hash_bytes(ByteView bytes);

}  // namespace host
