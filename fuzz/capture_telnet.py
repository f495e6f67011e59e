#!/usr/bin/env python3
"""Records real RFC 2217 server traffic into the seeds of fuzz_telnet.

Each seed is what a server on 127.0.0.1 sent to its client, with the
target's three header bytes in front (the client said its Start; the cut
points at the first reads' ends). The servers are Debian's ser2net (its
telnet(rfc2217) and plain telnet accepters) and sredird, each in front of
zarnsim's pseudo-terminal; the clients are zarnflash uploading a small image,
and a client here that asks the server for every COM Port Control answer it
gives and then talks to the device. A relay between client and server keeps
the server's bytes as they arrived.

    python3 fuzz/capture_telnet.py [BUILD]    (BUILD defaults to build/)

The files are committed; run this again only to change them.
"""
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_corpus import frame  # noqa: E402  the frames, as the seeds build them

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUT = os.path.join(HERE, "corpus", "telnet")
MAX_SEED = 4096

IAC, SB, SE, WILL, WONT, DO, DONT = 255, 250, 240, 251, 252, 253, 254
BINARY, SGA, COM_PORT = 0, 3, 44
# What TTelnetCodec::Start says.
START = bytes([IAC, WILL, COM_PORT, IAC, WILL, BINARY, IAC, DO, BINARY, IAC, DO, SGA])
# A banner with 0xFF, CR NUL and a bare CR in it (in zarnsim's escapes), so
# that the server has data to escape.
BANNER = r"ZARN boot loader 2.1 \xff\xfe\xff\r\x00\rok\r\n"


def request(code, payload=b""):
    return frame(0xCE, code, payload)


def com_port(command, value=b""):
    escaped = value.replace(b"\xff", b"\xff\xff")
    return bytes([IAC, SB, COM_PORT, command]) + escaped + bytes([IAC, SE])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc, seconds=5):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if proc.poll() is not None:
            raise SystemExit(f"server exited: {proc.stdout.read().decode(errors='replace')}")
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit(f"nothing listens on 127.0.0.1:{port}")


