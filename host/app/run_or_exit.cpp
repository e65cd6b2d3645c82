#include <unistd.h>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/actions/action_host.h"
#include "host/app/control_commands.h"
#include "host/app/descriptor.h"
#include "host/app/document_sync.h"
#include "host/app/driven_client.h"
#include "host/app/process_memory.h"
#include "host/control/control_server.h"
#include "host/endpoint/machine_identity.h"
#include "host/ice/ice_rendezvous.h"
#include "host/ice/turn_secret.h"
#include "host/launch/launch_options.h"
#include "host/log/log.h"
#include "host/routes/route_hub.h"
#include "host/routes/route_provider_choice.h"
#include "host/share/published_device.h"
#include "host/share/screen_choice.h"
#include "host/share/share_server.h"
#include "host/sync/folder_sync.h"
#include "host/ui/qt/frame_render.h"
#include "host/ui/qt/host_window.h"
#include "host/ui/qt/pixel_view.h"

namespace host {
namespace {

// Other instances' writes come as bursts of file changes; one refresh follows each burst.
constexpr int kRefreshDelayMs = 20;
// The same for files a sync engine puts in the sync folder.
constexpr int kSyncImportDelayMs = 20;
// Headless frames are paced like a 60 Hz display.
constexpr int kHeadlessFrameIntervalMs = 16;

void print_error(const std::string& program, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), message.c_str());
}

// A descriptor watched by the event loop for the application.
class NotifierWatch final : public DescriptorWatch {
public:
    // `owner` outlives the application; it deletes a notifier the event loop no longer could.
    NotifierWatch(int fd, std::function<void()> readable, QObject& owner)
        : notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, &owner)) {
        QObject::connect(notifier_, &QSocketNotifier::activated, std::move(readable));
    }
    // The watch may be dropped from inside its own call, so the notifier goes later.
    ~NotifierWatch() override {
        if (!notifier_) return;
        notifier_->setEnabled(false);
        notifier_->deleteLater();
    }
    NotifierWatch(const NotifierWatch&) = delete;
    NotifierWatch& operator=(const NotifierWatch&) = delete;

private:
    QPointer<QSocketNotifier> notifier_;
};

// Drives one application on the UI thread: document changes, frames, the control socket.
class Driver final : public HostServices {
public:
    Driver(const AppDescriptor& descriptor, LaunchOptions options, std::unique_ptr<Application> app,
           ActionRegistry registry, DocumentStore store, std::string document_path, std::unique_ptr<FolderSync> folder)
        : descriptor_(descriptor),
          document_path_(std::move(document_path)),
          options_(std::move(options)),
          app_(std::move(app)),
          registry_(std::move(registry)),
          store_(std::move(store)),
          sync_(*app_, store_),
          folder_(std::move(folder)),
          client_(
              *app_, [this] { after_change(); }, [this] { after_frame(); }) {}

    DocumentStore& document_store() override { return store_; }
    Clipboard& clipboard() override { return *clipboard_; }
    std::unique_ptr<DescriptorWatch> watch_readable(int fd, std::function<void()> readable) override {
        return std::make_unique<NotifierWatch>(
            fd,
            [this, readable = std::move(readable)] {
                readable();
                after_change();
            },
            watch_owner_);
    }
    SyncSummary sync_summary() const override { return folder_ ? folder_->summary() : SyncSummary{}; }
    std::string machine_id() const override { return identity_ ? format_endpoint_id(identity_->key) : std::string(); }
    std::vector<DeviceRecord> discovered_devices() const override {
        std::vector<DeviceRecord> devices;
        for (const PublishedDevice& device : published_devices(store_.document())) {
            if (identity_ && device.key == identity_->key) continue;
            devices.push_back({format_endpoint_id(device.key), device.name});
        }
        return devices;
    }
    std::vector<ShareRequest> share_requests() const override {
        std::vector<ShareRequest> requests;
        if (!share_) return requests;
        for (const ShareViewer& viewer : share_->viewers()) {
            requests.push_back({viewer.id, format_endpoint_id(viewer.question.requester), viewer.question.name,
                                viewer.state == ShareViewer::State::Sharing});
        }
        return requests;
    }
    void answer_share(std::uint64_t id, bool allow) override {
        if (share_) share_->answer(id, allow);
    }
    void revoke_share(std::uint64_t id) override {
        if (share_) share_->revoke(id);
    }

