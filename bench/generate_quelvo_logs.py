#!/usr/bin/env python3
"""Writes large Quelvo license-manager logs for the parser benchmarks.

Two layouts, the same as the sample logs in examples/logs:

  record  one event a line (quelvo-records-*.log): logons, their ends
          (logoff or timeout), ends of uses whose logon lies before the log
          (with their own held= duration, with since= or with neither),
          refused checkouts and server messages.
  event   one usage block a use (quelvo-events.log): "--- USAGE n ---",
          Feature/Product/User/Checkout/Duration/Licenses lines and
          "--- END status ---"; blocks are written when the use ends, so the
          checkout times are not in order.

The output depends only on the options: the same seed and size give the same
bytes. Both date forms appear (ISO and the US form with AM/PM in record logs;
ISO, ISO with T, day-month-year with two- and four-digit years in event logs),
uses cross midnight, and a few logons never end. The number of uses open at
once stays bounded whatever the size.

  generate_quelvo_logs.py --layout record --bytes 1G --seed 7 -o records.log
  generate_quelvo_logs.py --layout event --lines 100000 -o events.log
"""

import argparse
import calendar
import random
import re
import sys
import time

PRODUCTS = {
    "Modeler": [("solid_core", "5.2"), ("mesh_pro", "5.2"), ("surface_adv", "5.3"), ("cam_mill", "4.9")],
    "Viewer": [("view_basic", "2.0"), ("view_markup", "2.1")],
    "Simulator": [("sim_fea", "7.0"), ("sim_cfd", "7.0"), ("sim_thermal", "6.8"), ("sim_modal", "7.1")],
    "Plotter": [("plot_std", "1.4"), ("plot_hq", "1.5")],
}
FEATURES = [(product, name, version) for product, names in PRODUCTS.items() for name, version in names]
START = int(time.mktime((2011, 3, 27, 0, 0, 0, 0, 0, 0)) - time.timezone)  # 2011-03-27 00:00:00 UTC
DAY = 86400
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def size_value(text):
    """A count with an optional K, M or G suffix (powers of 1024), e.g. 100M or 1GiB."""
    found = re.fullmatch(r"\s*(\d+)\s*([KMG]?)(?:i?B)?\s*", text, re.IGNORECASE)
    if not found or int(found.group(1)) <= 0:
        raise argparse.ArgumentTypeError(f"not a positive size: {text!r}")
    return int(found.group(1)) * {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30}[found.group(2).upper()]


class Calendar:
    """Date texts of a second count since the epoch (UTC), the day parts cached."""

    def __init__(self):
        self._day = None

    def _split(self, seconds):
        day, rest = divmod(seconds, DAY)
        if day != self._day:
            y, m, d = time.gmtime(day * DAY)[:3]
            self._day = day
            self._parts = (y, m, d)
        return self._parts, rest // 3600, rest // 60 % 60, rest % 60

    def iso(self, seconds, sep=" "):
        (y, m, d), hh, mm, ss = self._split(seconds)
        return f"{y:04d}-{m:02d}-{d:02d}{sep}{hh:02d}:{mm:02d}:{ss:02d}"

    def us(self, seconds):
        (y, m, d), hh, mm, ss = self._split(seconds)
        meridian = "PM" if hh >= 12 else "AM"
        hh = hh % 12 or 12
        return f"{m:02d}/{d:02d}/{y:04d} {hh:02d}:{mm:02d}:{ss:02d} {meridian}"

    def dmy(self, seconds, four_digits):
        (y, m, d), hh, mm, ss = self._split(seconds)
        year = f"{y:04d}" if four_digits else f"{y % 100:02d}"
        return f"{d:02d}-{MONTHS[m - 1]}-{year} {hh:02d}:{mm:02d}:{ss:02d}"


def clock(seconds):
    return f"{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"