class Sim:
    def __init__(self, build):
        self.proc = subprocess.Popen([os.path.join(build, "sim", "zarnsim"), "--banner", BANNER],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.path = self.proc.stdout.readline().decode().strip()
        if not self.path.startswith("/dev/"):
            raise SystemExit("zarnsim printed no pseudo-terminal")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


class Ser2Net:
    """ser2net with one accepter; the probe connection of wait_listening is
    the first connection it sees, so the relay connects after it."""

    def __init__(self, device, accepter, folder):
        self.port = free_port()
        config = os.path.join(folder, "ser2net.yaml")
        with open(config, "w") as f:
            f.write(f"connection: &c\n  accepter: {accepter},tcp,127.0.0.1,{self.port}\n"
                    f"  connector: serialdev,{device},9600n81,local\n")
        self.proc = subprocess.Popen(["ser2net", "-n", "-u", "-c", config, "-P", os.path.join(folder, "pid")],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        wait_listening(self.port, self.proc)
        time.sleep(0.3)

    def connect(self):
        return socket.create_connection(("127.0.0.1", self.port))

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)


class Sredird:
    """sredird as inetd runs it: the connection on its standard input and output."""

    def __init__(self, device, folder):
        self.device = device
        self.lock = os.path.join(folder, "LCK..zarnsim")
        self.procs = []

    def connect(self):
        ours, theirs = socket.socketpair()
        self.procs.append(subprocess.Popen(["sredird", "5", self.device, self.lock],
                                           stdin=theirs, stdout=theirs, stderr=subprocess.DEVNULL))
        theirs.close()
        return ours

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(2)
                except subprocess.TimeoutExpired:
                    p.kill()  # at times it sleeps through SIGTERM
                    p.wait(5)


def relay(listener, server, reads, quiet=1.0):
    """Passes one client's connection to the server; the server's reads go
    to reads. Ends when either side closes or the line is quiet."""
    client, _ = listener.accept()
    upstream = server.connect()
    last = time.time()
    while time.time() - last < quiet:
        ready, _, _ = select.select([client, upstream], [], [], 0.1)
        for s in ready:
            data = s.recv(65536)
            if not data:
                last = 0
                break
            last = time.time()
            if s is upstream:
                reads.append(data)
                client.sendall(data)
            else:
                upstream.sendall(data)
    client.close()
    upstream.close()


def answer(received, sent, binary=True):
    """Answers option requests as TTelnetCodec does, so the server goes on;
    without binary, BINARY is refused both ways."""
    out = b""
    i = 0
    while i + 2 < len(received):
        if received[i] == IAC and received[i + 1] in (WILL, DO):
            verb, option = received[i + 1], received[i + 2]
            ours = (WILL if verb == DO else DO)
            allowed = option in ((BINARY, SGA, COM_PORT) if verb == DO else (BINARY, SGA))
            allowed = allowed and (binary or option != BINARY)
            reply = bytes([IAC, ours if allowed else (WONT if verb == DO else DONT), option])
            if reply not in sent:
                sent.add(reply)
                out += reply
            i += 3
        else:
            i += 1
    return out


def asking_client(port, binary=True, baud=115200):
    """Asks for every COM Port Control answer: the signature, each setting,
    the masks for notifications, a purge and flow control, then enters the
    loader and asks for the descriptor. Without binary the server sends
    the device's CR as CR NUL."""
    s = socket.create_connection(("127.0.0.1", port))
    s.settimeout(0.3)
    sent = set()
    s.sendall(START if binary else START[:3] + START[-3:])

    def pump(seconds=0.3):
        deadline = time.time() + seconds
        while time.time() < deadline:
            try:
                data = s.recv(65536)
            except socket.timeout:
                continue
            if not data:
                return
            s.sendall(answer(data, sent, binary))

    pump()
    s.sendall(com_port(0)  # the server's signature
              + com_port(1, baud.to_bytes(4, "big")) + com_port(1, bytes(4))  # set, then ask
              + com_port(2, b"\x08") + com_port(3, b"\x01") + com_port(4, b"\x01")
              + com_port(5, b"\x01") + com_port(5, b"\x09") + com_port(5, b"\x0c")
              + com_port(10, b"\xff") + com_port(11, b"\xff")  # line state, modem state masks
              + com_port(8) + com_port(9)  # flow control suspend, resume
              + com_port(12, b"\x03"))  # purge both ways
    pump(0.5)
    s.sendall(request(1))
    pump(0.5)
    s.sendall(request(2))
    pump(0.5)
    s.close()


def zarnflash_client(build, port, image):
    subprocess.run([os.path.join(build, "Src", "zarnflash"), "upload", "--port", f"rfc2217://127.0.0.1:{port}",
                    "--baud", "115200", image], cwd=os.path.dirname(image),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def capture(server, client):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    reads = []
    worker = threading.Thread(target=relay, args=(listener, server, reads))
    worker.start()
    client(listener.getsockname()[1])
    worker.join()
    listener.close()
    return reads


def seed(reads):
    stream = b"".join(reads)[:MAX_SEED]
    cuts = [sum(len(r) for r in reads[:k + 1]) for k in range(2)]
    cuts = [c if c <= min(255, len(stream)) else len(stream) // (k + 2) for k, c in enumerate(cuts)]
    return bytes([1, cuts[0] & 0xFF, cuts[1] & 0xFF]) + stream


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    folder = tempfile.mkdtemp(prefix="capture_telnet.")
    image = os.path.join(folder, "small.bin")
    with open(os.path.join(folder, "body.raw"), "wb") as f:
        f.write(bytes(range(256)) * 16)  # 64 blocks
    subprocess.run([os.path.join(build, "Src", "zarnflash"), "pack", "--type", "RTK3817-C42", "--version", "1.0",
                    os.path.join(folder, "body.raw"), image], check=True, stdout=subprocess.DEVNULL)
    shutil.rmtree(OUT, ignore_errors=True)
    os.makedirs(OUT)
    cases = [
        ("ser2net_rfc2217_upload", "telnet(rfc2217)", lambda p: zarnflash_client(build, p, image)),
        ("ser2net_rfc2217_com_port_answers", "telnet(rfc2217)", asking_client),
        ("ser2net_telnet_upload", "telnet", lambda p: zarnflash_client(build, p, image)),
        ("sredird_upload", None, lambda p: zarnflash_client(build, p, image)),
        ("sredird_com_port_answers", None, asking_client),
        ("sredird_no_binary", None, lambda p: asking_client(p, binary=False)),
    ]
    for name, accepter, client in cases:
        sim = Sim(build)
        server = Ser2Net(sim.path, accepter, folder) if accepter else Sredird(sim.path, folder)
        try:
            reads = capture(server, client)
        finally:
            try:
                server.stop()
            finally:
                sim.stop()
        data = seed(reads)
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data) - 3} bytes in {len(reads)} reads")
    shutil.rmtree(folder)


if __name__ == "__main__":
    main()
