/*
 * Applies a confirmed trust or forget to the host-key store at the given path, writing each
 * failure, and the result of a forget, into the notice. Both functions check the path result
 * first, so an unusable store is never passed on.
 */
#include "app/confirm/host_key_pin.h"

#include "ssh/known_hosts_store.h"

namespace remote {
namespace {

constexpr std::string_view kStorageUnavailable = "Could not use private SSH host-key storage: ";

}  // namespace

bool pin_host_key(ConfirmationState& state, const confirmed::TrustKey& trust,
                  const Result<std::filesystem::path>& store) {
    if (!store) {
        state.notice = std::string(kStorageUnavailable) + store.error();
        return false;
    }
    // A successful trust leaves the notice unchanged.
    if (auto trusted = trust_host_key(*store, trust.host, trust.port, trust.identity); !trusted) {
        state.notice = "Could not save SSH host-key trust: " + trusted.error();
        return false;
    }
    return true;
}

bool unpin_host_key(ConfirmationState& state, const confirmed::ForgetKey& forget,
                    const Result<std::filesystem::path>& store) {
    if (!store) {
        state.notice = std::string(kStorageUnavailable) + store.error();
        return false;
    }
    auto removed = forget_host_key(*store, forget.host, forget.port);
    if (!removed) {
        state.notice = "Could not forget SSH host-key trust: " + removed.error();
        return false;
    }
    // The value tells whether a pin existed: a forget that finds none is not an error, but it
    // still returns false and shows kNoPinNotice.
    state.notice = std::string(*removed ? kForgotPinNotice : kNoPinNotice);
    return *removed;
}

}  // namespace remote
