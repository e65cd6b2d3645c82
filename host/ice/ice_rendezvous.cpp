/*
 * Sets up ICE routes in both directions over one rendezvous client. reach() starts a controlling
 * link, gathers its description, seals an offer, records that offer in waiting_ by its nonce,
 * publishes it and then sleeps on answered_ until receive() stores the matching answer. receive()
 * runs on the client's network thread: it opens each message, passes it through the gate under
 * mutex_, hands answers to the waiting offer, and treats every other admitted message as an offer
 * for answer_offer() to answer with a controlled link. Links that produced a socket stay in links_
 * until a later keep() finds them finished.
 */
#include "host/ice/ice_rendezvous.h"

#include <ctime>

#include "host/ice/numeric_address.h"
#include "host/log/log.h"

namespace host {
namespace {

// How long the relay accepts the credentials made for one route.
constexpr std::int64_t kCredentialLifetimeSeconds = 24 * 3600;
// Used by both sides as the limit for local_description() to finish gathering.
constexpr auto kGatherTime = std::chrono::seconds(5);

// Unix seconds, the same scale the gate compares message timestamps against.
std::int64_t unix_now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

IceRendezvous::IceRendezvous(IceRendezvousSettings settings)
    : settings_(std::move(settings)), gate_(settings_.identity.key) {}

base::Result<std::unique_ptr<IceRendezvous>> IceRendezvous::start(IceRendezvousSettings settings) {
    std::unique_ptr<IceRendezvous> rendezvous(new IceRendezvous(std::move(settings)));
    // A malformed relay address fails the start before the broker is contacted; the credentials
    // stay empty here because ice_settings() makes new ones for each link.
    if (rendezvous->settings_.turn) {
        auto split = split_numeric_address(*rendezvous->settings_.turn);
        if (!split) return std::move(split).take_error();
        rendezvous->relay_ = TurnRelay{split->first, split->second, {}};
    }
    // Messages arrive on the client's network thread, so receive() can run while reach() blocks on
    // another thread.
    auto client =
        RendezvousClient::connect(rendezvous->settings_.rendezvous, rendezvous->settings_.identity.key,
                                  [r = rendezvous.get()](std::span<const std::uint8_t> bytes) { r->receive(bytes); });
    if (!client) return std::move(client).take_error();
    rendezvous->client_ = std::move(*client);
    return rendezvous;
}

IceRendezvous::~IceRendezvous() {
    // No message arrives once the client is gone; the links close after it.
    client_.reset();
}

IceSettings IceRendezvous::ice_settings(bool controlling) const {
    IceSettings ice{.controlling = controlling, .relay = relay_, .force_relay = settings_.force_relay};
    if (ice.relay) {
        // Each link gets its own credentials, bound to this machine's endpoint id and accepted by
        // the relay for a day from now.
        ice.relay->credentials = turn_credentials(settings_.turn_secret, format_endpoint_id(settings_.identity.key),
                                                  unix_now() + kCredentialLifetimeSeconds);
    }
    return ice;
}

void IceRendezvous::keep(std::unique_ptr<IceLink> link) {
    // Finished links are moved here so that their destructors run when this vector goes out of
    // scope, after the lock is released; dead links are only swept when a new one is kept.
    std::vector<std::unique_ptr<IceLink>> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = links_.begin(); it != links_.end();) {
            if ((*it)->finished()) {
                finished.push_back(std::move(*it));
                it = links_.erase(it);
            } else {
                ++it;
            }
        }
        links_.push_back(std::move(link));
    }
    // Closing releases relay allocations and may take a moment: outside the lock.
}

void IceRendezvous::refuse(const std::string& why) {
    {
        std::lock_guard lock(mutex_);
        // Counted under the lock; the log line is written after it is released.
        ++refused_;
    }
    log(LogLevel::Warning, "rendezvous message refused: " + why);
}

