"""A TCP relay that delays every byte by a fixed time each way and counts what the server sends.

Any RFB client may pass through it: the server's stream is parsed message by message (without
decoding pixels) so complete FramebufferUpdate messages and their bytes can be counted the same
way for every client. The client's stream is parsed only to follow SetPixelFormat."""
import collections
import socket
import struct
import threading
import time

SKIP = object()


class ParseError(Exception):
    pass


class Feeder:
    """Drives a parsing generator that yields a byte count and receives exactly that many bytes;
    yielding (SKIP, n) consumes n bytes without keeping them."""

    def __init__(self, generator):
        self.generator = generator
        self.buffer = bytearray()
        self.position = 0
        self.request = next(generator)

    def feed(self, data):
        self.buffer += data
        while True:
            available = len(self.buffer) - self.position
            if isinstance(self.request, tuple):
                count = min(self.request[1], available)
                self.position += count
                remaining = self.request[1] - count
                if remaining:
                    self.request = (SKIP, remaining)
                    break
                self.request = self.generator.send(None)
            elif available >= self.request:
                chunk = bytes(self.buffer[self.position:self.position + self.request])
                self.position += self.request
                self.request = self.generator.send(chunk)
            else:
                break
        if self.position > 1 << 16:
            del self.buffer[:self.position]
            self.position = 0


class PixelFormat:
    def __init__(self, raw):
        (self.bits, self.depth, _big, self.true_colour, red_max, green_max, blue_max) = struct.unpack(
            ">BBBBHHH", raw[:10])
        self.bytes = self.bits // 8
        self.maxes = (red_max, green_max, blue_max)

    @property
    def tight_bytes(self):
        if self.bits == 32 and self.depth == 24 and self.true_colour and self.maxes == (255, 255, 255):
            return 3
        return self.bytes


class Counts:
    def __init__(self):
        self.lock = threading.Lock()
        self.updates = 0
        # Updates with at least one rectangle of pixels, not only pseudo-rectangles or nothing.
        self.painted_updates = 0
        self.update_times = []  # time.monotonic() of each complete update
        self.rectangles = collections.Counter()
        self.client_messages = collections.Counter()  # by message type
        self.server_bytes = 0
        self.client_bytes = 0
        self.encodings = []  # the client's SetEncodings lists, in order
        self.error = None

    def snapshot(self):
        with self.lock:
            return {"update_times": list(self.update_times), "updates": self.updates, "painted_updates": self.painted_updates,
                    "server_bytes": self.server_bytes, "client_bytes": self.client_bytes,
                    "rectangles": dict(self.rectangles), "client_messages": dict(self.client_messages),
                    "encodings": list(self.encodings), "error": self.error}


def compact_length():
    first = (yield 1)[0]
    length = first & 0x7F
    if first & 0x80:
        second = (yield 1)[0]
        length |= (second & 0x7F) << 7
        if second & 0x80:
            length |= (yield 1)[0] << 14
    return length


def tight_rectangle(width, height, pixel):
    control = (yield 1)[0]
    kind = control >> 4
    if kind == 8:  # fill
        yield (SKIP, pixel.tight_bytes)
        return
    if kind == 9:  # jpeg
        yield (SKIP, (yield from compact_length()))
        return
    if kind > 9:
        raise ParseError(f"unknown Tight compression {kind}")
    row_bytes = width * pixel.tight_bytes
    if control & 0x40:
        tight_filter = (yield 1)[0]
        if tight_filter == 1:
            colours = (yield 1)[0] + 1
            yield (SKIP, colours * pixel.tight_bytes)
            row_bytes = (width + 7) // 8 if colours == 2 else width
        elif tight_filter not in (0, 2):
            raise ParseError(f"unknown Tight filter {tight_filter}")
    size = row_bytes * height
    if size < 12:
        yield (SKIP, size)
    else:
        yield (SKIP, (yield from compact_length()))


