#!/usr/bin/env python3
"""The dashboard under a hostile network: 14 clients that trickle one byte every 3 s, 200
connections that send nothing and 3 that send headers without end, all at once, from one hostile
address (127.0.0.2, or one address each with --spread); meanwhile a legitimate client on
127.0.0.1 asks for /api/config every 0.25 s. Prints the legitimate requests' latency (median and
worst, and how many got no answer within 5 s), the server's peak RSS, and the time from SIGTERM
to the process's end with the hostile clients still connected.

dashboard_siege_bench.py --cli PATH [--seconds N] [--spread] [--tricklers N] [--idle N] [--floods N]

A figure, not a test: it asserts nothing and prints what it measured. Its store (none: the
config needs none) and home live in a temporary folder of its own."""

import argparse
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import tempfile
import threading
import time

TRICKLERS = 14
IDLE = 200
FLOODS = 3
TRICKLE_GAP_S = 3.0
FLOOD_CAP = 256 * 1024 * 1024  # bytes one flood sends at most
LEGIT_GAP_S = 0.25
LEGIT_TIMEOUT_S = 5.0


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def hostile_address(index, spread):
    if not spread:
        return "127.0.0.2"
    return "127.0.%d.%d" % (1 + index // 250, 2 + index % 250)


def connect(port, source):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind((source, 0))
    sock.settimeout(LEGIT_TIMEOUT_S)
    sock.connect(("127.0.0.1", port))
    return sock


def trickle(port, source, stop):
    request = b"GET /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + b"a" * 100000
    while not stop.is_set():
        try:
            sock = connect(port, source)
            for byte in request:
                sock.sendall(bytes([byte]))
                if stop.wait(TRICKLE_GAP_S):
                    break
        except OSError:
            if stop.wait(TRICKLE_GAP_S):
                break


def flood(port, source, stop):
    chunk = (b"X-Flood: " + b"b" * 1000 + b"\r\n") * 64
    while not stop.is_set():
        sent = 0
        try:
            sock = connect(port, source)
            sock.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")
            while not stop.is_set() and sent < FLOOD_CAP:
                sock.sendall(chunk)
                sent += len(chunk)
            if sent >= FLOOD_CAP:
                stop.wait()
        except OSError:
            stop.wait(0.1)


def legit(port, stop, latencies, failures):
    request = b"GET /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"
    while not stop.is_set():
        began = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=LEGIT_TIMEOUT_S) as sock:
                sock.sendall(request)
                answer = b""
                while b"\r\n\r\n" not in answer:
                    part = sock.recv(4096)
                    if not part:
                        break
                    answer += part
            if answer.startswith(b"HTTP/1.1 200"):
                latencies.append(time.monotonic() - began)
            else:
                failures.append(answer[:40])
        except OSError as error:
            failures.append(str(error))
        stop.wait(LEGIT_GAP_S)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cli", required=True)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--spread", action="store_true",
                        help="each hostile connection from an address of its own")
    parser.add_argument("--tricklers", type=int, default=TRICKLERS)
    parser.add_argument("--idle", type=int, default=IDLE)
    parser.add_argument("--floods", type=int, default=FLOODS)
    arguments = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="tv7r45-siege-")
    env = dict(os.environ, HOME=folder, XDG_DATA_HOME=os.path.join(folder, "data"),
               XDG_CONFIG_HOME=os.path.join(folder, "config"))
    server = subprocess.Popen([arguments.cli, "dashboard", "--history",
                               os.path.join(folder, "none.sqlite"), "--listen", "127.0.0.1:0"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    try:
        port = int(re.search(r":(\d+)/", server.stdout.readline()).group(1))
        stop = threading.Event()
        threads = []
        idle = []
        peak = [rss_kib(server.pid)]
        latencies, failures = [], []
        for i in range(arguments.idle):
            try:
                idle.append(connect(port, hostile_address(i, arguments.spread)))
            except OSError:
                pass
        for i in range(arguments.tricklers):
            threads.append(threading.Thread(target=trickle, daemon=True, args=(
                port, hostile_address(arguments.idle + i, arguments.spread), stop)))
        for i in range(arguments.floods):
            threads.append(threading.Thread(target=flood, daemon=True, args=(
                port, hostile_address(arguments.idle + arguments.tricklers + i, arguments.spread),
                stop)))
        threads.append(threading.Thread(target=legit, daemon=True,
                                        args=(port, stop, latencies, failures)))
        for thread in threads:
            thread.start()
        end = time.monotonic() + arguments.seconds
        while time.monotonic() < end:
            peak[0] = max(peak[0], rss_kib(server.pid))
            time.sleep(0.05)
        # The stop, with every hostile client still connected.
        began = time.monotonic()
        server.send_signal(signal.SIGTERM)
        try:
            server.wait(timeout=60)
            stop_s = "%.2f s" % (time.monotonic() - began)
        except subprocess.TimeoutExpired:
            stop_s = "> 60 s (killed)"
            server.kill()
            server.wait()
        stop.set()
        for sock in idle:
            sock.close()
        answered = sorted(latencies)
        print("attack: %d trickling + %d idle + %d header floods, from %s, %.0f s" % (
            arguments.tricklers, arguments.idle, arguments.floods, "one address each" if arguments.spread else "127.0.0.2",
            arguments.seconds))
        if answered:
            print("legitimate requests: %d answered, median %.1f ms, worst %.1f ms; %d not" % (
                len(answered), 1000 * statistics.median(answered), 1000 * answered[-1],
                len(failures)))
        else:
            print("legitimate requests: none answered; %d not" % len(failures))
        print("peak RSS: %.1f MB" % (peak[0] / 1024))
        print("stop with the clients connected: %s" % stop_s)
        return 0
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    raise SystemExit(main())