class People:
    """Users at their hosts; a user keeps one host most of the time."""

    def __init__(self, rng, users, hosts):
        self.rng = rng
        self.users = [f"user{n:04d}" for n in range(users)]
        self.homes = [f"ws-{rng.randrange(hosts):03d}" for _ in range(users)]
        self.hosts = hosts

    def pick(self):
        n = self.rng.randrange(len(self.users))
        host = self.homes[n] if self.rng.random() < 0.9 else f"ws-{self.rng.randrange(self.hosts):03d}"
        return self.users[n], host


def use_length(rng):
    """Seconds a license is held: mostly minutes to hours, now and then days."""
    roll = rng.random()
    if roll < 0.6:
        return rng.randint(30, 2 * 3600)
    if roll < 0.97:
        return rng.randint(2 * 3600, 10 * 3600)
    return rng.randint(10 * 3600, 3 * DAY)


class Output:
    """Counts what was written against the size limit."""

    def __init__(self, stream, lines, size):
        self.stream = stream
        self.lines_left = lines
        self.bytes_left = size
        self.chunk = []

    def full(self):
        return (self.lines_left is not None and self.lines_left <= 0) or (
            self.bytes_left is not None and self.bytes_left <= 0)

    def write(self, line):
        self.chunk.append(line)
        if self.lines_left is not None:
            self.lines_left -= 1
        if self.bytes_left is not None:
            self.bytes_left -= len(line) + 1
        if len(self.chunk) >= 4096:
            self.flush()

    def flush(self):
        if self.chunk:
            self.stream.write("\n".join(self.chunk) + "\n")
            self.chunk = []


def record_log(out, rng, concurrency, never_ending, start=START):
    cal = Calendar()
    people = People(rng, users=max(50, concurrency * 8), hosts=max(20, concurrency * 3))
    now = start + 7 * 3600
    stamp = lambda t: cal.us(t) if rng.random() < 0.2 else cal.iso(t)
    open_uses = []  # (end time, logon text without time and event, auth)
    endless_left = never_ending
    out.write(f"{cal.iso(now)} server started, 40 licenses of solid_core, 10 of mesh_pro, 25 of view_basic")
    serial = 0
    while not out.full():
        now += rng.randint(0, 6)
        # The ends that are due come first, in the order of their time.
        while open_uses and open_uses[0][0] <= now:
            end, body, _ = open_uses.pop(0)
            event = "timeout" if rng.random() < 0.05 else "logoff"
            out.write(f"{stamp(end)} {event} {body}")
        roll = rng.random()
        if roll < 0.08:
            # An end whose logon lies before this log: its own duration, its
            # own start, or nothing to place it by (dropped by the parser).
            product, feature, version = rng.choice(FEATURES)
            user, host = people.pick()
            serial += 1
            body = f"{product}/{feature} v{version} {user}@{host} auth={serial:06X}"
            held = use_length(rng)
            kind = rng.random()
            if kind < 0.5:
                body += f" held={clock(held)}"
            elif kind < 0.9:
                body += f" since={cal.iso(now - held)}"
            out.write(f"{stamp(now)} logoff {body}")
        elif roll < 0.1:
            product, feature, version = rng.choice(FEATURES)
            user, host = people.pick()
            out.write(f"{stamp(now)} denied {product}/{feature} v{version} {user}@{host} reason=no-license")
        elif roll < 0.1005:
            out.write(f"{cal.iso(now)} server message: license file reread, no change")
        elif len(open_uses) < concurrency:
            product, feature, version = rng.choice(FEATURES)
            user, host = people.pick()
            serial += 1
            auth = f"{rng.randrange(1 << 24):06X}"
            body = f"{product}/{feature} v{version} {user}@{host} auth={auth}"
            count = 1 if rng.random() < 0.9 else rng.randint(2, 4)
            out.write(f"{stamp(now)} logon  {body} count={count}")
            if endless_left > 0 and rng.random() < 0.001:
                endless_left -= 1  # a logon that is never ended
                continue
            entry = (now + use_length(rng), body, auth)
            # Keep the open uses ordered by their end (few, so a plain insert).
            lo, hi = 0, len(open_uses)
            while lo < hi:
                mid = (lo + hi) // 2
                if open_uses[mid][0] <= entry[0]:
                    lo = mid + 1
                else:
                    hi = mid
            open_uses.insert(lo, entry)


