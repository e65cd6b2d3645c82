/*
 * Captures the X display into an RGBA buffer and replays a viewer's pointer, button and key input
 * through XTest. open_x11_screen installs process-wide error handlers once, opens the display and
 * calls start. start checks for the shared-memory, damage and XTest extensions, sizes a
 * shared-memory image and begins damage reporting. take_events merges damage events into one
 * pending box; capture then reads the whole root window into shared memory but converts only that
 * box into rgba_, so pixels outside it keep their last converted values. A root resize remakes the
 * image with everything pending, and a lost connection makes every later capture an error.
 */
#include "host/share/x11_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {
namespace {

constexpr std::string_view kDisplayLost = "The shared X display went away";

// A half-open rectangle [x0,x1)×[y0,y1) that grows to the bounding box of every area added.
// Example: adding (10,10,5,5) and then (0,20,2,2) gives x0=0, y0=10, x1=15, y1=22.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    void add(int x, int y, int w, int h) {
        // A default box is empty, and merging into it through min would pull x0 and y0 toward
        // zero, so the first area replaces it instead.
        if (empty()) {
            *this = Box{x, y, x + w, y + h};
            return;
        }
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x + w);
        y1 = std::max(y1, y + h);
    }
};

// Owns the Display from construction and closes it on destruction; start must succeed before
// capture or inject, since it makes the image and the damage object they use.
class X11Screen final : public SharedScreen {
public:
    explicit X11Screen(Display* display) : display_(display), root_(DefaultRootWindow(display)) {}

    ~X11Screen() override {
        // Once the connection is lost no request goes to the server, and release_image likewise
        // skips the detach, but the local image and the mapping are still freed.
        if (!lost_) {
            if (damage_) XDamageDestroy(display_, damage_);
        }
        release_image();
        XCloseDisplay(display_);
    }

    base::Result<void> start() {
        // Xlib ends the process when its connection breaks unless told otherwise; losing the
        // display ends sharing instead.
        XSetIOErrorExitHandler(
            display_, [](Display*, void* lost) { static_cast<X11Screen*>(lost)->lost_ = true; }, this);
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, root_, &attributes);
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        // The extensions are checked before anything is allocated, so a missing one leaves only
        // the display for the destructor to close.
        if (!XShmQueryExtension(display_)) return base::fail("The X server offers no shared-memory images");
        if (!XDamageQueryExtension(display_, &damage_event_base_, &error_base))
            return base::fail("The X server does not report damaged regions");
        if (!XTestQueryExtension(display_, &event_base, &error_base, &major, &minor))
            return base::fail("The X server does not accept synthetic input");
        // A new screen size arrives as the root window's configuration.
        XSelectInput(display_, root_, StructureNotifyMask);
        // make_image also marks the whole screen pending, so the first capture converts every
        // pixel.
        if (auto made = make_image(attributes.width, attributes.height); !made) return made;
        // Raw rectangles arrive as one event per damaged area; take_events merges them into
        // pending_.
        damage_ = XDamageCreate(display_, root_, XDamageReportRawRectangles);
        return {};
    }

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }

    bool changed() override {
        // Queued events are drained first, so damage or a resize that arrived since the last
        // capture counts; a lost display also answers yes, so the next capture returns its error.
        take_events();
        return lost_ || resized_to_ || !pending_.empty();
    }

    base::Result<std::span<const std::uint8_t>> capture() override {
        take_events();
        if (lost_) return base::fail(std::string(kDisplayLost));
        if (resized_to_) {
            // std::exchange takes the waiting size and clears it in one step; the new image has
            // its whole area pending, so the block below reads and converts all of it.
            const auto [w, h] = *std::exchange(resized_to_, std::nullopt);
            release_image();
            if (auto made = make_image(w, h); !made) return std::move(made).take_error();
        }
        if (!pending_.empty()) {
            // The server's whole damage region is cleared before the read, so anything drawn
            // during the read is reported again and picked up by a later capture rather than lost.
            XDamageSubtract(display_, damage_, None, None);
            // The full root window is read into the shared segment each time; only the pending box
            // is converted afterwards.
            const bool read = XShmGetImage(display_, root_, image_, 0, 0, AllPlanes);
            if (lost_) return base::fail(std::string(kDisplayLost));
            // The screen changed size since the last event: the new size is on its way, and
            // until it arrives the picture before stands.
            if (!read) return std::span<const std::uint8_t>(rgba_);
            // rgba_ outside the box keeps what earlier conversions wrote, which holds only because
            // every area was marked pending at least once when the image was made.
            convert(pending_);
            pending_ = Box{};
        }
        return std::span<const std::uint8_t>(rgba_);
    }

    // Unknown button codes send nothing; XFlush at the end sends the fake events at once instead
    // of leaving them in Xlib's output queue.
    void inject(const DeviceInput& input) override {
        std::visit(
            [&](const auto& body) {
                using T = std::decay_t<decltype(body)>;
                if constexpr (std::is_same_v<T, DeviceInput::PointerMove>) {
                    // Coordinates are rounded to whole pixels; screen -1 tells XTest to use the
                    // current screen.
                    XTestFakeMotionEvent(display_, -1, static_cast<int>(std::lround(body.x)),
                                         static_cast<int>(std::lround(body.y)), CurrentTime);
                } else if constexpr (std::is_same_v<T, DeviceInput::Button>) {
                    // Example: kButtonRight becomes X button 3; any other code gives 0, and no
                    // event is sent.
                    const unsigned button = body.code == kButtonLeft     ? 1
                                            : body.code == kButtonMiddle ? 2
                                            : body.code == kButtonRight  ? 3
                                                                         : 0;
                    if (button != 0) XTestFakeButtonEvent(display_, button, body.pressed ? True : False, CurrentTime);
                } else if constexpr (std::is_same_v<T, DeviceInput::Key>) {
                    // X servers with the evdev key map number keys as the kernel does, plus 8.
                    if (body.code < 248)
                        XTestFakeKeyEvent(display_, body.code + 8, body.pressed ? True : False, CurrentTime);
                }
            },
            input.body);
        XFlush(display_);
    }

