#!/usr/bin/env python3
# Runs every benchmark once and prints one table: each figure next to the floor or rival it is
# measured against, the ratio and the absolute numbers. Also measures msghub itself from outside: its
# start-up and resident memory with 20000 contacts and 50 groups, and its front-end requests per second
# from a loopback client, next to the round trip of a minimal UDP echo server (the socket's own floor).
# Usage: bench/bench_table.py BUILD_DIR (BENCH_ONLY=msghub for one section, BENCH_ROUNDS=n rounds)
import json
import multiprocessing
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
BIN = os.path.join(BUILD, "bin")
rows = []  # (figure, measured, baseline, ratio)


def run_bench(name):
    path = os.path.join(BIN, name)
    if not os.access(path, os.X_OK):
        return []
    out = subprocess.run([path, "--benchmark_format=json"], capture_output=True, text=True, timeout=1800)
    try:
        return json.loads(out.stdout)["benchmarks"]
    except (ValueError, KeyError):
        return []


def book_rows():
    for b in run_bench("book_bench"):
        if "book_us" in b and "sqlite_us" in b:
            name = "/".join(p for p in b["name"].split("/") if not p.startswith("iterations:"))[3:]
            rows.append((f"address book {name}", f"{b['book_us']:.0f} us",
                         f"SQLite :memory: {b['sqlite_us']:.0f} us", b["book_us"] / b["sqlite_us"]))
    for b in run_bench("book_memory_bench"):
        if "loader_process_peak_rss_kB" in b:
            rows.append(("address book loader peak memory, 20000 contacts", f"{b['loader_process_peak_rss_kB']:.0f} kB",
                         "-", None))


def codec_rows():
    bench = run_bench("sms_pdu_bench")
    floor = {b["name"].split("/")[1]: b for b in bench if b["name"].startswith("BM_copy_floor/")}
    for b in bench:
        kind, _, case = b["name"].partition("/")
        if kind in ("BM_decode_codec", "BM_encode_codec") and case in floor:
            f = floor[case]
            rows.append((f"SMS codec {kind[3:9]} {b.get('label', case)}", f"{b['real_time']:.0f} ns",
                         f"byte copy {f['real_time']:.0f} ns", b["real_time"] / f["real_time"]))


def mlink_rows():
    for b in run_bench("mlink_send_rate_bench"):
        if "s_per_msg" in b:
            rows.append(("mlink seconds per message", f"{b['s_per_msg']:.3f} s",
                         f"pauses {b['floor_s_per_msg']:.3f} s", b["s_per_msg"] / b["floor_s_per_msg"]))
    # Start to first message on each modem profile, next to the same on the "+WIND:" modem.
    first = {b.get("label"): b["device_s"] for b in run_bench("mlink_first_message_bench") if "device_s" in b}
    wind = first.get("wind")
    for profile, seconds in first.items():
        rows.append((f"mlink start to first message, modemsim --profile {profile}", f"{seconds:.1f} s",
                     f"wind {wind:.1f} s" if wind else "-", seconds / wind if wind else None))


def smsweb_rows():
    # Names: BM_web_status/real_time/threads:16 -> ("BM_web_status", 16); one thread when none is named.
    bench = {}
    for b in run_bench("smsweb_bench"):
        parts = b["name"].split("/")
        threads = next((int(p[8:]) for p in parts if p.startswith("threads:")), 1)
        bench[(parts[0], threads)] = b
    rate = lambda name, threads=1: bench.get((name, threads), {}).get("items_per_second")
    floor1, floor16 = rate("BM_web_floor"), rate("BM_web_floor", 16)
    if floor1:
        rows.append(("smsweb HTTP floor (a constant answer), 1 connection", f"{floor1:.0f}/s", "-", None))
    if floor1 and floor16:
        rows.append(("smsweb HTTP floor, 16 connections", f"{floor16:.0f}/s", f"1 connection {floor1:.0f}/s",
                     floor1 / floor16))
    status1, status16 = rate("BM_web_status"), rate("BM_web_status", 16)
    if status1 and floor1:
        rows.append(("smsweb GET /api/status, 1 connection", f"{status1:.0f}/s", f"HTTP floor {floor1:.0f}/s",
                     floor1 / status1))
    if status1 and status16:
        rows.append(("smsweb GET /api/status, 16 connections", f"{status16:.0f}/s", f"1 connection {status1:.0f}/s",
                     status1 / status16))
    web1, web16, client = rate("BM_web_contacts_page"), rate("BM_web_contacts_page", 16), rate("BM_client_contacts_page")
    if web1 and client:
        rows.append(("smsweb contacts page 1000 of 20000, 1 connection", f"{web1:.0f}/s",
                     f"client library {client:.0f}/s", client / web1))
    if web1 and web16:
        rows.append(("smsweb contacts page 1000 of 20000, 16 connections", f"{web16:.0f}/s",
                     f"1 connection {web1:.0f}/s", web1 / web16))
    smsctl = rate("BM_smsctl_contacts_page")
    if smsctl and client:
        rows.append(("smsctl contacts page, one process each, requests/s", f"{smsctl:.0f}/s",
                     f"client library {client:.0f}/s", client / smsctl))
    rss = bench.get(("BM_smsweb_program_rss_after_16_connections", 1), {}).get("smsweb_rss_kB")
    if rss:
        rows.append(("smsweb resident memory after the 16-connection run", f"{rss:.0f} kB", "-", None))


