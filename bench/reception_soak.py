#!/usr/bin/env python3
"""Drives the real program's reception from hostile and honest peers on loopback and prints
each figure beside its ceiling.

    bench/reception_soak.py BUILD_DIR [resets|idle|trickle|soak ...]

BUILD_DIR is a build configured with -DCHATTERWICK_SYSTEM_DIR=BUILD_DIR/system (its
config.ini is written for the run and put back afterwards). The program runs offscreen in a
fresh directory on a free port. The hostile peer binds 127.0.0.2, the honest one 127.0.0.1.

  resets   10,000 connections from 127.0.0.2 closed with a reset and no data: the program
           must still take a message within 2 s, its resident memory within 5 MB of before.
  idle     300 connections from 127.0.0.2 held open and silent (reopened when dropped): a
           message from 127.0.0.1 must be in archive.ini within 2 s.
  trickle  70 connections from 127.0.0.2 sending a byte every second: the same.
  soak     30 SIGKILLs during a flood of senders that each write a unique text, end their
           stream and wait for the close: every text whose close was seen must be in
           archive.ini afterwards.
"""

import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

HONEST = "127.0.0.1"
HOSTILE = "127.0.0.2"
SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def free_port():
    # Below the system's range of ephemeral ports: while the program is down between two
    # kills, a sender's connect must not be given the program's own port as its local one
    # (it would connect to itself and hold the port, and the restart could not listen).
    low = int(open("/proc/sys/net/ipv4/ip_local_port_range").read().split()[0])
    for _ in range(1000):
        port = random.randrange(max(1024, low - 12000), low)
        s = socket.socket()
        try:
            s.bind(("0.0.0.0", port))
            return port
        except OSError:
            continue
        finally:
            s.close()
    raise RuntimeError("no free port below the ephemeral range")


