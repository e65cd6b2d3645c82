/*
 * Runs an OpenSSL TLS 1.3 session over two memory BIOs instead of a socket. receive writes
 * arriving bytes into the input BIO and calls advance, which drives the handshake and then
 * collects decrypted data. send and close write records into the output BIO, which take_output
 * drains. create signs a self-issued Ed25519 certificate and installs check_peer_certificate,
 * which replaces chain checking with a key comparison. The first failure is kept, and every later
 * call repeats it.
 */
#include "host/link/link_tls.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace host {
namespace {

// Lets unique_ptr release OpenSSL objects through their own free functions, so early returns in
// create and certificate_for free whatever was made.
template <class T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using CtxPtr = std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, Deleter<SSL, SSL_free>>;

// Takes the newest queued OpenSSL error and empties the queue, so a stale error cannot be reported
// for a later failure.
std::string openssl_reason() {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return "the encrypted connection failed";
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : "the encrypted connection failed";
}

// The identity's seed is used directly as the raw Ed25519 private key. A null result makes create
// fail.
PkeyPtr private_key_of(const MachineIdentity& self) {
    return PkeyPtr(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, self.seed.data(), self.seed.size()));
}

// A certificate that only carries the key: self-issued, named by the endpoint id, and never
// judged by its dates or issuer.
X509Ptr certificate_for(const MachineIdentity& self, EVP_PKEY* key) {
    X509Ptr cert(X509_new());
    if (!cert) return nullptr;
    const std::string id = format_endpoint_id(self.key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    // Version value 2 means X.509 v3. Validity runs from one day back to about ten years ahead.
    // Subject and issuer are the same name, and the certificate is signed with its own key, using
    // a null digest as Ed25519 signing takes.
    const bool made = X509_set_version(cert.get(), 2) == 1 &&
                      ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1) == 1 &&
                      X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400) != nullptr &&
                      X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 3650) != nullptr &&
                      X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                                 reinterpret_cast<const unsigned char*>(id.c_str()), -1, -1, 0) == 1 &&
                      X509_set_issuer_name(cert.get(), name) == 1 && X509_set_pubkey(cert.get(), key) == 1 &&
                      X509_sign(cert.get(), key, nullptr) > 0;
    return made ? std::move(cert) : nullptr;
}