    int run(const std::string& program) {
        program_ = program;
        if (options_.headless) {
            app_->set_animations_suspended(true);
            clipboard_ = std::make_unique<MemoryClipboard>();
        } else {
            clipboard_ = std::make_unique<QtClipboard>();
        }
        app_->attach(*this);
        load_identity();
        std::optional<DirectRouteSettings> direct;
        if (identity_) {
            direct = DirectRouteSettings{*identity_, machine_name(), [this](const EndpointKey& key) {
                                             return published_addresses(store_.document(), key);
                                         }};
            // The rendezvous starts after sharing (it hands answered offers to the server);
            // routes only open later, from the UI thread.
            if (options_.rendezvous) {
                direct->reach_otherwise = [this](const EndpointKey& key) { return rendezvous_->reach(key); };
            }
        }
        routes_ = std::make_unique<RouteHub>(route_provider_for_launch(options_.demo_device, std::move(direct)));
        if (auto shared = start_sharing(); !shared) {
            print_error(program, shared.error());
            return 1;
        }
        if (auto met = start_rendezvous(); !met) {
            print_error(program, met.error());
            return 1;
        }
        route_notifier_ = std::make_unique<QSocketNotifier>(routes_->wake_fd(), QSocketNotifier::Read);
        QObject::connect(route_notifier_.get(), &QSocketNotifier::activated, [this] { deliver_route_events(); });
        watch_sync_folder();
        sync_.deliver_if_changed();
        submit_requests();

        if (options_.control_path) {
            auto server = ControlServer::start(*options_.control_path);
            if (!server) {
                print_error(program, server.error());
                return 1;
            }
            control_ = std::move(server).value();
            notifier_ = std::make_unique<QSocketNotifier>(control_->wake_fd(), QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { serve_control(); });
        }

        watch_document();

        const auto [width, height] = options_.size ? *options_.size : descriptor_.default_size();
        width_ = static_cast<int>(width);
        height_ = static_cast<int>(height);
        if (options_.frames) client_.want_frames_until(*options_.frames);
        if (options_.frames == 0u) QTimer::singleShot(0, [this] { finish(); });

        if (options_.headless) {
            frame_timer_.setSingleShot(true);
            QObject::connect(&frame_timer_, &QTimer::timeout, [this] { headless_frame(); });
            schedule_frame();
        } else {
            window_ = std::make_unique<HostWindow>(client_);
            window_->setTitle(
                QString::fromUtf8(descriptor_.title.data(), static_cast<qsizetype>(descriptor_.title.size())));
            // The default size gives way to a smaller screen (in its logical pixels); a size
            // asked for on the command line is kept.
            if (!options_.size) {
                if (const QScreen* on = window_->screen()) {
                    const QSize fitted = QSize(width_, height_).boundedTo(on->availableGeometry().size());
                    width_ = fitted.width();
                    height_ = fitted.height();
                }
            }
            window_->resize(width_, height_);
            window_->show();
        }
        const int code = QGuiApplication::exec();
        return exit_code_ ? *exit_code_ : code;
    }

private:
    // Without an identity this machine can neither reach devices nor be reached; the rest of
    // the program works as before.
    void load_identity() {
        const auto path = machine_identity_path();
        if (!path) {
            identity_problem_ = "There is no state directory to keep this machine's device key in";
            return;
        }
        auto identity = load_or_create_machine_identity(*path);
        if (!identity) {
            identity_problem_ = identity.error();
            print_error(program_, identity_problem_);
            return;
        }
        identity_ = std::move(*identity);
    }