def event_log(out, rng, concurrency, never_ending, start=START):
    cal = Calendar()
    people = People(rng, users=max(50, concurrency * 8), hosts=max(20, concurrency * 3))
    now = start
    out.write(f"Quelvo usage report, server lic-srv-01, started {cal.iso(now)}")
    number = 0
    statuses = ["OK"] * 90 + ["BORROWED"] * 6 + ["DENIED"] * 4
    while not out.full():
        now += rng.randint(0, 40)
        number += 1
        product, feature, version = rng.choice(FEATURES)
        user, host = people.pick()
        held = use_length(rng)
        start = now - held
        status = rng.choice(statuses)
        out.write(f"--- USAGE {number:04d} ---")
        out.write(f"  Feature:  {feature}  Version: {version}")
        out.write(f"  Product:  {product}")
        out.write(f"  User:     {user}@{host}")
        form = rng.random()
        if form < 0.6:
            checkout = cal.iso(start)
        elif form < 0.7:
            checkout = cal.iso(start, "T")
        elif form < 0.9:
            checkout = cal.dmy(start, True)
        else:
            checkout = cal.dmy(start, False)
        out.write(f"  Checkout: {checkout}")
        if status != "DENIED":
            out.write(f"  Duration: {clock(held)}" if rng.random() < 0.7 else f"  Duration: {held * 1000}")
            if rng.random() < 0.7:
                out.write(f"  Licenses: {1 if rng.random() < 0.9 else rng.randint(2, 4)}")
        out.write(f"--- END {status} ---")
        if rng.random() < 0.001:
            out.write("")
    # A use still open when the log was cut: a block without its end.
    if never_ending > 0:
        product, feature, version = rng.choice(FEATURES)
        user, host = people.pick()
        out.write(f"--- USAGE {number + 1:04d} ---")
        out.write(f"  Feature:  {feature}  Version: {version}")
        out.write(f"  Product:  {product}")
        out.write(f"  User:     {user}@{host}")


def start_value(text):
    """A day as YYYY-MM-DD, as seconds since 1970 at its midnight UTC."""
    found = re.fullmatch(r"(\d{4})-(\d{2})-(\d{2})", text.strip())
    if not found:
        raise argparse.ArgumentTypeError(f"not a day YYYY-MM-DD: {text!r}")
    return calendar.timegm((int(found.group(1)), int(found.group(2)), int(found.group(3)), 0, 0, 0))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--layout", choices=["record", "event"], required=True,
                        help="record: one event a line; event: one usage block a use")
    size = parser.add_mutually_exclusive_group(required=True)
    size.add_argument("--lines", type=size_value, help="stop after this many lines (K, M, G suffixes)")
    size.add_argument("--bytes", type=size_value, help="stop once this many bytes are written (K, M, G suffixes)")
    parser.add_argument("--seed", type=int, default=1, help="seed of the pseudo-random choices (default 1)")
    parser.add_argument("--concurrency", type=int, default=200,
                        help="most uses open at once in record logs (default 200)")
    parser.add_argument("--never-ending", type=int, default=5,
                        help="logons that are never ended (default 5)")
    parser.add_argument("--start", type=start_value, default=START,
                        help="the day the log begins, YYYY-MM-DD in UTC (default 2011-03-27)")
    parser.add_argument("-o", "--output", required=True, help="the log file to write ('-' for standard output)")
    args = parser.parse_args(argv)
    if args.concurrency < 1:
        parser.error("--concurrency must be at least 1")

    rng = random.Random(args.seed)
    stream = sys.stdout if args.output == "-" else open(args.output, "w", encoding="ascii", newline="\n")
    try:
        out = Output(stream, args.lines, args.bytes)
        if args.layout == "record":
            record_log(out, rng, args.concurrency, args.never_ending, args.start)
        else:
            event_log(out, rng, args.concurrency, args.never_ending, args.start)
        out.flush()
    finally:
        if stream is not sys.stdout:
            stream.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
