#include "rfb/jpeg_image.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include <jpeglib.h>  // after cstdio, which it needs

namespace remote {

namespace {

// A progressive image may hold many scans over the same pixels; past this many it is work
// without end rather than a picture.
constexpr int kMaxScans = 100;
// Memory the library may take for one image; the largest rectangle needs about a third.
constexpr long kMaxJpegMemory = 256L * 1024 * 1024;

struct ErrorJump {
    jpeg_error_mgr manager{};
    jpeg_progress_mgr progress{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void jump_out(j_common_ptr info) {
    auto* e = reinterpret_cast<ErrorJump*>(info->err);
    std::longjmp(e->jump, 1);
}

[[noreturn]] void on_error(j_common_ptr info) {
    auto* e = reinterpret_cast<ErrorJump*>(info->err);
    (*info->err->format_message)(info, e->message);
    jump_out(info);
}

// Warnings about damaged data are not fatal to the library, and a damaged rectangle is still
// painted; nothing is printed.
void on_message(j_common_ptr) {}

void on_progress(j_common_ptr info) {
    auto* d = reinterpret_cast<j_decompress_ptr>(info);
    if (d->input_scan_number <= kMaxScans) return;
    auto* e = reinterpret_cast<ErrorJump*>(info->err);
    std::snprintf(e->message, sizeof e->message, "image has more than %d scans", kMaxScans);
    jump_out(info);
}

enum class Outcome { Painted, Failed, WrongSize };

// Only plain data lives across setjmp here, so the jump skips no destructor.
Outcome decode(const std::uint8_t* data, std::size_t size, Framebuffer& fb, std::uint16_t x, std::uint16_t y,
               std::uint16_t width, std::uint16_t height, std::uint8_t* row, ErrorJump& error) {
    jpeg_decompress_struct info;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_error;
    error.manager.output_message = on_message;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return Outcome::Failed;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = kMaxJpegMemory;
    error.progress.progress_monitor = on_progress;
    info.progress = &error.progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (info.image_width != width || info.image_height != height) {
        jpeg_destroy_decompress(&info);
        return Outcome::WrongSize;
    }
    info.out_color_space = JCS_EXT_BGRA;  // the framebuffer's own byte order, alpha 255
    jpeg_start_decompress(&info);
    const std::uint32_t vis_w = x < fb.width() ? std::min<std::uint32_t>(width, fb.width() - x) : 0;
    while (info.output_scanline < info.output_height) {
        const std::uint32_t line = info.output_scanline;
        JSAMPROW rows[1] = {row};
        jpeg_read_scanlines(&info, rows, 1);
        const std::uint32_t fy = std::uint32_t{y} + line;
        if (vis_w > 0 && fy < fb.height())
            std::memcpy(fb.row_for_writing(static_cast<std::uint16_t>(fy)) + std::size_t{x} * 4, row,
                        std::size_t{vis_w} * 4);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Outcome::Painted;
}

}  // namespace

Status paint_jpeg(const std::uint8_t* data, std::size_t size, Framebuffer& fb, std::uint16_t x, std::uint16_t y,
                  std::uint16_t width, std::uint16_t height, std::vector<std::uint8_t>& row) {
    if (width == 0 || height == 0) return fail("JPEG rectangle is empty");
    row.resize(std::size_t{width} * 4);
    ErrorJump error;
    switch (decode(data, size, fb, x, y, width, height, row.data(), error)) {
        case Outcome::Painted: return {};
        case Outcome::WrongSize: return fail("JPEG image's size differs from its rectangle");
        case Outcome::Failed: break;
    }
    return fail(std::string("JPEG image is not valid: ") + error.message);
}

}  // namespace remote