    static std::string machine_name() {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "this machine";
        return name;
    }

    // With --share: listens for the user's other devices and publishes where to reach this
    // machine in the shared document. A machine asked to share that cannot does not start.
    base::Status start_sharing() {
        if (!options_.share_port) return {};
        if (!identity_) return base::fail("cannot share this machine without its device key: " + identity_problem_);
        auto server = ShareServer::start(ShareSettings{
            .identity = *identity_,
            .port = *options_.share_port,
            .screen = shared_screen_for_launch(options_.demo_device),
            .frame_interval = std::chrono::milliseconds(33),
            .changed = [wake = &share_wake_] { wake->notify(); },
        });
        if (!server) return std::move(server).take_error();
        share_ = std::move(*server);
        share_notifier_ = std::make_unique<QSocketNotifier>(share_wake_.fd(), QSocketNotifier::Read);
        QObject::connect(share_notifier_.get(), &QSocketNotifier::activated, [this] {
            share_wake_.drain();
            after_change();
        });
        return publish_device(store_.document(),
                              PublishedDevice{identity_->key, machine_name(), local_addresses(share_->port())});
    }

    // With --rendezvous: devices behind NAT reach each other through ICE, the offer and answer
    // carried by the rendezvous, relayed through TURN when no direct path exists.
    base::Status start_rendezvous() {
        if (!options_.rendezvous) {
            if (options_.turn || options_.turn_secret_file || options_.force_relay)
                return base::fail("the TURN relay is used only with --rendezvous");
            return {};
        }
        if (!identity_)
            return base::fail("cannot use the rendezvous without this machine's device key: " + identity_problem_);
        if (options_.turn.has_value() != options_.turn_secret_file.has_value())
            return base::fail("the TURN relay needs both --turn and --turn-secret-file");
        if (options_.force_relay && !options_.turn) return base::fail("--force-relay needs a TURN relay (--turn)");
        std::string secret;
        if (options_.turn_secret_file) {
            auto read = read_turn_secret(*options_.turn_secret_file);
            if (!read) return std::move(read).take_error();
            secret = std::move(*read);
        }
        std::function<void(int)> offered;
        if (share_) offered = [share = share_.get()](int fd) { share->adopt(fd); };
        auto started = IceRendezvous::start(IceRendezvousSettings{
            .identity = *identity_,
            .rendezvous = *options_.rendezvous,
            .turn = options_.turn,
            .turn_secret = std::move(secret),
            .force_relay = options_.force_relay,
            .offered = std::move(offered),
        });
        if (!started) return std::move(started).take_error();
        rendezvous_ = std::move(*started);
        return {};
    }

    std::optional<HostFacts::Rendezvous> rendezvous_facts() const {
        if (!rendezvous_) return std::nullopt;
        return HostFacts::Rendezvous{rendezvous_->current_pair(), rendezvous_->refused()};
    }

    void serve_control() {
        for (ControlRequest& request : control_->take_requests()) {
            ControlTarget target{*app_,
                                 registry_,
                                 store_,
                                 control_record_,
                                 HostFacts{client_.frames(), routes_->open_route_count(), folder_.get(),
                                           identity_ ? format_endpoint_id(identity_->key) : std::string(),
                                           identity_problem_, share_.get(), rendezvous_facts()},
                                 window_ ? window_->scale() : 1.0};
            ControlResponse response = handle_control_command(target, request.line());
            if (auto* reply = std::get_if<std::string>(&response)) {
                request.respond(std::move(*reply));
            } else if (auto* frames = std::get_if<FramesRequested>(&response)) {
                const std::uint64_t until = client_.frames() + frames->count;
                client_.want_frames_until(until);
                frame_waiters_.push_back({until, std::move(request)});
            } else {
                request.respond(screenshot(std::get<ScreenshotRequested>(response)));
            }
            // Each command sees the document changes and the routes of the ones before it.
            sync_.deliver_if_changed();
            submit_requests();
        }
        after_change();
    }