// Yields a key only when the certificate holds an Ed25519 key whose raw form exactly fills
// EndpointKey's bytes.
std::optional<EndpointKey> ed25519_key_of(X509* cert) {
    EVP_PKEY* key = X509_get0_pubkey(cert);
    if (key == nullptr || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) return std::nullopt;
    EndpointKey out;
    std::size_t length = out.bytes.size();
    if (EVP_PKEY_get_raw_public_key(key, out.bytes.data(), &length) != 1 || length != out.bytes.size()) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

struct LinkTls::Handles {
    CtxPtr ctx;
    SslPtr ssl;
    BIO* in = nullptr;   // owned by ssl
    BIO* out = nullptr;  // owned by ssl
};

LinkTls::LinkTls(LinkSide side, std::optional<EndpointKey> expected_peer)
    : side_(side), expected_peer_(expected_peer), handles_(std::make_unique<Handles>()) {}

LinkTls::~LinkTls() = default;

// Replaces chain verification: the peer must send exactly one certificate, holding an Ed25519 key.
// If a key is pinned, it must match, compared in constant time. On refusal the sentence is stored
// for advance, and the store is marked with an error so the handshake aborts.
int LinkTls::check_peer_certificate(void* store_ctx, void* self_ptr) {
    auto* store = static_cast<X509_STORE_CTX*>(store_ctx);
    auto* self = static_cast<LinkTls*>(self_ptr);
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_untrusted(store);
    X509* cert = X509_STORE_CTX_get0_cert(store);
    std::optional<EndpointKey> key;
    // The assignment inside the condition keeps the extracted key for the comparison below, and
    // the checks short-circuit left to right.
    if (chain == nullptr || sk_X509_num(chain) != 1 || cert == nullptr || !(key = ed25519_key_of(cert))) {
        self->refusal_ = "The other device did not present a device key";
    } else if (self->expected_peer_ &&
               CRYPTO_memcmp(key->bytes.data(), self->expected_peer_->bytes.data(), key->bytes.size()) != 0) {
        self->refusal_ = self->side_ == LinkSide::Viewer ? "The device's key does not match its endpoint id"
                                                         : "The requesting device is not the one this route expects";
    } else {
        self->peer_key_ = key;
        return 1;
    }
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

base::Result<std::unique_ptr<LinkTls>> LinkTls::create(LinkSide side, const MachineIdentity& self,
                                                       std::optional<EndpointKey> expected_peer) {
    // A viewer without a pinned key would accept any device, so create refuses it. A sharer may
    // pin a key or not.
    if (side == LinkSide::Viewer && !expected_peer) return base::fail("A device route needs the device's endpoint id");
    // Uses new rather than make_unique because the constructor is private.
    std::unique_ptr<LinkTls> tls(new LinkTls(side, expected_peer));
    Handles& h = *tls->handles_;
    h.ctx.reset(SSL_CTX_new(side == LinkSide::Viewer ? TLS_client_method() : TLS_server_method()));
    PkeyPtr key = private_key_of(self);
    X509Ptr cert = key ? certificate_for(self, key.get()) : nullptr;
    if (!h.ctx || !key || !cert)
        return base::fail("Could not prepare this machine's device identity: " + openssl_reason());
    SSL_CTX* ctx = h.ctx.get();
    // Restricts the protocol to TLS 1.3 and signatures to Ed25519 in both directions. Session
    // tickets and the session cache are turned off, so each connection runs a full handshake
    // through the certificate callback.
    const bool configured =
        SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION) == 1 &&
        SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) == 1 && SSL_CTX_set1_sigalgs_list(ctx, "ed25519") == 1 &&
        SSL_CTX_set1_client_sigalgs_list(ctx, "ed25519") == 1 && SSL_CTX_use_certificate(ctx, cert.get()) == 1 &&
        SSL_CTX_use_PrivateKey(ctx, key.get()) == 1 && SSL_CTX_check_private_key(ctx) == 1 &&
        SSL_CTX_set_num_tickets(ctx, 0) == 1;
    if (!configured) return base::fail("Could not prepare the encrypted route: " + openssl_reason());
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET);
    // FAIL_IF_NO_PEER_CERT makes the server demand a client certificate. The callback gets this
    // LinkTls as its argument, and the object owns the context through handles_, so it outlives
    // every call.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    SSL_CTX_set_cert_verify_callback(
        ctx, [](X509_STORE_CTX* store, void* arg) { return check_peer_certificate(store, arg); }, tls.get());

    h.ssl.reset(SSL_new(ctx));
    h.in = BIO_new(BIO_s_mem());
    h.out = BIO_new(BIO_s_mem());
    // BIO ownership passes to ssl only at SSL_set_bio, so if any creation failed, both BIOs are
    // freed here; BIO_free accepts null.
    if (!h.ssl || !h.in || !h.out) {
        BIO_free(h.in);
        BIO_free(h.out);
        return base::fail("Could not prepare the encrypted route: " + openssl_reason());
    }
    SSL_set_bio(h.ssl.get(), h.in, h.out);
    if (side == LinkSide::Viewer) {
        SSL_set_connect_state(h.ssl.get());
    } else {
        SSL_set_accept_state(h.ssl.get());
    }
    // The viewer's first advance puts its ClientHello into the output BIO. The sharer's first
    // advance returns WANT_READ and waits for input.
    if (auto started = tls->advance(); !started) return std::move(started).take_error();
    return tls;
}

// Only the first failure is kept, so a later symptom never hides the cause.
base::Error LinkTls::failed(const std::string& sentence) {
    if (failure_.empty()) failure_ = sentence;
    return base::fail(failure_);
}

