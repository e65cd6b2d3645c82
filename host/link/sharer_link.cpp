/*
 * Moves a route through AwaitingRequest, AwaitingConsent, Sharing and Ended. receive decrypts,
 * splits and handles messages against the current state, and the user's calls move it onward.
 * take_output drains the send queue through the encryption. Ending is one-way, but queued messages
 * still leave, followed by a TLS close.
 */
#include "host/link/sharer_link.h"

#include <utility>

namespace host {

SharerLink::SharerLink(std::unique_ptr<LinkTls> tls) : tls_(std::move(tls)) {}

base::Result<SharerLink> SharerLink::create(const MachineIdentity& self) {
    auto tls = LinkTls::create(LinkSide::Sharer, self, std::nullopt);
    if (!tls) return std::move(tls).take_error();
    return SharerLink(std::move(*tls));
}

// Only the first reason stands, and an open question is withdrawn.
void SharerLink::end(std::string reason) {
    if (state_ == State::Ended) return;
    state_ = State::Ended;
    question_.reset();
    end_reason_ = std::move(reason);
}

void SharerLink::receive(std::span<const std::uint8_t> bytes) {
    if (state_ == State::Ended) return;
    // A TLS or framing error ends the route, with that error's text as the reason.
    if (auto received = tls_->receive(bytes); !received) return end(received.error());
    if (auto appended = reader_.append(tls_->take_plaintext()); !appended) return end(appended.error());
    // Stops at the message that ends the route, so nothing after a close or protocol break is
    // acted on.
    while (state_ != State::Ended) {
        auto next = reader_.next();
        if (!next) return end(next.error());
        if (!*next) break;
        handle(**next);
    }
    // Checked after the loop, so messages that arrived before the viewer's close are still
    // handled.
    if (state_ != State::Ended && tls_->peer_closed()) end("The viewer disconnected");
}

void SharerLink::handle(LinkMessage& message) {
    // Each message is accepted only in its own state. For example, input before consent, or a
    // second ConsentRequest, ends the route as a protocol break.
    if (auto* request = std::get_if<ConsentRequest>(&message); request && state_ == State::AwaitingRequest) {
        // The key comes from the handshake, which has completed once a message is readable.
        question_ = ConsentQuestion{*tls_->peer_key(), std::move(request->name)};
        state_ = State::AwaitingConsent;
    } else if (auto* input = std::get_if<InputMessage>(&message); input && state_ == State::Sharing) {
        input_.push_back(input->input);
    } else if (std::holds_alternative<IntraRequest>(message) && state_ == State::Sharing) {
        intra_wanted_ = true;
    } else if (std::holds_alternative<CloseMessage>(message)) {
        end("The viewer closed the route");
    } else {
        end("The viewer broke the route's protocol");
    }
}

void SharerLink::transport_closed() {
    end("The viewer disconnected");
}

void SharerLink::allow(std::uint32_t width, std::uint32_t height) {
    if (state_ != State::AwaitingConsent) return;
    question_.reset();
    state_ = State::Sharing;
    // The answer is queued before the surface size, and both come before any picture, which
    // send_picture accepts from now on.
    queue_.push(ConsentAnswer{true});
    queue_.push(SurfaceMessage{width, height});
}

void SharerLink::deny() {
    if (state_ != State::AwaitingConsent) return;
    queue_.push(ConsentAnswer{false});
    end("Sharing was declined");
}

void SharerLink::resize(std::uint32_t width, std::uint32_t height) {
    if (state_ == State::Sharing) queue_.push(SurfaceMessage{width, height});
}

void SharerLink::stop(std::string reason) {
    if (state_ != State::Sharing) return;
    queue_.push(CloseMessage{});
    end(std::move(reason));
}

void SharerLink::send_picture(PictureMessage picture) {
    if (state_ == State::Sharing) queue_.push_picture(std::move(picture));
}

void SharerLink::revoke() {
    // Revoking while the user is still being asked counts as a denial, so the viewer gets a
    // negative answer rather than a revoke.
    if (state_ == State::AwaitingConsent) return deny();
    if (state_ != State::Sharing) return;
    queue_.push(RevokeMessage{});
    end("Sharing was revoked");
}

std::vector<std::uint8_t> SharerLink::take_output(std::size_t budget) {
    std::vector<std::uint8_t> out = tls_->take_output();
    std::vector<std::uint8_t> fresh;
    // Stops pulling frames once the output reaches the budget. Frames left behind stay queued,
    // where newer pictures replace older ones. With a budget of 0, only pending TLS bytes leave.
    while (out.size() < budget) {
        auto frame = queue_.pop();
        if (!frame) break;
        if (!tls_->send(*frame)) break;
        fresh = tls_->take_output();
        out.insert(out.end(), fresh.begin(), fresh.end());
    }
    // Messages queued just before the route ended (an answer, a revoke) still go out first.
    if (state_ == State::Ended && queue_.empty() && !closed_) {
        closed_ = true;
        tls_->close();
        fresh = tls_->take_output();
        out.insert(out.end(), fresh.begin(), fresh.end());
    }
    return out;
}

std::vector<DeviceInput> SharerLink::take_input() {
    return std::exchange(input_, {});
}

bool SharerLink::take_intra_wanted() {
    // The queue's flag is read first, so both flags are cleared on every call.
    const bool from_queue = queue_.take_intra_wanted();
    return std::exchange(intra_wanted_, false) || from_queue;
}

}  // namespace host