    std::string screenshot(const ScreenshotRequested& request) {
        if (request.source == ScreenshotSource::Window) return window_screenshot(request.path);
        const SharedPixels shown = app_->displayed_image();
        const QImage image = shown ? pixel_view(*shown) : QImage();
        if (image.isNull()) return control_error_reply("screenshot: the application shows no image");
        if (auto written = write_png(image, request.path); !written) return control_error_reply(written.error());
        return screenshot_reply(request.path, image.width(), image.height());
    }

    // The current frame, rendered as a headless frame is, at the window's size and scale.
    std::string window_screenshot(const std::string& path) {
        const int width = window_ ? window_->width() : width_;
        const int height = window_ ? window_->height() : height_;
        const QImage image = render_to_image(client_, width, height, window_ ? window_->scale() : 1.0);
        // That render consumed the application's redraw request; the window paints it too.
        if (window_) window_->update();
        if (auto written = write_png(image, path); !written) return control_error_reply(written.error());
        return screenshot_reply(path, image.width(), image.height());
    }

    // Route events go to the application; what it queued in answer goes to the routes.
    void deliver_route_events() {
        EventReceiver* receiver = app_->event_receiver();
        for (RouteEvent& event : routes_->take_events()) {
            if (receiver) receiver->handle_background_event(std::move(event));
        }
        after_change();
    }

    // A machine that was offline catches up before the application first reads the document;
    // later, the folder's file events bring what other devices write. Nothing runs while the
    // folder is quiet.
    void watch_sync_folder() {
        if (!folder_) return;
        sync_.set_folder(folder_.get());
        folder_->import(store_);
        if (folder_->wake_fd() < 0) return;
        sync_import_timer_.setSingleShot(true);
        // Even without a document change, a refused file changes what the list says.
        QObject::connect(&sync_import_timer_, &QTimer::timeout, [this] {
            sync_.import_and_deliver();
            after_change();
        });
        sync_notifier_ = std::make_unique<QSocketNotifier>(folder_->wake_fd(), QSocketNotifier::Read);
        QObject::connect(sync_notifier_.get(), &QSocketNotifier::activated, [this] {
            if (folder_->take_wake() && !sync_import_timer_.isActive()) sync_import_timer_.start(kSyncImportDelayMs);
        });
    }

    void submit_requests() {
        if (EventReceiver* receiver = app_->event_receiver()) routes_->submit_all(receiver->take_outgoing());
    }

    // Other instances' edits land in the document file and its write-ahead log; the directory
    // is watched too, so a log that is removed and made again is watched again. Nothing runs
    // while nobody writes.
    void watch_document() {
        refresh_timer_.setSingleShot(true);
        QObject::connect(&refresh_timer_, &QTimer::timeout, [this] {
            watch_document_files();
            refresh();
        });
        const auto changed = [this] {
            if (!refresh_timer_.isActive()) refresh_timer_.start(kRefreshDelayMs);
        };
        QObject::connect(&watcher_, &QFileSystemWatcher::fileChanged, changed);
        QObject::connect(&watcher_, &QFileSystemWatcher::directoryChanged, changed);
        const QString directory = QFileInfo(QString::fromStdString(document_path_)).absolutePath();
        watcher_.addPath(directory);
        watch_document_files();
    }

    void watch_document_files() {
        const QString path = QString::fromStdString(document_path_);
        QStringList wanted;
        for (const QString& file : {path, path + "-wal"}) {
            if (QFileInfo::exists(file) && !watcher_.files().contains(file)) wanted << file;
        }
        if (!wanted.isEmpty()) watcher_.addPaths(wanted);
    }

    void refresh() {
        auto refreshed = sync_.refresh_and_deliver();
        if (!refreshed) {
            if (!refresh_failed_) log_warning("document refresh failed: " + refreshed.error());
            refresh_failed_ = true;
            return;
        }
        refresh_failed_ = false;
        if (*refreshed) after_change();
    }

