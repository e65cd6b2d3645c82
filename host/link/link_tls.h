#pragma once
// The encryption and mutual authentication of a device route, pure over bytes: whatever
// carries the route feeds in what arrived and sends what this gives out, so tests and fuzzers
// drive both ends from memory.
//
// TLS 1.3 only, Ed25519 only. Each side presents a self-issued certificate that merely
// carries its device key; trust comes from pinning that key, never from a chain. The viewer
// (the TLS client) pins the endpoint id it was asked to reach; the sharer (the TLS server)
// takes any Ed25519 key unless given one to pin, and reports it so its user can consent.
//
// The client's handshake completes before the server has judged the client's certificate: a
// viewer learns that it was refused only at its next read. Establishing encryption is therefore
// never acceptance; the sharer's first message is.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/endpoint/machine_identity.h"
#include "platform/base/result.h"

namespace host {

enum class LinkSide { Viewer, Sharer };

class LinkTls {
public:
    // `expected_peer` is required for the viewer.
    static base::Result<std::unique_ptr<LinkTls>> create(LinkSide side, const MachineIdentity& self,
                                                         std::optional<EndpointKey> expected_peer);
    ~LinkTls();
    LinkTls(const LinkTls&) = delete;
    LinkTls& operator=(const LinkTls&) = delete;

    // Bytes that arrived from the peer: advances the handshake and decrypts. A failure is final.
    base::Status receive(std::span<const std::uint8_t> bytes);
    // Plain bytes decrypted so far, taken.
    std::vector<std::uint8_t> take_plaintext();
    // Encrypts for the peer; bytes sent before the handshake completes wait for it.
    base::Status send(std::span<const std::uint8_t> plaintext);
    // Ends the stream cleanly; the peer sees it as closed.
    void close();
    // Bytes for the peer, taken. Anything that changes state may produce some.
    std::vector<std::uint8_t> take_output();

    bool established() const { return established_; }
    // The peer closed its end cleanly.
    bool peer_closed() const { return peer_closed_; }
    // The peer's checked key, once the handshake has verified it.
    std::optional<EndpointKey> peer_key() const { return peer_key_; }

private:
    struct Handles;
    LinkTls(LinkSide side, std::optional<EndpointKey> expected_peer);

    static int check_peer_certificate(void* store_ctx, void* self);
    base::Status advance();
    base::Error failed(const std::string& sentence);

    LinkSide side_;
    std::optional<EndpointKey> expected_peer_;
    std::unique_ptr<Handles> handles_;
    std::vector<std::uint8_t> waiting_plaintext_;
    std::vector<std::uint8_t> plaintext_;
    std::optional<EndpointKey> peer_key_;
    std::string refusal_;  // why the peer's certificate was refused, for the failure sentence
    std::string failure_;
    bool established_ = false;
    bool peer_closed_ = false;
};

}  // namespace host
