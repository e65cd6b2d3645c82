/*
 * Wraps libuuid to generate, parse and format UUIDs. Each call copies the 16 bytes between the
 * library's uuid_t and the struct's array.
 */
#include "platform/base/uuid.h"

#include <uuid/uuid.h>

#include <cstring>

namespace base {

Uuid Uuid::generate() {
    uuid_t raw;
    uuid_generate_random(raw);
    Uuid id;
    std::memcpy(id.bytes.data(), raw, id.bytes.size());
    return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    // uuid_parse reads a NUL-terminated string, so the 36 checked characters are copied and
    // terminated.
    char buffer[37];
    std::memcpy(buffer, text.data(), 36);
    buffer[36] = '\0';
    uuid_t raw;
    if (uuid_parse(buffer, raw) != 0) return std::nullopt;
    Uuid id;
    std::memcpy(id.bytes.data(), raw, id.bytes.size());
    return id;
}

std::string Uuid::to_string() const {
    uuid_t raw;
    std::memcpy(raw, bytes.data(), bytes.size());
    char buffer[37];
    // The buffer holds the 36 characters plus the terminator that uuid_unparse_lower writes.
    uuid_unparse_lower(raw, buffer);
    return std::string(buffer, 36);
}

}  // namespace base
