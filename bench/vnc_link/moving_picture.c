/* A window whose picture changes every frame the way video does: smooth moving gradients with
 * fine detail, so lossy and lossless encodings both have real work. Deterministic from the
 * frame number, so every run shows every client the same pictures.
 * Usage: moving_picture WIDTH HEIGHT X Y FPS SECONDS */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* Monotonic seconds, so pacing does not follow changes to the wall clock. */
static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

int main(int argc, char** argv) {
    if (argc != 7) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT X Y FPS SECONDS\n", argv[0]);
        return 2;
    }
    const int width = atoi(argv[1]), height = atoi(argv[2]), x = atoi(argv[3]), y = atoi(argv[4]);
    const double fps = atof(argv[5]), seconds = atof(argv[6]);
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "cannot open display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    Window window = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, (unsigned)width,
                                        (unsigned)height, 0, 0, 0);
    /* The hints and the move after mapping both ask for the position given on the command line. */
    XSizeHints hints = {.flags = USPosition | PPosition, .x = x, .y = y};
    XSetWMNormalHints(display, window, &hints);
    XMapWindow(display, window);
    XMoveWindow(display, window, x, y);
    GC gc = XCreateGC(display, window, 0, NULL);
    /* Four bytes a pixel match the image's 32 bits per pixel. The image uses `pixels` as its data,
       so writing `pixels` changes what XPutImage sends, and a row stride of 0 lets Xlib derive it. */
    uint32_t* pixels = malloc((size_t)width * (size_t)height * 4);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0, (char*)pixels,
                                 (unsigned)width, (unsigned)height, 32, 0);
    const double start = now();
    /* Runs for a wall-clock duration. Each picture depends only on `frame` through `t`, so a slow
       machine shows the same pictures, just fewer of them. */
    for (int frame = 0; now() - start < seconds; ++frame) {
        const double t = frame / fps;
        for (int row = 0; row < height; ++row) {
            for (int col = 0; col < width; ++col) {
                /* One radian spans 40 columns or 30 rows, so the red wave repeats about every 251
                   columns. */
                const double u = col / 40.0, v = row / 30.0;
                /* 127.5 plus 127.5 times a sine stays within 0 to 255; a sine of 1 gives 255. */
                const int r = (int)(127.5 + 127.5 * sin(u + 1.7 * t));
                const int g = (int)(127.5 + 127.5 * sin(v - 1.3 * t + sin(u * 0.5)));
                const int b = (int)(127.5 + 127.5 * sin((u + v) * 0.7 + 2.1 * t));
                /* The mask gives 0 to 15, so grain runs from -8 to 7; at col 1, row 1, frame 0 it
                   is 20 & 15 - 8 = -4. */
                const int grain = ((col * 7 + row * 13 + frame * 5) & 15) - 8;
                /* Each channel wraps through & 255, so red 2 with grain -4 becomes 254; the pixel
                   is 0x00RRGGBB. */
                pixels[row * width + col] = (uint32_t)(((r + grain) & 255) << 16 | ((g + grain) & 255) << 8 |
                                                       ((b + grain) & 255));
            }
        }
        XPutImage(display, window, gc, image, 0, 0, 0, 0, (unsigned)width, (unsigned)height);
        /* Waiting for the server makes the frame be drawn before the pacing sleep. */
        XSync(display, False);
        /* The deadline counts from `start`, so lateness does not accumulate; a late frame skips
           the sleep and the next starts at once. */
        const double next = start + (frame + 1) / fps, wait = next - now();
        if (wait > 0) {
            /* Splits the wait into whole seconds and the remaining nanoseconds. */
            struct timespec pause = {(time_t)wait, (long)((wait - (time_t)wait) * 1e9)};
            nanosleep(&pause, NULL);
        }
    }
    XCloseDisplay(display);
    return 0;
}