def echo_server(port_queue):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port_queue.put(s.getsockname()[1])
    while True:
        data, peer = s.recvfrom(65535)
        if data == b"quit":
            return
        s.sendto(data, peer)


def round_trips(sock, address, bodies, seconds, replies=1):
    # Requests per second: each request is a length datagram, a body and one reply, as msghub wants
    # (the echo floor answers both datagrams: two replies). A request that gets no answer within the
    # socket's time-out counts as not done.
    done, end = 0, time.monotonic() + seconds
    while time.monotonic() < end:
        for body in bodies:
            sock.sendto(str(len(body)).encode(), address)
            sock.sendto(body, address)
            try:
                for _ in range(replies):
                    sock.recv(65535)
                done += 1
            except OSError:
                pass
    return done / seconds


class echo_floor:
    """A minimal UDP echo server in a process of its own, for the floor of each query set."""

    def __enter__(self):
        q = multiprocessing.Queue()
        self.process = multiprocessing.Process(target=echo_server, args=(q,))
        self.process.start()
        self.address = ("127.0.0.1", q.get())
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.settimeout(5)
        return self

    def rate(self, bodies, seconds):
        return round_trips(self.sock, self.address, bodies, seconds, replies=2)

    def __exit__(self, *exc):
        self.sock.sendto(b"quit", self.address)
        self.process.join()


# The machine is shared: each set is measured in rounds, the floor and msghub one after the other,
# and the medians are compared.
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "7"))
ROUND_SECONDS = 1.0


def median_rates(floor, client, address, bodies):
    floors, rates = [], []
    for _ in range(ROUNDS):
        floors.append(floor.rate(bodies, ROUND_SECONDS))
        rates.append(round_trips(client, address, bodies, ROUND_SECONDS))
    return statistics.median(floors), statistics.median(rates)


# The bench book holds contact00000 to contact19999, so the last pages and the prefixes contact19...
# lie at the far end of the index.
QUERY_SETS = [
    ('msghub "get-sms total-entries phone_book^|^"', [b"get-sms total-entries phone_book^|^"]),
    ('msghub page queries ("get-sms phone_book <prefix>^|^1^|^")',
     [f"get-sms phone_book contact{n:03d}^|^1^|^".encode() for n in range(0, 200, 7)]),
    ('msghub last pages of 20000 ("get-sms phone_book 19991^|^" ...)',
     [f"get-sms phone_book {p}^|^".encode() for p in (19991, 19981, 19951, 19901, 19501, 19001, 18001)]),
    ('msghub deep prefixes ("get-sms phone_book contact19^|^991^|^" ...)',
     [f"get-sms phone_book {text}^|^{start}^|^".encode()
      for text, start in (("contact19", 1), ("contact19", 991), ("contact199", 1), ("contact199", 91),
                          ("contact1999", 1), ("contact19990", 1), ("contact19999", 1))]),
]


def write_book(root):
    for sub in ("var/config", "var/run", "var/tmp", "var/Jobs", "var/AddressBook", "tmp", "dev", "bin", "sbin", "logs"):
        os.makedirs(os.path.join(root, sub), exist_ok=True)
    with open(os.path.join(root, "var/AddressBook/groups"), "w") as f:
        f.write("".join(f"group{g:02d}\n" for g in range(50)))
    with open(os.path.join(root, "var/AddressBook/Address_Book"), "w") as f:
        for i in range(20000):
            f.write(f"contact{i:05d}^|^+1{5550000000 + i}^|^^|^{i % 50 + 1},^|^\n")
    with open(os.path.join(root, "var/config/general_conf"), "w") as f:
        f.write("log_level=1\n")