class Program:
    """The real program in a fresh directory, its config.ini written for the run."""

    def __init__(self, build):
        build = os.path.abspath(build)
        self.binary = os.path.join(build, "chatterwick2")
        self.config = os.path.join(build, "system", "config.ini")
        self.dir = tempfile.mkdtemp(prefix="cw-soak-")
        self.port = free_port()
        self.saved = open(self.config, "rb").read() if os.path.exists(self.config) else None
        os.makedirs(os.path.dirname(self.config), exist_ok=True)
        with open(self.config, "wb") as f:
            f.write(b"[Chatterwick 2]\r\nDefPort=%d\r\nSounds=0\r\nDontActivateServer=0\r\n"
                    % self.port)
        for asset in ("Active.ico", "deActive.ico", "Sending.ico"):
            shutil.copy(os.path.join(SOURCE, "assets", asset), self.dir)
        self.process = None

    def start(self):
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        self.process = subprocess.Popen([self.binary], cwd=self.dir, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                socket.create_connection((HONEST, self.port), timeout=1).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the program did not listen")

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(15)
            except subprocess.TimeoutExpired:
                self.kill()

    def rss_kb(self):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def archive(self):
        try:
            return open(os.path.join(self.dir, "archive.ini"), "rb").read()
        except OSError:
            return b""

    def cleanup(self):
        self.stop()
        if self.saved is None:
            os.remove(self.config)
        else:
            open(self.config, "wb").write(self.saved)
        shutil.rmtree(self.dir, ignore_errors=True)


def connect(port, source, timeout=5):
    s = socket.socket()
    s.bind((source, 0))
    s.settimeout(timeout)
    s.connect((HONEST, port))
    return s


def send_message(port, text, source=HONEST):
    """Writes text, ends the stream and waits for the receiver's close; True when it came."""
    s = connect(port, source, timeout=30)
    try:
        s.sendall(text)
        s.shutdown(socket.SHUT_WR)
        return s.recv(1) == b""
    except OSError:
        return False
    finally:
        s.close()


def time_to_archive(program, text, ceiling):
    start = time.time()
    threading.Thread(target=send_message, args=(program.port, text), daemon=True).start()
    while time.time() - start < ceiling + 8:
        if text in program.archive():
            return time.time() - start
        time.sleep(0.01)
    return None


def reset(s):
    s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    s.close()


def bench_resets(program):
    program.start()
    time.sleep(1)
    for _ in range(200):  # the first connections warm the allocator up
        reset(connect(program.port, HOSTILE))
    time.sleep(1)
    before = program.rss_kb()
    for _ in range(10000):
        reset(connect(program.port, HOSTILE))
    time.sleep(2)
    running = program.process.poll() is None
    after = program.rss_kb() if running else 0
    took = time_to_archive(program, b"after 10000 resets", 2.0) if running else None
    print("resets: running %s; RSS %d kB -> %d kB, grew %d kB (ceiling 5120 kB); "
          "a message then in archive.ini after %s s (ceiling 2 s)"
          % (running, before, after, after - before,
             "%.3f" % took if took is not None else "never"))
    return running and after - before <= 5120 and took is not None and took <= 2.0


class Holders:
    """Hostile connections kept open; those the program drops are opened again."""

    def __init__(self, port, count, trickle):
        self.port, self.count, self.trickle = port, count, trickle
        self.stop = False
        self.dropped = 0
        self.clean = 0
        self.thread = threading.Thread(target=self.run, daemon=True)

    def open_one(self):
        s = connect(self.port, HOSTILE)
        s.setblocking(False)
        return s

    def run(self):
        held = [self.open_one() for _ in range(self.count)]
        self.ready = True
        last = time.time()
        while not self.stop:
            tick = self.trickle and time.time() - last >= 1.0
            if tick:
                last = time.time()
            for i, s in enumerate(held):
                try:
                    if s.recv(1) == b"":
                        self.clean += 1
                    else:
                        continue
                except BlockingIOError:
                    if tick:
                        try:
                            s.send(b"t")
                        except OSError:
                            pass
                    continue
                except OSError:
                    self.dropped += 1
                s.close()
                try:
                    held[i] = self.open_one()
                except OSError:
                    pass
            time.sleep(0.02)
        for s in held:
            s.close()


def bench_holders(program, count, trickle):
    program.start()
    holders = Holders(program.port, count, trickle)
    holders.ready = False
    holders.thread.start()
    while not holders.ready:
        time.sleep(0.05)
    time.sleep(3)  # every held connection has gone idle, tricklers have trickled
    took = time_to_archive(program, b"heard through %d held connections" % count, 2.0)
    holders.stop = True
    holders.thread.join()
    kind = "trickling" if trickle else "idle"
    print("%s: %d connections from 127.0.0.2 held; a message from 127.0.0.1 in archive.ini "
          "after %s s (ceiling 2 s); held connections dropped with a reset %d, closed cleanly %d"
          % (kind, count, "%.3f" % took if took is not None else "never", holders.dropped,
             holders.clean))
    return took is not None and took <= 2.0


def bench_soak(program, kills=30):
    confirmed = set()
    attempted = 0
    lock = threading.Lock()
    counter = [0]

    def sender(stop):
        nonlocal attempted
        while not stop.is_set():
            with lock:
                counter[0] += 1
                text = b"soak message %08d" % counter[0]
                attempted += 1
            try:
                if send_message(program.port, text):
                    with lock:
                        confirmed.add(text)
            except OSError:
                time.sleep(0.01)

    for _ in range(kills):
        program.start()
        stop = threading.Event()
        threads = [threading.Thread(target=sender, args=(stop,)) for _ in range(8)]
        for t in threads:
            t.start()
        time.sleep(random.uniform(0.5, 2.0))
        program.kill()
        stop.set()
        for t in threads:
            t.join()
    archive = program.archive()
    lost = [t for t in confirmed if t not in archive]
    print("soak: %d SIGKILLs, %d messages sent, %d closes seen, %d of those missing from "
          "archive.ini (ceiling 0)" % (kills, attempted, len(confirmed), len(lost)))
    return not lost


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = sys.argv[1]
    which = sys.argv[2:] or ["resets", "idle", "trickle", "soak"]
    ok = True
    for name in which:
        program = Program(build)
        try:
            if name == "resets":
                ok &= bench_resets(program)
            elif name == "idle":
                ok &= bench_holders(program, 300, trickle=False)
            elif name == "trickle":
                ok &= bench_holders(program, 70, trickle=True)
            elif name == "soak":
                ok &= bench_soak(program)
        finally:
            program.cleanup()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
