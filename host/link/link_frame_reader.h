#pragma once
// Cuts the route's decrypted byte stream into messages, whatever pieces it arrives in. A frame
// that announces more than kMaxLinkFrame bytes, or none, breaks the stream before anything is
// allocated for it; a broken stream stays broken.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/link/link_messages.h"

namespace host {

class LinkFrameReader {
public:
    base::Status append(std::span<const std::uint8_t> bytes);

    // The next whole message, nothing while it is incomplete, or why the stream is broken.
    base::Result<std::optional<LinkMessage>> next();

    std::size_t buffered() const { return buffer_.size() - start_; }

private:
    base::Status check_header();
    base::Error break_stream(std::string sentence);

    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;
    std::string broken_;
};

}  // namespace host