    void after_change() {
        sync_.deliver_if_changed();
        submit_requests();
        if (window_) {
            window_->client_changed();
        } else {
            schedule_frame();
        }
    }

    void after_frame() {
        const std::uint64_t drawn = client_.frames();
        for (auto it = frame_waiters_.begin(); it != frame_waiters_.end();) {
            if (it->until <= drawn) {
                it->request.respond(frames_done_reply(drawn));
                it = frame_waiters_.erase(it);
            } else {
                ++it;
            }
        }
        // What a frame drew may have dispatched edits or queued route requests; tell the
        // application and the routes after this frame.
        QTimer::singleShot(0, [this] {
            sync_.deliver_if_changed();
            submit_requests();
        });
        if (window_ && frames_done()) QTimer::singleShot(0, [this] { finish(); });
    }

    bool frames_done() const { return options_.frames && client_.frames() >= *options_.frames; }

    // --frames reached: write the screenshot of the last frame if asked, then stop.
    void finish() {
        if (exit_code_) return;
        exit_code_ = 0;
        if (options_.screenshot_path) {
            const QImage image = window_ ? render_to_image(client_, width_, height_, window_->scale()) : last_frame_;
            if (auto written = write_png(image, *options_.screenshot_path); !written) {
                print_error(program_, written.error());
                exit_code_ = 1;
            }
        }
        QGuiApplication::quit();
    }

    void schedule_frame() {
        if (!options_.headless || exit_code_) return;
        if (client_.wants_frames() || client_.needs_redraw()) {
            // A frame waiting for a later time is brought forward.
            if (!frame_timer_.isActive() || frame_timer_.remainingTime() > kHeadlessFrameIntervalMs)
                frame_timer_.start(kHeadlessFrameIntervalMs);
        } else if (const std::optional<double> later = client_.next_frame_in(); later && !frame_timer_.isActive()) {
            frame_timer_.start(std::max(kHeadlessFrameIntervalMs, static_cast<int>(std::ceil(*later * 1000))));
        }
    }

    void headless_frame() {
        last_frame_ = render_to_image(client_, width_, height_);
        if (frames_done()) {
            finish();
            return;
        }
        schedule_frame();
    }

    struct FrameWaiter {
        std::uint64_t until = 0;
        ControlRequest request;
    };

    // Declared before the application, so the notifiers of its watches go after it.
    QObject watch_owner_;
    const AppDescriptor& descriptor_;
    std::string document_path_;
    std::string program_;
    LaunchOptions options_;
    std::unique_ptr<Application> app_;
    ActionRegistry registry_;
    DocumentStore store_;
    DocumentSync sync_;
    std::unique_ptr<FolderSync> folder_;
    std::optional<MachineIdentity> identity_;
    std::string identity_problem_;
    channels::WakeFd share_wake_;
    std::unique_ptr<ShareServer> share_;
    // After the server it hands connections to, before the routes that reach through it.
    std::unique_ptr<IceRendezvous> rendezvous_;
    std::unique_ptr<QSocketNotifier> share_notifier_;
    std::unique_ptr<QSocketNotifier> sync_notifier_;
    QTimer sync_import_timer_;
    DrivenClient client_;
    EditRecord control_record_;
    // Declared before their notifiers, which must go first.
    std::unique_ptr<RouteHub> routes_;
    std::unique_ptr<QSocketNotifier> route_notifier_;
    std::unique_ptr<ControlServer> control_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::vector<FrameWaiter> frame_waiters_;
    std::unique_ptr<HostWindow> window_;
    // Declared after the application, so it goes first and never calls a listener of an
    // application that is gone.
    std::unique_ptr<Clipboard> clipboard_;
    QFileSystemWatcher watcher_;
    QTimer refresh_timer_;
    QTimer frame_timer_;
    QImage last_frame_;
    int width_ = 0;
    int height_ = 0;
    bool refresh_failed_ = false;
    std::optional<int> exit_code_;
};

