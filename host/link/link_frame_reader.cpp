/*
 * Buffers stream bytes and hands out whole frames. append copies bytes in and validates a frame's
 * four-byte length as soon as that header is complete. next validates the header at start_ again,
 * decodes the body once all of it is buffered, and moves start_ past it. A bad length or an
 * undecodable body makes break_stream record a sentence in broken_ and free the buffer; after
 * that, both calls return the sentence.
 */
#include "host/link/link_frame_reader.h"

namespace host {

base::Status LinkFrameReader::check_header() {
    if (!broken_.empty()) return base::fail(broken_);
    // An incomplete header is not yet an error; it is checked again once more bytes arrive.
    if (buffered() < kLinkFrameHeader) return {};
    const std::uint8_t* h = buffer_.data() + start_;
    const std::uint32_t length =
        (std::uint32_t{h[0]} << 24) | (std::uint32_t{h[1]} << 16) | (std::uint32_t{h[2]} << 8) | h[3];
    if (length == 0) {
        broken_ = "The device sent an empty message";
    } else if (length > kMaxLinkFrame) {
        broken_ = "The device sent a message of " + std::to_string(length) + " bytes, more than the " +
                  std::to_string(kMaxLinkFrame) + " a route carries";
    }
    if (!broken_.empty()) return break_stream(broken_);
    return {};
}

base::Error LinkFrameReader::break_stream(std::string sentence) {
    broken_ = std::move(sentence);
    buffer_.clear();
    buffer_.shrink_to_fit();
    start_ = 0;
    return base::fail(broken_);
}

base::Status LinkFrameReader::append(std::span<const std::uint8_t> bytes) {
    if (!broken_.empty()) return base::fail(broken_);
    // Whole frames already taken leave the front of the buffer; move the rest down before it
    // grows again so a long stream never accumulates them.
    if (start_ > 0 && start_ >= buffer_.size() / 2) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
        start_ = 0;
    }
    // The header of the frame being waited for is checked before its body is buffered.
    const std::size_t before = buffered();
    if (before < kLinkFrameHeader) {
        const std::size_t head = std::min(kLinkFrameHeader - before, bytes.size());
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head));
        bytes = bytes.subspan(head);
        if (auto header = check_header(); !header) return header;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

base::Result<std::optional<LinkMessage>> LinkFrameReader::next() {
    if (auto header = check_header(); !header) return std::move(header).take_error();
    if (buffered() < kLinkFrameHeader) return std::optional<LinkMessage>{};
    const std::uint8_t* h = buffer_.data() + start_;
    const std::size_t length =
        (std::size_t{h[0]} << 24) | (std::size_t{h[1]} << 16) | (std::size_t{h[2]} << 8) | std::size_t{h[3]};
    if (buffered() < kLinkFrameHeader + length) return std::optional<LinkMessage>{};
    auto message = decode_link_message({h + kLinkFrameHeader, length});
    // start_ moves before the decode result is examined; on failure, break_stream resets it
    // anyway.
    start_ += kLinkFrameHeader + length;
    if (!message) return break_stream(message.error());
    return std::optional<LinkMessage>{std::move(*message)};
}

}  // namespace host