private:
    void take_events() {
        // XPending counts only what has already arrived, so this never blocks; the loop also stops
        // once the exit handler has set lost_.
        while (!lost_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            // The damage extension numbers its events from a base that start stored.
            if (event.type == damage_event_base_ + XDamageNotify) {
                const auto& d = reinterpret_cast<const XDamageNotifyEvent&>(event);
                pending_.add(d.area.x, d.area.y, d.area.width, d.area.height);
            } else if (event.type == ConfigureNotify && event.xconfigure.window == root_ &&
                       (static_cast<std::uint32_t>(event.xconfigure.width) != width_ ||
                        static_cast<std::uint32_t>(event.xconfigure.height) != height_)) {
                // Only a root configure whose size differs from the current image counts; the
                // latest one wins, and capture acts on it.
                resized_to_ = std::pair{event.xconfigure.width, event.xconfigure.height};
            }
        }
    }

    // The segment is sized by the server's bytes_per_line, which may be more than width×4, while
    // rgba_ is packed at exactly width×4 bytes per row.
    base::Result<void> make_image(int width, int height) {
        width_ = static_cast<std::uint32_t>(width);
        height_ = static_cast<std::uint32_t>(height);
        Visual* visual = DefaultVisual(display_, DefaultScreen(display_));
        const int depth = DefaultDepth(display_, DefaultScreen(display_));
        shm_ = XShmSegmentInfo{};
        image_ =
            XShmCreateImage(display_, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &shm_, width_, height_);
        // convert reads each pixel as one uint32_t, so any other pixel size is refused.
        if (!image_ || image_->bits_per_pixel != 32) return base::fail("Only 24- and 32-bit X displays can be shared");
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height_, IPC_CREAT | 0600);
        if (shm_.shmid < 0) return base::fail("Could not make shared memory for the screen");
        shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
        shm_.readOnly = False;
        // shmat reports failure as (char*)-1, not as null.
        if (shm_.shmaddr == reinterpret_cast<char*>(-1))
            return base::fail("Could not map shared memory for the screen");
        attached_ = XShmAttach(display_, &shm_);
        // XSync makes the server process the attach before the segment is marked for removal
        // below.
        XSync(display_, False);
        // Marked for removal now, so it goes away with the last process attached.
        shmctl(shm_.shmid, IPC_RMID, nullptr);
        if (!attached_) return base::fail("The X server could not attach the screen's shared memory");
        // rgba_ starts as all-zero bytes until the first convert fills it.
        rgba_.assign(std::size_t{width_} * height_ * 4, 0);
        pending_ = Box{};
        pending_.add(0, 0, width, height);
        return {};
    }

    void release_image() {
        // Undoes make_image: detach on the server, free the XImage without its pixels, unmap the
        // segment. A second call does nothing, since each handle is reset.
        if (attached_ && !lost_) XShmDetach(display_, &shm_);
        attached_ = false;
        if (image_) {
            image_->data = nullptr;  // the shared memory is not the image's to free
            XDestroyImage(image_);
            image_ = nullptr;
        }
        // Either value means nothing is mapped: null before any shmat, -1 after a failed one.
        if (shm_.shmaddr != nullptr && shm_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm_.shmaddr);
        shm_ = XShmSegmentInfo{};
    }

    void convert(Box box) {
        // The box is clamped to the image, so reads from the segment and writes to rgba_ stay
        // inside both buffers.
        box.x0 = std::max(box.x0, 0);
        box.y0 = std::max(box.y0, 0);
        box.x1 = std::min(box.x1, static_cast<int>(width_));
        box.y1 = std::min(box.y1, static_cast<int>(height_));
        const unsigned long red = image_->red_mask, green = image_->green_mask, blue = image_->blue_mask;
        // Each channel's shift is its mask's count of trailing zeros. Example: red_mask 0xff0000
        // gives shift 16, so pixel 0x00336699 yields R=0x33, G=0x66, B=0x99.
        const int red_shift = __builtin_ctzl(red), green_shift = __builtin_ctzl(green),
                  blue_shift = __builtin_ctzl(blue);
        for (int y = box.y0; y < box.y1; ++y) {
            // Input rows are bytes_per_line apart; output rows are exactly width×4 bytes apart.
            const auto* in = reinterpret_cast<const std::uint32_t*>(image_->data + y * image_->bytes_per_line);
            std::uint8_t* out = rgba_.data() + (std::size_t{static_cast<std::size_t>(y)} * width_ + box.x0) * 4;
            for (int x = box.x0; x < box.x1; ++x, out += 4) {
                const std::uint32_t p = in[x];
                out[0] = static_cast<std::uint8_t>((p & red) >> red_shift);
                out[1] = static_cast<std::uint8_t>((p & green) >> green_shift);
                out[2] = static_cast<std::uint8_t>((p & blue) >> blue_shift);
                // Alpha is always opaque, since X pixels here carry no alpha.
                out[3] = 255;
            }
        }
    }

    Display* display_;
    Window root_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    int damage_event_base_ = 0;
    XShmSegmentInfo shm_{};
    XImage* image_ = nullptr;
    bool attached_ = false;
    Damage damage_ = 0;
    std::vector<std::uint8_t> rgba_;
    Box pending_;
    std::optional<std::pair<int, int>> resized_to_;
    bool lost_ = false;  // set from inside Xlib on this thread
};

}  // namespace

base::Result<std::unique_ptr<SharedScreen>> open_x11_screen() {
    // Xlib's default answer to a protocol error (a refused shared-memory segment, a window
    // gone while read) ends the process; a failed call is seen through its result instead.
    static std::once_flag quiet_errors;
    // A broken connection is reported by the default handler, which may print and exit; this one
    // returns, so the display's own exit handler decides.
    std::call_once(quiet_errors, [] {
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        XSetIOErrorHandler([](Display*) { return 0; });
    });
    // A null name makes Xlib use the DISPLAY environment variable.
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return base::fail("This machine has no X display to share");
    auto screen = std::make_unique<X11Screen>(display);
    // On a failed start the screen's destructor closes the display before the error is returned.
    if (auto started = screen->start(); !started) return std::move(started).take_error();
    return std::unique_ptr<SharedScreen>(std::move(screen));
}

}  // namespace host