// What the host itself reads; the toolkit reads the display's.
const EnvironmentVariable kHostEnvironment[] = {
    {"XDG_DATA_HOME", "the document is XDG_DATA_HOME/<app id>/document.sqlite3 unless --document names one"},
    {"HOME", "without XDG_DATA_HOME, the document is under HOME/.local/share"},
    {"DISPLAY", "the X display the window opens on (read by Qt; --headless needs none)"},
    {"WAYLAND_DISPLAY", "the Wayland display the window opens on (read by Qt)"},
};

// --sync-folder is kept with the document, so a later launch without it (from the desktop)
// synchronises through the same folder; an empty one turns synchronisation off.
std::optional<std::unique_ptr<FolderSync>> open_sync_folder(const LaunchOptions& options, DocumentStore& store,
                                                            const std::string& program) {
    if (options.sync_folder) {
        std::string folder = *options.sync_folder;
        if (!folder.empty()) folder = QFileInfo(QString::fromStdString(folder)).absoluteFilePath().toStdString();
        if (auto kept = store.set_setting("sync_folder", folder); !kept) {
            print_error(program, "cannot keep the sync folder with the document: " + kept.error());
            return std::nullopt;
        }
    }
    const std::string folder = store.setting("sync_folder");
    if (folder.empty()) return std::unique_ptr<FolderSync>();
    return FolderSync::open(store, folder);
}

}  // namespace

std::string program_help(const AppDescriptor& descriptor, const std::string& program) {
    std::vector<std::pair<std::string_view, std::string>> lines;
    auto add = [&](const EnvironmentVariable& variable) {
        for (auto& [name, meaning] : lines) {
            if (name == variable.name) {
                meaning += "; " + std::string(variable.meaning);
                return;
            }
        }
        lines.emplace_back(variable.name, std::string(variable.meaning));
    };
    for (const EnvironmentVariable& variable : kHostEnvironment) add(variable);
    for (const EnvironmentVariable& variable : descriptor.environment) add(variable);
    std::size_t width = 0;
    for (const auto& [name, meaning] : lines) width = std::max(width, name.size());
    std::string text = launch_usage(program) + "\nEnvironment:\n";
    for (const auto& [name, meaning] : lines)
        text += "  " + std::string(name) + std::string(width - name.size() + 2, ' ') + meaning + "\n";
    return text;
}

int run_or_exit(const AppDescriptor& descriptor, int argc, char** argv) {
    const std::string program = argc > 0 && argv[0] ? std::string(argv[0]) : std::string(descriptor.app_id);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    auto options = parse_launch_options(args);
    if (!options) {
        print_error(program, options.error());
        std::fputs(launch_usage(program).c_str(), stderr);
        return 2;
    }
    if (options->help) {
        std::fputs(program_help(descriptor, program).c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("%.*s %.*s\n", static_cast<int>(descriptor.title.size()), descriptor.title.data(),
                    static_cast<int>(descriptor.version.size()), descriptor.version.data());
        return 0;
    }
    return_large_blocks_when_freed();
    if (options->headless) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication qt(argc, argv);

    std::unique_ptr<Application> app = descriptor.create_for_launch(LaunchContext{options->scene});
    ActionRegistry registry;
    descriptor.register_actions(registry);

    std::string path;
    if (options->document_path) {
        path = *options->document_path;
    } else {
        auto default_path = default_document_path(descriptor.app_id);
        if (!default_path) {
            print_error(program, default_path.error());
            return 1;
        }
        path = *default_path;
    }
    // Never run on a blank replacement: a document that cannot be opened stops the program.
    auto store = DocumentStore::open(path);
    if (!store) {
        print_error(program, "cannot open the document " + path + ": " + store.error());
        return 1;
    }

    auto folder = open_sync_folder(*options, *store, program);
    if (!folder) return 1;
    Driver driver(descriptor, std::move(options).value(), std::move(app), std::move(registry), std::move(store).value(),
                  path, std::move(*folder));
    return driver.run(program);
}

}  // namespace host