def msghub_rows():
    msghub = os.path.join(BIN, "msghub")
    if not os.access(msghub, os.X_OK):
        return
    root = tempfile.mkdtemp(prefix="smsgw-bench-")
    write_book(root)
    offset = 100 + (os.getpid() % 2000) * 10
    env = dict(os.environ, SMSGW_ROOT=root, SMSGW_PORT_OFFSET=str(offset),
               SMSGW_IPC_KEY_OFFSET=str(0x200000 + os.getpid() * 16))
    client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    client.settimeout(0.2)
    address = ("127.0.0.1", 20205 + offset)
    total = b"get-sms total-entries phone_book^|^"
    started = time.monotonic()
    hub = subprocess.Popen([msghub], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        up = None
        while up is None and time.monotonic() - started < 60:
            try:
                client.sendto(str(len(total)).encode(), address)
                client.sendto(total, address)
                if client.recv(65535) == b"20000":
                    up = time.monotonic() - started
            except OSError:
                pass
        rss = 0
        with open(f"/proc/{hub.pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    rss = int(line.split()[1])
        # Replies to the probes of the start-up wait, answered late, are not counted below.
        try:
            while client.recv(65535):
                pass
        except OSError:
            pass
        rows.append(("msghub start-up, 20000 contacts 50 groups", f"{up:.3f} s" if up else "no answer", "-", None))
        rows.append(("msghub resident memory", f"{rss} kB", "-", None))
        with echo_floor() as floor:
            for figure, bodies in QUERY_SETS:
                floor_rate, rate = median_rates(floor, client, address, bodies)
                rows.append((figure, f"{rate:.0f}/s", f"UDP echo {floor_rate:.0f}/s", floor_rate / rate))
    finally:
        hub.terminate()
        hub.wait(10)
        subprocess.run(["ipcrm", "-M", str(0x200000 + os.getpid() * 16 + 99)], capture_output=True)
        subprocess.run(["ipcrm", "-M", str(0x200000 + os.getpid() * 16 + 12)], capture_output=True)
        shutil.rmtree(root, ignore_errors=True)


def demo_rows():
    """`make demo` from a fresh clone of this repository's HEAD: seconds until it says the modem is ready
    (configuring and building its programs included; no compiler cache), then Ctrl-C."""
    import signal
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    work = tempfile.mkdtemp(prefix="demo-bench-")
    clone = os.path.join(work, "clone")
    env = {k: v for k, v in os.environ.items() if not k.startswith(("CMAKE_", "CCACHE_", "SMSGW_"))}
    offset = str(3000 + os.getpid() % 20000)
    env.update(DEMO_ROOT=os.path.join(work, "run"), SMSGW_PORT_OFFSET=offset, SMSGW_IPC_KEY_OFFSET=offset)
    ready = None
    try:
        subprocess.run(["git", "clone", "--quiet", top, clone], check=True, timeout=300)
        start = time.monotonic()
        out_path = os.path.join(work, "demo.out")
        with open(out_path, "w") as out:
            demo = subprocess.Popen(["make", "demo"], cwd=clone, env=env, stdout=out, stderr=subprocess.STDOUT,
                                    stdin=subprocess.DEVNULL, start_new_session=True)
        try:
            while demo.poll() is None and time.monotonic() - start < 900:
                with open(out_path) as f:
                    if "The modem is ready" in f.read():
                        ready = time.monotonic() - start
                        break
                time.sleep(0.5)
        finally:
            # Ctrl-C, as at the terminal: the demo stops what it started.
            try:
                os.killpg(demo.pid, signal.SIGINT)
                demo.wait(90)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                os.killpg(demo.pid, signal.SIGTERM)
                demo.wait(30)
    except (subprocess.SubprocessError, OSError):
        pass
    finally:
        shutil.rmtree(work, ignore_errors=True)
    rows.append(("make demo from a fresh clone until the modem is ready", f"{ready:.0f} s" if ready else "not ready",
                 "target 90 s", ready / 90 if ready else None))


def main():
    # BENCH_ONLY=msghub (or book, codec, mlink, smsweb, demo) runs one section alone.
    only = os.environ.get("BENCH_ONLY")
    for name, section in (("book", book_rows), ("codec", codec_rows), ("mlink", mlink_rows), ("msghub", msghub_rows),
                          ("smsweb", smsweb_rows), ("demo", demo_rows)):
        if only in (None, "", name):
            section()
    print(f"Benchmarks on {os.cpu_count()} cores; ratio = measured / baseline (for requests/s: floor / measured),"
          " lower is better, 1.0 is the baseline")
    print(f"msghub requests/s: medians of {ROUNDS} rounds of {ROUND_SECONDS:.0f} s, floor and msghub alternating")
    widths = [66, 14, 26, 7]
    print(f"{'figure':<{widths[0]}} {'measured':>{widths[1]}} {'baseline':>{widths[2]}} {'ratio':>{widths[3]}}")
    for figure, measured, baseline, ratio in rows:
        r = f"{ratio:.3g}" if ratio is not None else "-"
        print(f"{figure:<{widths[0]}} {measured:>{widths[1]}} {baseline:>{widths[2]}} {r:>{widths[3]}}")


if __name__ == "__main__":
    main()