base::Status LinkTls::advance() {
    if (!failure_.empty()) return base::fail(failure_);
    SSL* ssl = handles_->ssl.get();
    if (!established_) {
        const int done = SSL_do_handshake(ssl);
        if (done != 1) {
            const int error = SSL_get_error(ssl, done);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return {};
            // A refusal from the certificate callback is preferred over OpenSSL's generic reason,
            // because it says which key was wrong.
            return failed(refusal_.empty() ? "The encrypted route failed: " + openssl_reason() : refusal_);
        }
        established_ = true;
        // Plaintext queued before the handshake is encrypted now, in order. The swap empties the
        // waiting buffer first.
        if (!waiting_plaintext_.empty()) {
            std::vector<std::uint8_t> waiting;
            waiting.swap(waiting_plaintext_);
            if (auto sent = send(waiting); !sent) return sent;
        }
    }
    std::uint8_t buffer[16384];
    while (!peer_closed_) {
        const int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n > 0) {
            plaintext_.insert(plaintext_.end(), buffer, buffer + n);
            continue;
        }
        const int error = SSL_get_error(ssl, n);
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) break;
        if (error == SSL_ERROR_ZERO_RETURN) {
            peer_closed_ = true;
            break;
        }
        // A viewer refused by the sharer hears of it here, after its own handshake succeeded.
        const unsigned long code = ERR_peek_last_error();
        // An SSL-library error whose reason is at or above SSL_AD_REASON_OFFSET came from an alert
        // the peer sent. On the viewer, after its own handshake, that means the sharer rejected
        // its key.
        if (side_ == LinkSide::Viewer && ERR_GET_LIB(code) == ERR_LIB_SSL &&
            ERR_GET_REASON(code) >= SSL_AD_REASON_OFFSET) {
            ERR_clear_error();
            return failed("The device refused this machine's device key");
        }
        return failed("The encrypted route failed: " + openssl_reason());
    }
    return {};
}

base::Status LinkTls::receive(std::span<const std::uint8_t> bytes) {
    if (!failure_.empty()) return base::fail(failure_);
    // An empty span skips the write but still calls advance, so the handshake and pending records
    // can progress.
    if (!bytes.empty() && BIO_write(handles_->in, bytes.data(), static_cast<int>(bytes.size())) <= 0) {
        return failed("The encrypted route failed: " + openssl_reason());
    }
    return advance();
}

std::vector<std::uint8_t> LinkTls::take_plaintext() {
    std::vector<std::uint8_t> out;
    out.swap(plaintext_);
    return out;
}

base::Status LinkTls::send(std::span<const std::uint8_t> plaintext) {
    if (!failure_.empty()) return base::fail(failure_);
    if (!established_) {
        waiting_plaintext_.insert(waiting_plaintext_.end(), plaintext.begin(), plaintext.end());
        return {};
    }
    while (!plaintext.empty()) {
        std::size_t written = 0;
        // Loops on the count actually written until the whole span is encrypted; any write error
        // is final.
        if (SSL_write_ex(handles_->ssl.get(), plaintext.data(), plaintext.size(), &written) != 1) {
            return failed("The encrypted route failed: " + openssl_reason());
        }
        plaintext = plaintext.subspan(written);
    }
    return {};
}

void LinkTls::close() {
    // close_notify is written only on an established session that has not failed. The caller still
    // has to call take_output to send it.
    if (established_ && failure_.empty()) SSL_shutdown(handles_->ssl.get());
}

std::vector<std::uint8_t> LinkTls::take_output() {
    // Sizes the result to what the output BIO holds and reads it all; a failed read leaves the
    // result empty.
    std::vector<std::uint8_t> out(BIO_ctrl_pending(handles_->out));
    if (!out.empty()) {
        const int n = BIO_read(handles_->out, out.data(), static_cast<int>(out.size()));
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    return out;
}

}  // namespace host
