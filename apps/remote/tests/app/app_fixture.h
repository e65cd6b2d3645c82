#pragma once
// A RemoteApp with a real document store and SSH sessions whose far ends the test holds, so
// that statuses, host-key observations and input acknowledgements are the test's to set.
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/remote_app.h"
#include "host/app/application.h"

namespace remote::testing {

// The worker's side of a fake SSH session.
struct FakeSshWorker {
    std::shared_ptr<channels::WakeFd> wake;  // the cells notify it; output must be followed by notify()
    std::shared_ptr<SshStatusCell> status;
    std::shared_ptr<SshHostKeyCell> host_key;
    std::optional<channels::Receiver<SshInput>> input;
    std::optional<channels::Sender<std::string>> output;
    SshTarget target;
};

class StoreServices final : public host::HostServices {
public:
    StoreServices();
    host::DocumentStore& document_store() override { return store; }
    host::Clipboard& clipboard() override { return system_clipboard; }
    // Kept for the test to call as the host would when `fd` turns readable.
    std::unique_ptr<host::DescriptorWatch> watch_readable(int fd, std::function<void()> readable) override;
    // The call of the live watch of `fd`; null when nothing watches it.
    const std::function<void()>* watching(int fd) const;

    host::SyncSummary sync_summary() const override { return sync; }
    std::string machine_id() const override { return own_id; }
    std::vector<host::DeviceRecord> discovered_devices() const override { return devices; }
    std::vector<host::ShareRequest> share_requests() const override { return share; }
    // Recorded; the test decides what the requests become.
    void answer_share(std::uint64_t id, bool allow) override { answers.push_back({id, allow}); }
    void revoke_share(std::uint64_t id) override { revoked.push_back(id); }
    host::DocumentStore store;
    host::SyncSummary sync;
    host::MemoryClipboard system_clipboard;
    std::string own_id;
    std::vector<host::DeviceRecord> devices;
    std::vector<host::ShareRequest> share;
    std::vector<std::pair<std::uint64_t, bool>> answers;
    std::vector<std::uint64_t> revoked;

private:
    struct Watched {
        int fd = -1;
        std::function<void()> readable;
    };
    std::vector<std::weak_ptr<Watched>> watched_;
};

class AppFixture {
public:
    explicit AppFixture(std::vector<ConnectionProfile> initial = {});

    // Writes the profiles into the document and tells the application.
    void store_profiles(const std::vector<ConnectionProfile>& profiles);
    void sync() {
        app->document_changed(services.store.document());
        (void)services.store.commit();
    }

    // The far end of the newest SSH session started.
    FakeSshWorker& last_ssh() { return *ssh_workers.back(); }

    StoreServices services;
    std::vector<std::unique_ptr<FakeSshWorker>> ssh_workers;
    std::unique_ptr<RemoteApp> app;
};

ConnectionProfile make_profile(std::string name, ConnectionKind kind, std::string host, std::uint16_t port,
                               AuthMethod auth = AuthMethod::Password);

std::string encode(const RemoteOperation& operation);

}  // namespace remote::testing

namespace host {
// Readable failures in tests.
inline void PrintTo(const RunResult& r, std::ostream* os) {
    *os << result_name(r.kind) << " \"" << r.sentence << '"';
}
inline void PrintTo(const BeginResult& r, std::ostream* os) {
    *os << result_name(r.kind) << " \"" << r.sentence << '"';
}
inline void PrintTo(const OperationOutcome& o, std::ostream* os) {
    *os << result_name(o.kind) << ' ' << o.code << " \"" << o.sentence << '"';
}
}  // namespace host
