#pragma once
// The sharing end of one device route, pure over bytes: what arrived from the viewer goes in,
// bytes for the viewer, the consent question and the viewer's input come out. Nothing is sent
// before the user answers; pictures wait in a queue that drops to the newest while the
// transport is slow.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/link/link_frame_reader.h"
#include "host/link/link_send_queue.h"
#include "host/link/link_tls.h"

namespace host {

// Who asks to see this machine: the key the handshake proved, the name it gave itself.
struct ConsentQuestion {
    EndpointKey requester{};
    std::string name;
    bool operator==(const ConsentQuestion&) const = default;
};

class SharerLink {
public:
    static base::Result<SharerLink> create(const MachineIdentity& self);

    void receive(std::span<const std::uint8_t> bytes);
    void transport_closed();

    // Set once the viewer asked, until answered.
    const std::optional<ConsentQuestion>& question() const { return question_; }
    // Allowing announces the surface; pictures may follow.
    void allow(std::uint32_t width, std::uint32_t height);
    void deny();
    // The screen changed size; the next picture must be intra at the new size.
    void resize(std::uint32_t width, std::uint32_t height);
    // The screen can no longer be shown: the viewer is told the route closed.
    void stop(std::string reason);
    void send_picture(PictureMessage picture);
    // A picture still waits for the transport; a predicted one sent now would replace it and
    // break the viewer's stream until the next intra picture.
    bool picture_waiting() const { return queue_.picture_waiting(); }
    // Takes control back; the viewer sees it revoked (declined while it is still asking).
    void revoke();

    // Bytes for the viewer: the queue is drained into the encryption while less than `budget`
    // bytes are already waiting, so a transport that cannot take more makes pictures drop.
    std::vector<std::uint8_t> take_output(std::size_t budget);
    std::vector<DeviceInput> take_input();
    // True once after the viewer asked for an intra picture or pictures were dropped.
    bool take_intra_wanted();

    bool sharing() const { return state_ == State::Sharing; }
    bool ended() const { return state_ == State::Ended; }
    // Why the route ended, once it has.
    const std::string& end_reason() const { return end_reason_; }

private:
    enum class State { AwaitingRequest, AwaitingConsent, Sharing, Ended };
    explicit SharerLink(std::unique_ptr<LinkTls> tls);

    void handle(LinkMessage& message);
    void end(std::string reason);

    std::unique_ptr<LinkTls> tls_;
    LinkFrameReader reader_;
    LinkSendQueue queue_;
    State state_ = State::AwaitingRequest;
    std::optional<ConsentQuestion> question_;
    std::vector<DeviceInput> input_;
    bool intra_wanted_ = false;
    bool closed_ = false;
    std::string end_reason_;
};

}  // namespace host
