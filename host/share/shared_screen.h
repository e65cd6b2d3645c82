#pragma once
// What a sharing machine shows and where the viewer's input goes: its real screen, or the
// demo surface for tests and the sample mode.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "host/routes/demo_surface.h"
#include "host/routes/device_input.h"
#include "platform/base/result.h"

namespace host {

class SharedScreen {
public:
    virtual ~SharedScreen() = default;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // Whether the screen may differ from the last capture; a screen that cannot tell says yes.
    virtual bool changed() { return true; }
    // The whole screen as it is now, RGBA rows top to bottom; valid until the next call.
    virtual base::Result<std::span<const std::uint8_t>> capture() = 0;
    virtual void inject(const DeviceInput& input) = 0;
};

using SharedScreenFactory = std::function<base::Result<std::unique_ptr<SharedScreen>>()>;

// The demo surface, following the input it receives.
class DemoScreen final : public SharedScreen {
public:
    DemoScreen(std::uint32_t width, std::uint32_t height) : width_(width), height_(height), surface_(width, height) {}
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    base::Result<std::span<const std::uint8_t>> capture() override { return surface_.render(frame_++, input_); }
    void inject(const DeviceInput& input) override { input_.apply(input); }
    const DemoInputState& input() const { return input_; }

private:
    std::uint32_t width_;
    std::uint32_t height_;
    DemoSurface surface_;
    DemoInputState input_;
    std::uint64_t frame_ = 0;
};

}  // namespace host