void IceRendezvous::receive(std::span<const std::uint8_t> bytes) {
    auto message = open_rendezvous_message(bytes);
    if (!message) return refuse(message.error());
    {
        std::lock_guard lock(mutex_);
        // The gate records the nonce before any matching, so a replayed answer is refused there.
        auto admitted = gate_.admit(*message, unix_now());
        if (admitted && message->kind == RendezvousKind::Answer) {
            auto waiting = waiting_.find(message->in_reply_to);
            // An answer counts only when it names a pending offer, comes from the device that
            // offer went to, and that offer has no answer yet; anything else becomes a refusal
            // below.
            if (waiting == waiting_.end() || waiting->second.device != message->sender || waiting->second.answer) {
                admitted = base::fail("A rendezvous answer matched no offer of this machine");
            } else {
                waiting->second.answer = message->payload;
                // Every waiting reach() wakes; each one's predicate checks only its own nonce.
                answered_.notify_all();
                return;
            }
        }
        // Logged inline instead of through refuse(), which would lock the non-recursive mutex_ a
        // second time.
        if (!admitted) {
            ++refused_;
            log(LogLevel::Warning, "rendezvous message refused: " + admitted.error());
            return;
        }
    }
    if (!settings_.offered) return refuse("This machine is not shared");
    // Runs outside the lock but on the client's network thread, so gathering here holds back the
    // next incoming message.
    answer_offer(*message);
}

void IceRendezvous::answer_offer(const RendezvousMessage& offer) {
    auto link = IceLink::start(ice_settings(false));
    // On any failure the link is dropped and closes, and the offer is counted as refused.
    if (!link) return refuse(link.error());
    auto description = (*link)->local_description(kGatherTime);
    if (!description) return refuse(description.error());
    if (auto remote = (*link)->set_remote_description(offer.payload); !remote) return refuse(remote.error());
    RendezvousMessage answer{.kind = RendezvousKind::Answer,
                             .sender = settings_.identity.key,
                             .recipient = offer.sender,
                             .timestamp = unix_now(),
                             .nonce = random_rendezvous_nonce(),
                             .in_reply_to = offer.nonce,
                             .payload = std::move(*description)};
    auto sealed = seal_rendezvous_message(answer, settings_.identity);
    if (!sealed) return refuse(sealed.error());
    if (auto sent = client_->publish(offer.sender, *sealed); !sent) return refuse(sent.error());
    // The descriptor must be taken before keep() moves the link away; this side hands it over
    // without waiting for a working pair.
    const int fd = (*link)->take_fd();
    keep(std::move(*link));
    settings_.offered(fd);
}

base::Result<int> IceRendezvous::reach(const EndpointKey& device) {
    auto link = IceLink::start(ice_settings(true));
    if (!link) return std::move(link).take_error();
    auto description = (*link)->local_description(kGatherTime);
    if (!description) return std::move(description).take_error();
    RendezvousMessage offer{.kind = RendezvousKind::Offer,
                            .sender = settings_.identity.key,
                            .recipient = device,
                            .timestamp = unix_now(),
                            .nonce = random_rendezvous_nonce(),
                            .in_reply_to = {},
                            .payload = std::move(*description)};
    auto sealed = seal_rendezvous_message(offer, settings_.identity);
    if (!sealed) return std::move(sealed).take_error();
    {
        std::lock_guard lock(mutex_);
        // Registered before publishing so that an answer arriving right after the publish finds
        // its entry.
        waiting_[offer.nonce] = Waiting{device, std::nullopt};
    }
    if (auto sent = client_->publish(device, *sealed); !sent) {
        std::lock_guard lock(mutex_);
        waiting_.erase(offer.nonce);
        return std::move(sent).take_error();
    }
    std::optional<std::string> answer;
    {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wakeups; only this thread erases the entry, so
        // operator[] finds the one registered above.
        answered_.wait_for(lock, settings_.answer_timeout, [&] { return waiting_[offer.nonce].answer.has_value(); });
        answer = std::move(waiting_[offer.nonce].answer);
        // Erasing the entry even after a timeout means a late answer matches no offer and is
        // refused.
        waiting_.erase(offer.nonce);
    }
    if (!answer) return base::fail("The device did not answer through the rendezvous");
    if (auto remote = (*link)->set_remote_description(*answer); !remote) return std::move(remote).take_error();
    // Every early return destroys the link, which closes it.
    if (auto connected = (*link)->wait_connected(settings_.connect_timeout); !connected)
        return std::move(connected).take_error();
    const int fd = (*link)->take_fd();
    keep(std::move(*link));
    return fd;
}

std::optional<IcePair> IceRendezvous::current_pair() const {
    std::lock_guard lock(mutex_);
    // Links are appended at the back, so walking in reverse sees the newest first; finished links
    // not yet swept are skipped.
    for (auto it = links_.rbegin(); it != links_.rend(); ++it) {
        if ((*it)->finished()) continue;
        if (auto pair = (*it)->selected_pair()) return pair;
    }
    return std::nullopt;
}

std::uint64_t IceRendezvous::refused() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

}  // namespace host