def hextile_rectangle(width, height, pixel):
    for tile_y in range(0, height, 16):
        for tile_x in range(0, width, 16):
            tile_width, tile_height = min(16, width - tile_x), min(16, height - tile_y)
            mask = (yield 1)[0]
            if mask & 1:
                yield (SKIP, tile_width * tile_height * pixel.bytes)
                continue
            skip = (pixel.bytes if mask & 2 else 0) + (pixel.bytes if mask & 4 else 0)
            if skip:
                yield (SKIP, skip)
            if mask & 8:
                subrectangles = (yield 1)[0]
                yield (SKIP, subrectangles * ((pixel.bytes if mask & 16 else 0) + 2))


def rectangle(encoding, width, height, state):
    pixel = state["format"]
    if encoding == 0:
        yield (SKIP, width * height * pixel.bytes)
    elif encoding == 1:
        yield (SKIP, 4)
    elif encoding == 2:
        count = struct.unpack(">I", (yield 4))[0]
        yield (SKIP, pixel.bytes + count * (pixel.bytes + 8))
    elif encoding == 5:
        yield from hextile_rectangle(width, height, pixel)
    elif encoding == 7:
        yield from tight_rectangle(width, height, pixel)
    elif encoding == 16:
        yield (SKIP, struct.unpack(">I", (yield 4))[0])
    elif encoding == -239:  # cursor
        yield (SKIP, width * height * pixel.bytes + (width + 7) // 8 * height)
    elif encoding == -240:  # X cursor
        if width * height:
            yield (SKIP, 6 + (width + 7) // 8 * height * 2)
    elif encoding == -314:  # cursor with alpha, carried as Raw
        inner = struct.unpack(">i", (yield 4))[0]
        if inner != 0:
            raise ParseError(f"cursor with alpha in encoding {inner}")
        yield (SKIP, width * height * 4)
    elif encoding == -308:  # extended desktop size
        screens = (yield 4)[0]
        yield (SKIP, screens * 16)
    elif encoding == -307:  # desktop name
        yield (SKIP, struct.unpack(">I", (yield 4))[0])
    elif encoding in (-223, -232, -258, -309, -312, -313):
        return
    else:
        raise ParseError(f"unknown encoding {encoding}")


def server_stream(state, counts):
    version = yield 12
    if version >= b"RFB 003.007":
        types = yield (yield 1)[0]
        if not types:
            raise ParseError("the server refused the connection")
        security = 2 if 1 not in types else 1
    else:
        security = struct.unpack(">I", (yield 4))[0]
    if security == 2:
        yield (SKIP, 16)
    if security == 2 or version >= b"RFB 003.008":
        yield (SKIP, 4)
    init = yield 24
    state["format"] = PixelFormat(init[4:20])
    yield (SKIP, struct.unpack(">I", init[20:24])[0])
    while True:
        kind = (yield 1)[0]
        if kind == 0:
            count = struct.unpack(">xH", (yield 3))[0]
            index = 0
            painted = False
            while index < count:
                x, y, width, height, encoding = struct.unpack(">HHHHi", (yield 12))
                if encoding == -224:  # last rectangle
                    break
                yield from rectangle(encoding, width, height, state)
                with counts.lock:
                    counts.rectangles[encoding] += 1
                painted = painted or encoding >= 0
                index += 1
            with counts.lock:
                counts.update_times.append(time.monotonic())
                counts.updates += 1
                counts.painted_updates += painted
        elif kind == 1:
            colours = struct.unpack(">xHH", (yield 5))[1]
            yield (SKIP, colours * 6)
        elif kind == 2 or kind == 150:
            pass
        elif kind == 3:
            yield (SKIP, abs(struct.unpack(">xxxi", (yield 7))[0]))
        elif kind == 248:
            yield (SKIP, struct.unpack(">xxxIB", (yield 8))[1])
        elif kind == 250:
            yield (SKIP, 3)
        else:
            raise ParseError(f"unknown server message {kind}")


def client_stream(state, counts):
    yield (SKIP, 12)
    yield (SKIP, 1)  # the security type chosen; None carries nothing more
    yield (SKIP, 1)  # ClientInit
    while True:
        kind = (yield 1)[0]
        with counts.lock:
            counts.client_messages[kind] += 1
        if kind == 0:
            state["format"] = PixelFormat((yield 19)[3:])
        elif kind == 2:
            count = struct.unpack(">xH", (yield 3))[0]
            encodings = list(struct.unpack(f">{count}i", (yield 4 * count))) if count else []
            with counts.lock:
                counts.encodings.append(encodings)
        elif kind == 3:
            yield (SKIP, 9)
        elif kind == 4:
            yield (SKIP, 7)
        elif kind == 5:
            yield (SKIP, 5)
        elif kind == 6:
            yield (SKIP, abs(struct.unpack(">xxxi", (yield 7))[0]))
        elif kind == 150:
            yield (SKIP, 9)
        elif kind == 248:
            yield (SKIP, struct.unpack(">xxxIB", (yield 8))[1])
        elif kind == 251:
            screens = struct.unpack(">xHHBx", (yield 7))[2]
            yield (SKIP, screens * 16)
        else:
            raise ParseError(f"unknown client message {kind}")


class DelayedPipe(threading.Thread):
    """Copies one direction, each chunk sent `delay` seconds after it arrived."""

    def __init__(self, source, target, delay, on_chunk):
        super().__init__(daemon=True)
        self.source, self.target, self.delay, self.on_chunk = source, target, delay, on_chunk
        self.queue = collections.deque()
        self.ready = threading.Condition()
        self.closed = False
        threading.Thread(target=self._send, daemon=True).start()

    def run(self):
        while True:
            try:
                chunk = self.source.recv(262144)
            except OSError:
                chunk = b""
            with self.ready:
                self.queue.append((time.monotonic() + self.delay, chunk))
                self.ready.notify()
            if not chunk:
                return
            self.on_chunk(chunk)

    def _send(self):
        while True:
            with self.ready:
                while not self.queue:
                    self.ready.wait()
                due, chunk = self.queue.popleft()
            pause = due - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            if not chunk:
                try:
                    self.target.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            try:
                self.target.sendall(chunk)
            except OSError:
                return


class Relay:
    """Listens on listen_address; each connection is relayed to server_address with `delay`
    seconds added each way. connection_counts() gives the counts of the latest connection."""

    def __init__(self, listen_address, server_address, delay):
        self.server_address, self.delay = server_address, delay
        self.listener = socket.create_server(listen_address)
        self.port = self.listener.getsockname()[1]
        self.latest = None
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            client, _ = self.listener.accept()
            server = socket.create_connection(self.server_address)
            for s in (client, server):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            counts, state = Counts(), {}
            self.latest = counts
            server_parser, client_parser = Feeder(server_stream(state, counts)), Feeder(client_stream(state, counts))

            def from_server(chunk, counts=counts, parser=server_parser):
                with counts.lock:
                    counts.server_bytes += len(chunk)
                if counts.error is None:
                    try:
                        parser.feed(chunk)
                    except (ParseError, StopIteration, struct.error) as error:
                        counts.error = f"server stream: {error}"

            def from_client(chunk, counts=counts, parser=client_parser):
                with counts.lock:
                    counts.client_bytes += len(chunk)
                if counts.error is None:
                    try:
                        parser.feed(chunk)
                    except (ParseError, StopIteration, struct.error) as error:
                        counts.error = f"client stream: {error}"

            DelayedPipe(server, client, self.delay, from_server).start()
            DelayedPipe(client, server, self.delay, from_client).start()

    def connection_counts(self):
        return self.latest.snapshot() if self.latest else None
