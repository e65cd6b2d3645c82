#!/usr/bin/env python3
"""Records what real programs write to an 80x24 xterm-256color terminal, for the terminal
model's comparison test. Each scenario runs in a pseudo-terminal with HOME and XDG in a temp
dir, types its keys with pauses, and writes every byte the program printed to
apps/remote/tests/vt/recordings/<name>.bin.

Usage: tools/vtrecord/record.py [NAME ...]
"""
import fcntl
import os
import pty
import select
import struct
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(ROOT, "apps", "remote", "tests", "vt", "recordings")
COLUMNS, ROWS = 80, 24


def numbered_text(path):
    with open(path, "w") as f:
        for i in range(1, 201):
            f.write(f"line {i:3d}: the quick brown fox jumps over the lazy dog {'#' * (i % 17)}\n")


def colour_test():
    out = []
    for base in (30, 90):
        out.append("".join(f"\x1b[{base + i}m c{base + i} " for i in range(8)) + "\x1b[0m\r\n")
    for base in (40, 100):
        out.append("".join(f"\x1b[{base + i}m b{base + i} " for i in range(8)) + "\x1b[0m\r\n")
    for row in range(16):
        out.append("".join(f"\x1b[38;5;{row * 16 + i}m#\x1b[48;5;{255 - row * 16 - i}m@" for i in range(16)) +
                   "\x1b[0m\r\n")
    out.append("".join(f"\x1b[38;2;{i * 8};{255 - i * 8};128m=" for i in range(32)) + "\x1b[0m\r\n")
    out.append("\x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munder\x1b[0m \x1b[5mblink\x1b[0m "
               "\x1b[7mreverse\x1b[0m \x1b[9mstrike\x1b[0m \x1b[1;4;7mall\x1b[0m\r\n")
    return "".join(out)


def wide_text():
    return ("\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 \ud55c\uad6d\uc5b4 \u4e2d\u6587\r\n"
            "e\u0301 a\u0308 o\u0302\u0323 n\u0303 \u0915\u093f \u00e9\r\n"
            "\U0001F600 \U0001F680 wide|\u4e2d|narrow\r\n"
            + "\u4e2d" * 45 + "\r\n"
            + "x" * 79 + "\u4e2d\r\n")


def scenarios(work):
    text = os.path.join(work, "text.txt")
    numbered_text(text)
    colours = os.path.join(work, "colours.txt")
    with open(colours, "w") as f:
        f.write(colour_test())
    wide = os.path.join(work, "wide.txt")
    with open(wide, "w", encoding="utf-8") as f:
        f.write(wide_text())
    return {
        "less": (["less", text], [" ", " ", " ", "b", "b", "k", "k", "k", "j", "j", "G", "g", "k", "q"]),
        "vim": (["vim", "--clean", "-n", text],
                [":set number\r", "20j", "\x05\x05\x05", "\x19\x19", "dd", "ohello \x1b", "Onew line\x1b",
                 "\x06", "\x02", "/fox\r", "n", "u", ":q!\r"]),
        "man": (["man", "ls"], [" ", "b", "k", "j", "j", "G", "q"]),
        "top": (["top", "-d", "0.5"], ["", "", "q"]),
        "htop": (["htop", "-d", "5"], ["", "\x1b[B", "\x1b[B", "t", "", "\x1bOR", "\x1b", "q"]),
        "mc": (["mc", "--nosubshell", work], ["\x1b[B", "\x1b[B", "\t", "\x1b[B", "\x1bOS", "\x1b", "\x1b",
                                               "\x1b0"]),
        "colours": (["cat", colours], []),
        "wide": (["cat", wide], []),
    }


def record(argv, keys, work):
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update({"TERM": "xterm-256color", "HOME": work, "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8",
                           "XDG_CONFIG_HOME": work, "XDG_DATA_HOME": work, "XDG_CACHE_HOME": work,
                           "MANPAGER": "less", "PAGER": "less", "LESSHISTFILE": "-", "COLUMNS": str(COLUMNS),
                           "LINES": str(ROWS)})
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
    out = bytearray()

    def drain(seconds):
        deadline = time.time() + seconds
        while time.time() < deadline:
            ready, _, _ = select.select([fd], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(fd, 65536)
                except OSError:
                    return False
                if not chunk:
                    return False
                out.extend(chunk)
        return True

    drain(1.5)
    for key in keys:
        os.write(fd, key.encode())
        if not drain(0.6):
            break
    drain(1.0)
    try:
        os.kill(pid, 9)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    return bytes(out)


def main():
    wanted = sys.argv[1:]
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="vtrecord-") as work:
        for name, (argv, keys) in scenarios(work).items():
            if wanted and name not in wanted:
                continue
            data = record(argv, keys, work)
            with open(os.path.join(OUT, name + ".bin"), "wb") as f:
                f.write(data)
            print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
