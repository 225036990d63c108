"""A minimal RFB (VNC) client for the tests of the tool served over VNC: the handshake with
security type None, and whole frames in raw encoding at 32 bits per pixel."""
import re
import socket
import struct

RAW_ENCODING = 0
# The pixel format asked of the server: 32 bits, depth 24, little-endian, true colour,
# red, green and blue at byte 2, 1 and 0 (BGRX in memory).
PIXEL_FORMAT = struct.pack(">BBBBHHHBBB3x", 32, 24, 0, 1, 255, 255, 255, 16, 8, 0)


def receive_exactly(sock, size):
    data = bytearray()
    while len(data) < size:
        chunk = sock.recv(min(size - len(data), 1 << 20))
        if not chunk:
            raise ConnectionError("the VNC server closed the connection after %d bytes" % len(data))
        data += chunk
    return bytes(data)


class ServerInit:
    def __init__(self, width, height, bits_per_pixel, name):
        self.width, self.height, self.bits_per_pixel, self.name = width, height, bits_per_pixel, name


class Frame:
    """A frame as rows of RGB bytes, three per pixel."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def row(self, y, x=0, width=None):
        width = self.width - x if width is None else width
        start = (y * self.width + x) * 3
        return self.rgb[start:start + width * 3]


class Connection:
    """One RFB session to a server on loopback, past the handshake."""

    def __init__(self, port, timeout_s=10):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout_s)
        try:
            self.server_init = self._handshake()
        except BaseException:
            self.sock.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.sock.close()

    def _handshake(self):
        version = receive_exactly(self.sock, 12)
        match = re.fullmatch(rb"RFB (\d{3})\.(\d{3})\n", version)
        if not match:
            raise AssertionError("not an RFB ProtocolVersion: %r" % version)
        minor = min(int(match.group(2)), 8)
        self.sock.sendall(b"RFB 003.%03d\n" % minor)
        if minor < 7:
            # Version 3.3: the server names the one security type.
            (security,) = struct.unpack(">I", receive_exactly(self.sock, 4))
            if security != 1:
                raise AssertionError("security type %d instead of None" % security)
        else:
            (count,) = struct.unpack(">B", receive_exactly(self.sock, 1))
            types = receive_exactly(self.sock, count)
            if 1 not in types:
                raise AssertionError("security None not offered: %r" % types)
            self.sock.sendall(b"\x01")
            if minor >= 8:
                (result,) = struct.unpack(">I", receive_exactly(self.sock, 4))
                if result != 0:
                    raise AssertionError("security handshake failed: %d" % result)
        self.sock.sendall(b"\x01")  # ClientInit: share the desktop
        width, height, bits_per_pixel = struct.unpack(">HHB", receive_exactly(self.sock, 5))
        receive_exactly(self.sock, 15)  # the rest of the pixel format
        (name_length,) = struct.unpack(">I", receive_exactly(self.sock, 4))
        return ServerInit(width, height, bits_per_pixel, receive_exactly(self.sock, name_length))

    def frame(self):
        """Asks for the whole screen in raw encoding and returns it as a Frame."""
        width, height = self.server_init.width, self.server_init.height
        self.sock.sendall(b"\x00\x00\x00\x00" + PIXEL_FORMAT)  # SetPixelFormat
        self.sock.sendall(struct.pack(">BxHi", 2, 1, RAW_ENCODING))  # SetEncodings
        self.sock.sendall(struct.pack(">BBHHHH", 3, 0, 0, 0, width, height))  # full update
        pixels = bytearray(width * height * 3)
        covered = 0
        while covered < width * height:
            covered += self._read_update(pixels, width)
        return Frame(width, height, bytes(pixels))

    def _read_update(self, pixels, screen_width):
        """Reads one FramebufferUpdate into pixels; returns the number of pixels it painted."""
        while True:
            (message,) = struct.unpack(">B", receive_exactly(self.sock, 1))
            if message == 0:
                break
            if message == 2:  # Bell
                continue
            if message == 3:  # ServerCutText
                receive_exactly(self.sock, 3)
                (length,) = struct.unpack(">I", receive_exactly(self.sock, 4))
                receive_exactly(self.sock, length)
                continue
            raise AssertionError("unexpected RFB server message %d" % message)
        (rectangles,) = struct.unpack(">xH", receive_exactly(self.sock, 3))
        painted = 0
        for _ in range(rectangles):
            x, y, w, h, encoding = struct.unpack(">HHHHi", receive_exactly(self.sock, 12))
            if encoding != RAW_ENCODING:
                raise AssertionError("encoding %d instead of raw" % encoding)
            data = receive_exactly(self.sock, w * h * 4)
            for row in range(h):
                bgrx = data[row * w * 4:(row + 1) * w * 4]
                rgb = bytearray(w * 3)
                rgb[0::3], rgb[1::3], rgb[2::3] = bgrx[2::4], bgrx[1::4], bgrx[0::4]
                start = ((y + row) * screen_width + x) * 3
                pixels[start:start + w * 3] = rgb
            painted += w * h
        return painted
