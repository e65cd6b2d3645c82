#pragma once
// A session with a status and no worker behind it: a start that failed, a transport this
// machine cannot use, or a review scene's fixed page.
#include "app/session/live_session.h"

namespace remote {

class StatusOnlySession final : public LiveSession {
public:
    explicit StatusOnlySession(SessionStatus status) : status_(std::move(status)) {}

    SessionStatus status() const override { return status_; }

private:
    SessionStatus status_;
};

}  // namespace remote
