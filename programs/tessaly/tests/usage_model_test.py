#!/usr/bin/env python3
"""Property test: tessaly's usage rows against an independent model.

Each scenario is generated from a seed: Quelvo record-log (or event-log) lines
around midnights and daylight-saving changes, split at random into source
files and the files into runs, with a random resolution and timeout. The lines
are wrapped into raw data logs with `datalog wrap`, tessaly is run on them run
after run (one run may be killed with SIGKILL and then started again), and the
rows of the .data files it wrote are compared, as a multiset, with the rows
this script computes on its own from the same lines.

    usage_model_test.py --bin build/bin                  # the default scenarios
    usage_model_test.py --bin build/bin --scenarios 500  # more of them
    usage_model_test.py --bin build/bin --seed 1234      # replay one scenario
    usage_model_test.py --bin build/bin --seed 1234 --shrink   # and cut it down
    usage_model_test.py --bin build/bin --zones UTC      # the same lines read in UTC
    usage_model_test.py --bin build/bin --lines uses.txt --zone Europe/Berlin --timeout PT2H
                                                         # lines of a file, one source, one run

A failing scenario is printed with its seed, options and lines (by run and
source file) and the rows only the model has ("missing") and those only tessaly
wrote ("extra"); pieces of one use that follow one another are shown joined.
The kill comes after a random delay, so a replayed scenario may stop tessaly
at another point than the first time.

Standard library only. Exit code 0 when every scenario agrees, 1 otherwise,
2 when the model fails its own hand-worked checks.
"""

import argparse
import collections
import datetime as dt
import functools
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import zoneinfo

UTC = dt.timezone.utc
EPOCH = dt.datetime(1899, 12, 31, tzinfo=UTC)  # time 0 of every data-log time
MINUTE = 60_000
HOUR = 3_600_000
DAY = 86_400_000

ZONES = ["Europe/Berlin", "America/New_York", "Australia/Sydney", "UTC"]
RESOLUTIONS = {"PT0S": 0, "PT15M": 15 * MINUTE, "PT1H": HOUR, "P1D": DAY}
TIMEOUTS = {"": 0, "PT2H": 2 * HOUR, "PT8H": 8 * HOUR}
# The longest use written (tessaly.target.longest-use, default P366D).
LONGEST_USE = 366 * 24 * HOUR
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]

# The columns a row is compared on.
RECORD_COLUMNS = ("user", "host", "product", "feature", "feature_version", "time", "duration")
EVENT_COLUMNS = RECORD_COLUMNS + ("used_licenses", "status")


# ---------------------------------------------------------------------------
# Local times
# ---------------------------------------------------------------------------

def local_ms(naive, zone):
    """Milliseconds since 1899-12-31Z of a wall-clock time in the zone.

    fold=0: a time that occurs twice (clocks set back) is read with the offset
    in force before the change, a time that never occurs (clocks set forward)
    also with the offset before the change."""
    aware = naive.replace(tzinfo=zoneinfo.ZoneInfo(zone), fold=0)
    delta = aware - EPOCH
    return (delta.days * 86400 + delta.seconds) * 1000 + delta.microseconds // 1000


def iso_text(naive):
    return naive.strftime("%Y-%m-%d %H:%M:%S")


def us_text(naive):
    hour12 = naive.hour % 12 or 12
    meridian = "AM" if naive.hour < 12 else "PM"
    return "%02d/%02d/%04d %02d:%02d:%02d %s" % (naive.month, naive.day, naive.year, hour12, naive.minute,
                                               naive.second, meridian)


def parse_line_time(text):
    """The wall-clock time of a record line's time field (ISO or US form)."""
    m = re.fullmatch(r"(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)", text)
    if m:
        return dt.datetime(*map(int, m.groups()))
    m = re.fullmatch(r"(\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d):(\d\d) ([AP]M)", text)
    if m:
        month, day, year, hour, minute, second = map(int, m.groups()[:6])
        if m.group(7) == "PM" and 1 <= hour <= 11:
            hour += 12
        elif m.group(7) == "AM" and hour == 12:
            hour = 0
        return dt.datetime(year, month, day, hour, minute, second)
    raise ValueError("no time form: " + text)


def clock_ms(text):
    hours, minutes, seconds = map(int, text.split(":"))
    return ((hours * 60 + minutes) * 60 + seconds) * 1000


def show_ms(ms, zone):
    """A data-log time as UTC and local text, for the reports."""
    instant = EPOCH + dt.timedelta(milliseconds=ms)
    local = instant.astimezone(zoneinfo.ZoneInfo(zone))
    return "%s (%s local)" % (instant.strftime("%Y-%m-%dT%H:%M:%SZ"), local.strftime("%Y-%m-%d %H:%M:%S%z"))


@functools.lru_cache(maxsize=None)
def transitions(zone, year):
    """Local wall-clock times at which the zone's offset changes in the year."""
    tz = zoneinfo.ZoneInfo(zone)
    found = []
    t = dt.datetime(year, 1, 1, tzinfo=UTC)
    end = dt.datetime(year + 1, 1, 1, tzinfo=UTC)
    before = t.astimezone(tz).utcoffset()
    while t < end:
        step = t + dt.timedelta(hours=1)
        after = step.astimezone(tz).utcoffset()
        if after != before:
            # The local time the change happens at, read in the offset before it.
            found.append((step + before).replace(tzinfo=None))
            before = after
        t = step
    return found


# ---------------------------------------------------------------------------
# Cutting at the resolution
# ---------------------------------------------------------------------------

def cut(start, duration, resolution):
    """The pieces (time, duration) of a use cut at every multiple of the resolution."""
    if duration == 0 or resolution == 0:
        return [(start, duration)]
    pieces = []
    t, end = start, start + duration
    while t < end:
        edge = min((t // resolution + 1) * resolution, end)
        pieces.append((t, edge - t))
        t = edge
    return pieces


# ---------------------------------------------------------------------------
# The model of record logs
# ---------------------------------------------------------------------------

TIME_RE = r"((?:\d{4}-\d\d-\d\d|\d\d/\d\d/\d{4}) \d\d:\d\d:\d\d(?: [AP]M)?)"
LOGON_RE = re.compile(TIME_RE + r" (logon) +([^/\s]+)/(\S+) v(\S+) ([^@\s]+)@(\S+) auth=(\w+) count=(\d+)\s*")
END_RE = re.compile(TIME_RE + r" (logoff|timeout) +([^/\s]+)/(\S+) v(\S+) ([^@\s]+)@(\S+) auth=(\w+)"
                    r"(?: held=(\d+:\d\d:\d\d))?(?: since=(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d))?\s*")


def record_rows(lines, zone, resolution, timeout, memory_until_after_match=False):
    """The rows tessaly is to write for these record-log lines, in this order.

    Returns a Counter of row tuples (RECORD_COLUMNS). `memory_until_after_match`
    picks the other reading of when a use closed by the timeout is forgotten
    (see `forget`): only for the hint printed with a failure."""
    rows = collections.Counter()
    open_uses = []   # [key, license_start, arrival]
    remembered = []  # [key, license_start, closed_at]
    arrival = 0

    def write(key, start, duration):
        host, user, auth, product, feature, version = key
        for piece_time, piece_duration in cut(start, duration, resolution):
            rows[(user, host, product, feature, version, piece_time, piece_duration)] += 1

    def forget(t):
        # A remembered use is kept for as long as a use may last (an end that
        # states its start matches it until then); a plain end matches it only
        # until a line's time reaches its start + 2T.
        remembered[:] = [m for m in remembered if t < m[1] + max(LONGEST_USE, 2 * timeout)]

    for line in lines:
        logon = LOGON_RE.fullmatch(line)
        end = None if logon else END_RE.fullmatch(line)
        if not logon and not end:
            continue
        m = logon or end
        t = local_ms(parse_line_time(m.group(1)), zone)
        product, feature, version, user, host, auth = m.group(3, 4, 5, 6, 7, 8)
        key = (host, user, auth, product, feature, version)
        if timeout and not memory_until_after_match:
            forget(t)
        if logon:
            arrival += 1
            open_uses.append([key, t, arrival])
        else:
            held, since = end.group(9), end.group(10)
            own_start = None
            if held is not None:
                own_start = t - clock_ms(held)
            elif since is not None:
                own_start = local_ms(parse_line_time(since), zone)
            found = [u for u in open_uses if u[0] == key and u[1] <= t]
            if found:
                use = max(found, key=lambda u: (u[1], u[2]))
                open_uses.remove(use)
                write(key, use[1], t - use[1])
            else:
                taken = False
                if timeout:
                    earlier = [r for r in remembered if r[0] == key and r[1] <= t
                               and (own_start is not None or t < r[1] + 2 * timeout)]
                    if earlier:
                        memory = max(earlier, key=lambda r: r[1])
                        if own_start is None or own_start <= memory[2]:
                            remembered.remove(memory)
                            taken = True
                            if t > memory[2]:
                                write(key, memory[2], t - memory[2])
                if not taken and own_start is not None and own_start <= t:
                    write(key, own_start, t - own_start)
        if timeout:
            if memory_until_after_match:
                forget(t)
            for use in [u for u in open_uses if u[1] + timeout <= t]:
                open_uses.remove(use)
                write(use[0], use[1], timeout)
                remembered.append([use[0], use[1], use[1] + timeout])
    return rows


# ---------------------------------------------------------------------------
# The model of event logs
# ---------------------------------------------------------------------------

EVENT_LINES = [
    ("usage", re.compile(r"-{3} USAGE (\d+) -{3}")),
    ("feature", re.compile(r"\s*Feature:\s+(\S+)\s+Version:\s+(\S+)\s*")),
    ("product", re.compile(r"\s*Product:\s+(.+?)\s*")),
    ("user", re.compile(r"\s*User:\s+([^@\s]+)@(\S+)\s*")),
    ("time", re.compile(r"\s*Checkout:\s+(.+?)\s*")),
    ("duration", re.compile(r"\s*Duration:\s+(\S+)\s*")),
    ("used_licenses", re.compile(r"\s*Licenses:\s+(\d+)\s*")),
    ("status", re.compile(r"-{3} END (\w+) -{3}")),
]
EVENT_END = re.compile(r"-{3} END \w+ -{3}")


def checkout_ms(text, zone):
    m = re.fullmatch(r"(\d{4})-(\d\d)-(\d\d)[ T](\d\d):(\d\d):(\d\d)", text)
    if m:
        return local_ms(dt.datetime(*map(int, m.groups())), zone)
    m = re.fullmatch(r"(\d\d?)-([A-Za-z]{3})-(\d\d(?:\d\d)?) (\d\d):(\d\d):(\d\d)", text)
    if m:
        year = int(m.group(3))
        if len(m.group(3)) == 2:
            year += 1900 if year >= 30 else 2000
        month = [x.lower() for x in MONTHS].index(m.group(2).lower()) + 1
        return local_ms(dt.datetime(year, month, int(m.group(1)), *map(int, m.group(4, 5, 6))), zone)
    raise ValueError("no checkout form: " + text)


def event_rows(lines, zone, resolution):
    """The rows tessaly is to write for these event-log lines: one use per
    block ended by a delimiter line, when it has a checkout time, a duration,
    a user and a feature."""
    rows = collections.Counter()
    record = {}
    for line in lines:
        for name, pattern in EVENT_LINES:
            m = pattern.fullmatch(line)
            if not m:
                continue
            if name == "feature":
                record["feature"], record["feature_version"] = m.group(1), m.group(2)
            elif name == "user":
                record["user"], record["host"] = m.group(1), m.group(2)
            else:
                record[name] = m.group(1)
        if EVENT_END.fullmatch(line):
            if all(record.get(k) for k in ("time", "duration", "user", "feature")):
                duration = record["duration"]
                duration = clock_ms(duration) if ":" in duration else int(duration)
                licenses = int(record.get("used_licenses") or 0)
                for piece_time, piece_duration in cut(checkout_ms(record["time"], zone), duration, resolution):
                    rows[(record["user"], record.get("host", ""), record.get("product", ""), record["feature"],
                          record.get("feature_version", ""), piece_time, piece_duration,
                          licenses if licenses > 0 else 1, record.get("status") or "OK")] += 1
            record = {}
    return rows


def check_model():
    """A few uses worked out by hand, so that a change to the model that breaks
    it shows here and not as a fault of tessaly."""
    def at(text):
        return local_ms(dt.datetime.fromisoformat(text.replace("Z", "")), "UTC")

    problems = []

    def expect(what, got, wanted):
        if got != wanted:
            problems.append("%s: %r, not %r" % (what, got, wanted))

    # Wall-clock readings around the changes (fold=0).
    expect("Berlin, the repeated hour", local_ms(dt.datetime(2016, 10, 30, 2, 15, 9), "Europe/Berlin"),
           at("2016-10-30 00:15:09"))
    expect("Berlin, the skipped hour", local_ms(dt.datetime(2013, 3, 31, 2, 16, 58), "Europe/Berlin"),
           at("2013-03-31 01:16:58"))
    expect("New York, the repeated hour", local_ms(dt.datetime(2016, 11, 6, 1, 30), "America/New_York"),
           at("2016-11-06 05:30:00"))
    expect("New York, the skipped hour", local_ms(dt.datetime(2016, 3, 13, 2, 30), "America/New_York"),
           at("2016-03-13 07:30:00"))
    expect("Sydney, the repeated hour", local_ms(dt.datetime(2016, 4, 3, 2, 30), "Australia/Sydney"),
           at("2016-04-02 15:30:00"))
    expect("time 0", local_ms(dt.datetime(1899, 12, 31), "UTC"), 0)
    expect("12 AM", parse_line_time("03/27/2011 12:05:00 AM"), dt.datetime(2011, 3, 27, 0, 5))
    expect("12 PM", parse_line_time("03/27/2011 12:05:00 PM"), dt.datetime(2011, 3, 27, 12, 5))
    expect("01 PM", us_text(dt.datetime(2011, 3, 27, 13, 5, 33)), "03/27/2011 01:05:33 PM")
    expect("cut at 1 h", cut(at("2011-03-27 00:50:00"), 30 * MINUTE, HOUR),
           [(at("2011-03-27 00:50:00"), 10 * MINUTE), (at("2011-03-27 01:00:00"), 20 * MINUTE)])
    expect("no cut of an empty use", cut(at("2011-03-27 01:00:00"), 0, HOUR), [(at("2011-03-27 01:00:00"), 0)])

    def uses(lines, timeout=0):
        rows = record_rows(["2011-03-27 " + line for line in lines], "UTC", 0, timeout)
        return sorted((r[0], r[3], r[5] - at("2011-03-27 00:00:00"), r[6]) for r in rows.elements())

    on = " logon  Modeler/solid_core v5.2 %s@ws auth=A1 count=1"
    off = " logoff Modeler/solid_core v5.2 %s@ws auth=A1"
    expect("pairs", uses(["08:00:00" + on % "al", "08:10:00" + on % "al", "09:00:00" + off % "al",
                          "10:00:00" + on % "bo", "09:30:00" + off % "bo",
                          "10:00:00" + on % "ca", "10:20:00" + off % "ca" + " held=05:00:00",
                          "11:00:00" + off % "da" + " held=00:45:00",
                          "11:30:00" + off % "er" + " since=2011-03-27 11:10:00",
                          "11:40:00" + off % "fr" + " held=00:10:00 since=2011-03-27 11:00:00",
                          "12:00:00" + off % "ze", "12:01:00 server restarted",
                          "12:30:00" + on.replace("solid_core", "mesh_pro") % "gi", "13:00:00" + off % "gi"]),
           [("al", "solid_core", 490 * MINUTE, 50 * MINUTE), ("ca", "solid_core", 600 * MINUTE, 20 * MINUTE),
            ("da", "solid_core", 615 * MINUTE, 45 * MINUTE), ("er", "solid_core", 670 * MINUTE, 20 * MINUTE),
            ("fr", "solid_core", 690 * MINUTE, 10 * MINUTE)])
    # al: the part after the timeout is added; da: its end comes when the use is forgotten (dropped);
    # bo: closed by the timeout at ca's logon, the rest added at its end.
    expect("timeout", uses(["08:00:00" + on % "al", "08:00:00" + on % "da", "09:00:00" + on % "bo",
                            "11:30:00" + on % "ca", "11:40:00" + off % "bo", "11:50:00" + off % "al",
                            "12:00:00" + off % "da", "12:10:00" + off % "ca"], 2 * HOUR),
           sorted([("al", "solid_core", 480 * MINUTE, 120 * MINUTE), ("al", "solid_core", 600 * MINUTE, 110 * MINUTE),
                   ("bo", "solid_core", 540 * MINUTE, 120 * MINUTE), ("bo", "solid_core", 660 * MINUTE, 40 * MINUTE),
                   ("ca", "solid_core", 690 * MINUTE, 40 * MINUTE), ("da", "solid_core", 480 * MINUTE, 120 * MINUTE)]))
    expect("timeout, end with its own start", uses(
        ["08:00:00" + on % "al", "10:30:00" + on % "bo", "11:00:00" + off % "al" + " held=03:00:00",
         "08:00:00" + on % "ca", "10:30:00" + on % "da", "11:00:00" + off % "ca" + " since=2011-03-27 10:15:00",
         "11:05:00" + off % "ca"], 2 * HOUR),
        sorted([("al", "solid_core", 480 * MINUTE, 120 * MINUTE), ("al", "solid_core", 600 * MINUTE, 60 * MINUTE),
                ("ca", "solid_core", 480 * MINUTE, 120 * MINUTE), ("ca", "solid_core", 615 * MINUTE, 45 * MINUTE),
                ("ca", "solid_core", 600 * MINUTE, 65 * MINUTE)]))
    return problems


# ---------------------------------------------------------------------------
# Scenarios
# ---------------------------------------------------------------------------

class Scenario:
    """The lines of one scenario, which source file each is in, which run each
    file is parsed in, and the options."""

    def __init__(self, seed, layout, zone, resolution, timeout, lines, file_of, run_of, kill):
        self.seed = seed
        self.layout = layout          # "record" or "event"
        self.zone = zone
        self.resolution = resolution  # option text, key of RESOLUTIONS
        self.timeout = timeout        # option text, key of TIMEOUTS ("" = none)
        self.lines = lines            # the lines in order
        self.file_of = file_of        # source file index of each line (non-decreasing)
        self.run_of = run_of          # run index of each file index (non-decreasing)
        self.kill = kill              # None or (run index, delay in seconds)

    def files(self):
        count = max(self.file_of, default=-1) + 1
        out = [[] for _ in range(max(count, len(self.run_of)))]
        for line, index in zip(self.lines, self.file_of):
            out[index].append(line)
        return out

    def expected(self, **variant):
        if self.layout == "event":
            return event_rows(self.lines, self.zone, RESOLUTIONS[self.resolution])
        return record_rows(self.lines, self.zone, RESOLUTIONS[self.resolution], TIMEOUTS[self.timeout], **variant)

    def options(self):
        text = "--type %s --resolution %s" % (self.layout, self.resolution)
        if self.timeout:
            text += " --timeout " + self.timeout
        return text

    def describe(self):
        out = ["TZ=%s %s%s" % (self.zone, self.options(),
                                "  (run %d killed after %.0f ms, then run again)" % (self.kill[0] + 1,
                                                                                    self.kill[1] * 1000)
                                if self.kill else "")]
        for index, lines in enumerate(self.files()):
            out.append("  run %d, source file %d:" % (self.run_of[index] + 1, index + 1))
            out.extend("    " + line for line in lines)
        return "\n".join(out)


def base_time(rng, zone):
    """A wall-clock time a few hours to two days before a daylight-saving
    change (or a midnight, in UTC), 2011-2025."""
    year = rng.randint(2011, 2025)
    changes = transitions(zone, year)
    if changes and rng.random() < 0.85:
        at = rng.choice(changes)
    else:
        at = dt.datetime(year, rng.randint(1, 12), rng.randint(1, 28))
    return at - dt.timedelta(minutes=rng.randint(30, 48 * 60))


def random_duration(rng):
    kind = rng.random()
    if kind < 0.05:
        return dt.timedelta(0)
    if kind < 0.40:
        return dt.timedelta(seconds=rng.randint(60, 90 * 60))
    if kind < 0.75:
        return dt.timedelta(seconds=rng.randint(90 * 60, 10 * 3600))
    return dt.timedelta(seconds=rng.randint(10 * 3600, 30 * 3600))


def held_text(ms):
    seconds = ms // 1000
    return "%02d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


def split_into_files_and_runs(rng, count):
    files = rng.randint(1, min(6, max(1, count)))
    cuts = sorted(rng.sample(range(1, count), files - 1)) if count > 1 and files > 1 else []
    file_of, index = [], 0
    for position in range(count):
        while index < len(cuts) and position >= cuts[index]:
            index += 1
        file_of.append(index)
    files = max(file_of, default=0) + 1
    runs = rng.randint(1, files)
    run_cuts = sorted(rng.sample(range(1, files), runs - 1)) if files > 1 and runs > 1 else []
    run_of, index = [], 0
    for position in range(files):
        while index < len(run_cuts) and position >= run_cuts[index]:
            index += 1
        run_of.append(index)
    return file_of, run_of


def record_scenario(seed, rng):
    zone = rng.choice(ZONES)
    resolution = rng.choice(list(RESOLUTIONS))
    timeout = rng.choice(list(TIMEOUTS))
    base = base_time(rng, zone)
    span = rng.randint(4 * 60, 60 * 60)  # minutes over which uses start

    users = rng.sample(["alice", "bob", "carol", "dave", "erin", "frank"], rng.randint(2, 4))
    hosts = rng.sample(["ws-01", "ws-02", "ws-03"], rng.randint(1, 2))
    features = rng.sample([("Modeler", "solid_core", "5.2"), ("Modeler", "mesh_pro", "5.2"),
                           ("Viewer", "view_basic", "2.0"), ("Modeler", "solid_core", "6.0")], rng.randint(1, 3))
    auths = {}

    def who():
        user, host = rng.choice(users), rng.choice(hosts)
        if (user, host) not in auths or rng.random() < 0.1:
            auths[(user, host)] = "%06X" % rng.randrange(1 << 24)
        return user, host, auths[(user, host)], rng.choice(features)

    events = []  # (place, order, line): sorted by the wall-clock place, then order

    def stamp(naive):
        return iso_text(naive) if rng.random() < 0.7 else us_text(naive)

    def logon_line(naive, user, host, auth, feature):
        return "%s logon  %s/%s v%s %s@%s auth=%s count=%d" % (stamp(naive), feature[0], feature[1], feature[2],
                                                               user, host, auth, rng.randint(1, 3))

    def end_line(naive, user, host, auth, feature, held=None, since=None):
        text = "%s %s %s/%s v%s %s@%s auth=%s" % (stamp(naive), rng.choice(["logoff", "logoff", "timeout"]),
                                                  feature[0], feature[1], feature[2], user, host, auth)
        if held is not None:
            text += " held=" + held_text(held)
        if since is not None:
            text += " since=" + iso_text(since)
        return text

    def add(place, line):
        events.append((place, len(events), line))

    def own_start(naive, start):
        """held= and/or since= for an end at naive that says its use began at start."""
        end_ms, start_ms = local_ms(naive, zone), local_ms(start, zone)
        if start_ms > end_ms:
            start, start_ms = naive, end_ms
        choice = rng.random()
        held = end_ms - start_ms
        if choice < 0.4:
            return held, None
        if choice < 0.8:
            return None, start
        if choice < 0.9:  # both, and they disagree: held= counts
            return held, naive - dt.timedelta(minutes=rng.randint(0, 600))
        return held, start

    for _ in range(rng.randint(2, 12)):
        user, host, auth, feature = who()
        start = base + dt.timedelta(minutes=rng.randint(0, span), seconds=rng.randint(0, 59))
        stop = start + random_duration(rng)
        kind = rng.random()
        if kind < 0.38:  # a use that ends
            add(start, logon_line(start, user, host, auth, feature))
            extra = own_start(stop, start - dt.timedelta(minutes=rng.randint(0, 120))) if rng.random() < 0.3 else (None, None)
            add(stop, end_line(stop, user, host, auth, feature, *extra))
        elif kind < 0.46:  # never ends
            add(start, logon_line(start, user, host, auth, feature))
        elif kind < 0.60:  # an end without its logon: held=, since=, both, neither
            held, since = own_start(stop, start) if rng.random() < 0.75 else (None, None)
            add(stop, end_line(stop, user, host, auth, feature, held, since))
        elif kind < 0.70:  # two logons of one key open at once
            second = start + dt.timedelta(minutes=rng.randint(0, 120))
            add(start, logon_line(start, user, host, auth, feature))
            add(second, logon_line(second, user, host, auth, feature))
            for _ in range(rng.randint(0, 2)):
                when = second + random_duration(rng)
                add(when, end_line(when, user, host, auth, feature))
        elif kind < 0.78:  # an end written after the logon but dated before it
            add(start, logon_line(start, user, host, auth, feature))
            early = start - dt.timedelta(minutes=rng.randint(1, 180))
            held, since = own_start(early, early - random_duration(rng)) if rng.random() < 0.6 else (None, None)
            add(start + dt.timedelta(seconds=rng.randint(0, 600)),
                end_line(early, user, host, auth, feature, held, since))
            if rng.random() < 0.7:
                add(stop, end_line(stop, user, host, auth, feature))
        elif kind < 0.86:  # the same user and host on another feature, ended by an end of the first one
            other = rng.choice(features)
            add(start, logon_line(start, user, host, auth, other))
            add(stop, end_line(stop, user, host, auth, feature))
            if rng.random() < 0.5:
                later = stop + dt.timedelta(minutes=rng.randint(0, 60))
                add(later, end_line(later, user, host, auth, other))
        else:  # a use a line closes after the timeout (when there is one) and that ends later
            limit = dt.timedelta(milliseconds=TIMEOUTS[timeout] or 2 * HOUR)
            seen = start + limit + dt.timedelta(minutes=rng.randint(0, 60))
            stop = seen + dt.timedelta(minutes=rng.randint(0, 150))
            add(start, logon_line(start, user, host, auth, feature))
            # An end of someone who never logged on: dropped, but it closes what has timed out.
            add(seen, end_line(seen, rng.choice(users), "ws-09", "FFFFFF", feature))
            held, since = (own_start(stop, start + dt.timedelta(minutes=rng.randint(-30, 180)))
                           if rng.random() < 0.4 else (None, None))
            add(stop, end_line(stop, user, host, auth, feature, held, since))
    for _ in range(rng.randint(0, 3)):  # lines that match nothing
        when = base + dt.timedelta(minutes=rng.randint(0, span))
        add(when, rng.choice(["%s denied Modeler/mesh_pro v5.2 henry@ws-080 reason=no-license" % iso_text(when),
                              "%s server shutting down for maintenance" % iso_text(when),
                              "%s server lic-srv-01 started" % us_text(when)]))
    events.sort(key=lambda e: (e[0], e[1]))
    lines = [e[2] for e in events]
    file_of, run_of = split_into_files_and_runs(rng, len(lines))
    return Scenario(seed, "record", zone, resolution, timeout, lines, file_of, run_of, kill_plan(rng, run_of))


def event_scenario(seed, rng):
    zone = rng.choice(ZONES)
    resolution = rng.choice(list(RESOLUTIONS))
    base = base_time(rng, zone)
    users = ["alice", "bob", "carol", "gina"]
    lines = []
    if rng.random() < 0.5:
        lines.append("Quelvo usage report, server lic-srv-01, started %s" % iso_text(base))
    for number in range(1, rng.randint(2, 10) + 1):
        start = base + dt.timedelta(minutes=rng.randint(0, 48 * 60), seconds=rng.randint(0, 59))
        form = rng.random()
        if form < 0.4:
            checkout = iso_text(start)
        elif form < 0.5:
            checkout = start.strftime("%Y-%m-%dT%H:%M:%S")
        elif form < 0.75:
            checkout = "%d-%s-%02d %s" % (start.day, rng.choice([str.upper, str.lower, str.title])(
                MONTHS[start.month - 1]), start.year % 100, start.strftime("%H:%M:%S"))
        else:
            checkout = "%02d-%s-%d %s" % (start.day, MONTHS[start.month - 1], start.year, start.strftime("%H:%M:%S"))
        length = int(random_duration(rng).total_seconds() * 1000)
        duration = held_text(length) if rng.random() < 0.6 else str(length)
        body = ["  Feature:  %s  Version: %s" % rng.choice([("solid_core", "5.2"), ("view_basic", "2.0"),
                                                          ("mesh_pro", "5.2")]),
                "  User:     %s@ws-%02d" % (rng.choice(users), rng.randint(1, 3)),
                "  Checkout: " + checkout]
        if rng.random() < 0.9:
            body.append("  Duration: " + duration)
        if rng.random() < 0.8:
            body.append("  Product:  " + rng.choice(["Modeler", "Viewer", "Modeler Pro"]))
        if rng.random() < 0.6:
            body.append("  Licenses: %d" % rng.randint(0, 3))
        if rng.random() < 0.1:  # a later line replaces the earlier value
            body.append("  Duration: %d" % rng.randint(0, 5 * HOUR))
        rng.shuffle(body)
        lines.append("--- USAGE %04d ---" % number)
        lines.extend(body)
        lines.append("--- END %s ---" % rng.choice(["OK", "OK", "BORROWED", "DENIED", "EXPIRED"]))
        if rng.random() < 0.1:
            lines.append("--- END OK ---")  # nothing in progress: finishes nothing
    if rng.random() < 0.5:  # a block that is still open at the end
        lines += ["--- USAGE 9999 ---", "  Feature:  solid_core  Version: 5.2", "  User:     gina@ws-07",
                  "  Checkout: " + iso_text(base)]
    file_of, run_of = split_into_files_and_runs(rng, len(lines))
    return Scenario(seed, "event", zone, resolution, "", lines, file_of, run_of, kill_plan(rng, run_of))


def kill_plan(rng, run_of):
    if rng.random() >= 0.3:
        return None
    return (rng.randint(0, max(run_of, default=0)), rng.uniform(0.0, 0.05))


def make_scenario(seed, event_share, zones=None):
    rng = random.Random(seed)
    if rng.random() < event_share:
        scenario = event_scenario(seed, rng)
    else:
        scenario = record_scenario(seed, rng)
    if zones and scenario.zone not in zones:
        # The same lines in another zone (to tell faults of local times from the others).
        scenario.zone = zones[seed % len(zones)]
    return scenario


# ---------------------------------------------------------------------------
# Running tessaly
# ---------------------------------------------------------------------------

class Failure(Exception):
    pass


class Runner:
    def __init__(self, bin_dir, examples, work_root, keep):
        self.tessaly = os.path.join(bin_dir, "tessaly")
        self.datalog = os.path.join(bin_dir, "datalog")
        self.examples = examples
        self.work_root = work_root
        self.keep = keep
        for program in (self.tessaly, self.datalog):
            if not os.access(program, os.X_OK):
                raise SystemExit("not found: " + program)

    def environment(self, folder, zone):
        env = {k: v for k, v in os.environ.items() if k != "NEXLOR_TZ"}
        env.update(TZ=zone, NEXLOR_REGISTRY=os.path.join(folder, "registry.reg"),
                   NEXLOR_LOCK_DIR=os.path.join(folder, "locks"))
        return env

    def prepare(self, folder, scenario):
        for sub in ("conf", "log", "locks", "raw", "data", "stage"):
            os.makedirs(os.path.join(folder, sub))
        with open(os.path.join(folder, "registry.reg"), "w") as out:
            out.write("Windows Registry Editor Version 5.00\n\n"
                      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Nexlor\\Resources]\n"
                      "\"ConfigurationDir\"=\"%s/conf\"\n\"StartupLogDir\"=\"%s/log\"\n" % (folder, folder))
        with open(os.path.join(folder, "conf", "tessaly.conf"), "w") as out:
            out.write('log(String) = "" { channels(String) = "" { default(String) = "" { severity(String) = '
                      '"warning" {} } } }\n'
                      'Nexlor(String) = "" { directories(String) = "" { log(DirName) = "%s/log" {} } }\n'
                      'tessaly(String) = "" {\n'
                      '  log(String) = "" { debug-level(Integer) = "0" {} }\n'
                      '  source(String) = "" { dir(DirName) = "%s/raw" {} pattern(String) = "*.data" {}\n'
                      '    file-handling(String) = "rename" {} }\n'
                      '  target(String) = "" { dir(DirName) = "%s/data" {} module(String) = "quelvo" {}\n'
                      '    datatype(String) = "%s" {} resolution(TimeSpan) = "0s" {} }\n'
                      '  matchobjects(FileName) = "%s/quelvo-%s.conf" {}\n'
                      '}\n' % (folder, folder, folder, scenario.layout, self.examples, scenario.layout))

    def wrap(self, folder, scenario, env):
        """The source files as raw data logs, stage/NNNN.data, in file order."""
        plain = []
        for index, lines in enumerate(scenario.files()):
            path = os.path.join(folder, "stage", "%04d.log" % index)
            with open(path, "w") as out:
                out.write("".join(line + "\n" for line in lines))
            plain.append(path)
        result = subprocess.run([self.datalog, "wrap", "--out", os.path.join(folder, "stage"), "--host", "lic-srv",
                                 "--time", "3497644800000"] + plain, env=env, capture_output=True, text=True)
        written = result.stdout.split()
        if result.returncode != 0 or len(written) != len(plain):
            raise Failure("datalog wrap failed (%d): %s" % (result.returncode, result.stderr.strip()))
        staged = []
        for index, path in enumerate(written):
            target = os.path.join(folder, "stage", "%04d.data" % index)
            os.rename(path, target)
            staged.append(target)
        return staged

    def tessaly_args(self, scenario):
        return [self.tessaly, "--disable-statlogging", "--srcfilehandling", "rename"] + scenario.options().split()

    def run(self, scenario):
        """Runs the scenario; returns (Counter of rows written, notes)."""
        folder = tempfile.mkdtemp(prefix="usage-model-%d-" % scenario.seed, dir=self.work_root)
        notes = []
        try:
            self.prepare(folder, scenario)
            env = self.environment(folder, scenario.zone)
            staged = self.wrap(folder, scenario, env)
            args = self.tessaly_args(scenario)
            for run in range(max(scenario.run_of, default=0) + 1):
                for index, path in enumerate(staged):
                    if scenario.run_of[index] == run:
                        os.rename(path, os.path.join(folder, "raw", os.path.basename(path)))
                if scenario.kill and scenario.kill[0] == run:
                    process = subprocess.Popen(args, cwd=folder, env=env, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
                    time.sleep(scenario.kill[1])
                    if process.poll() is None:
                        process.send_signal(signal.SIGKILL)
                        notes.append("run %d killed" % (run + 1))
                    else:
                        notes.append("run %d ended before the kill (%d)" % (run + 1, process.returncode))
                    process.wait()
                # After a kill the run is started again until it goes through; else once.
                for attempt in range(3 if scenario.kill and scenario.kill[0] == run else 1):
                    result = subprocess.run(args, cwd=folder, env=env, capture_output=True, text=True)
                    if result.returncode == 0:
                        break
                else:
                    raise Failure("run %d: exit code %d: %s" % (run + 1, result.returncode,
                                                               (result.stdout + result.stderr).strip()))
            left = [name for name in os.listdir(os.path.join(folder, "raw")) if not name.endswith(".parsed")]
            if left:
                raise Failure("source files not handled after the last run: %s" % ", ".join(sorted(left)))
            return self.read_rows(folder, scenario, env), notes
        finally:
            if not self.keep:
                shutil.rmtree(folder, ignore_errors=True)
            else:
                notes.append("kept in " + folder)

    def read_rows(self, folder, scenario, env):
        data = os.path.join(folder, "data")
        names = sorted(os.listdir(data))
        working = [n for n in names if n.endswith(".make") and not n.startswith(".")]
        if working:
            raise Failure("working files left after the last run: " + ", ".join(working))
        files = [os.path.join(data, n) for n in names if n.endswith(".data") and not n.startswith(".")]
        if files:
            result = subprocess.run([self.datalog, "verify"] + files, env=env, capture_output=True, text=True)
            if result.returncode != 0:
                raise Failure("datalog verify: " + (result.stdout + result.stderr).strip())
        columns = EVENT_COLUMNS if scenario.layout == "event" else RECORD_COLUMNS
        rows = collections.Counter()
        for path in files:
            for record in read_data_file(path):
                values = []
                for name in columns:
                    value = record.get(name, "")
                    values.append(int(value) if name in ("time", "duration", "used_licenses") and value else value)
                rows[tuple(values)] += 1
        return rows


def unescape(field):
    return re.sub(r"\\(.)", lambda m: "|" if m.group(1) == "_" else m.group(1), field)


def read_data_file(path):
    """The records of a data log as dicts (every data block of the file)."""
    records = []
    with open(path, encoding="utf-8", errors="surrogateescape") as stream:
        lines = stream.read().split("\n")
    columns = None
    expect_columns = False
    for line in lines:
        if line == "@DATA:":
            expect_columns = True
            continue
        if line.startswith("@META:") or line.startswith("@SIGNATURE:"):
            columns = None
            continue
        if expect_columns:
            columns = [c.split(":")[0] for c in line.split("|")]
            expect_columns = False
            continue
        if columns is None or line == "":
            continue
        fields = line.split("|")
        if len(fields) != len(columns):
            raise Failure("%s: a record of %d fields under %d columns: %s" % (path, len(fields), len(columns), line))
        records.append(dict(zip(columns, map(unescape, fields))))
    return records


# ---------------------------------------------------------------------------
# Checking and reporting
# ---------------------------------------------------------------------------

def row_text(row, scenario):
    columns = EVENT_COLUMNS if scenario.layout == "event" else RECORD_COLUMNS
    values = dict(zip(columns, row))
    text = "%s@%s %s/%s v%s  %s  +%s" % (values["user"], values["host"], values["product"], values["feature"],
                                        values["feature_version"], show_ms(values["time"], scenario.zone),
                                        duration_text(values["duration"]))
    if scenario.layout == "event":
        text += "  licenses=%s status=%s" % (values["used_licenses"], values["status"])
    return text


def duration_text(ms):
    return "%s (%d ms)" % (held_text(ms), ms) if ms % 1000 == 0 else "%d ms" % ms


def spans(rows):
    """Rows of one side of a difference, with the pieces of a use that follow
    one another joined: [(first row, end time, pieces)] in time order."""
    out = []
    for row, count in sorted(rows.items(), key=lambda item: (item[0][:5], item[0][5:])):
        last = out[-1] if out else None
        if (last and last[0][:5] == row[:5] and last[0][7:] == row[7:] and last[3] == count
                and last[1] == row[5] and row[6] > 0):
            out[-1] = (last[0], row[5] + row[6], last[2] + 1, count)
        else:
            out.append((row, row[5] + row[6], 1, count))
    return sorted(out, key=lambda span: (span[0][5], span[0]))


def diff_text(expected, written, scenario):
    """The rows only the model has and those only tessaly wrote; pieces of one
    use that follow one another are shown as one span."""
    out = []
    for label, rows in (("missing", expected - written), ("extra  ", written - expected)):
        for row, end, pieces, count in spans(rows):
            if pieces == 1:
                out.append("  %s %dx  %s" % (label, count, row_text(row, scenario)))
            else:
                joined = row[:6] + (end - row[5],) + row[7:]
                out.append("  %s %dx  %s  in %d pieces" % (label, count, row_text(joined, scenario), pieces))
    return "\n".join(out)


def check(runner, scenario):
    """None when tessaly wrote exactly the model's rows, else the report."""
    expected = scenario.expected()
    try:
        written, notes = runner.run(scenario)
    except Failure as failure:
        return "seed %d FAILED: %s\n%s" % (scenario.seed, failure, scenario.describe())
    if written == expected:
        return None
    report = ["seed %d FAILED: the rows differ%s" % (scenario.seed, " (%s)" % "; ".join(notes) if notes else ""),
              scenario.describe(), "rows (expected minus written, written minus expected):",
              diff_text(expected, written, scenario)]
    if scenario.kill:
        calm = Scenario(scenario.seed, scenario.layout, scenario.zone, scenario.resolution, scenario.timeout,
                        scenario.lines, scenario.file_of, scenario.run_of, None)
        try:
            unkilled, _ = runner.run(calm)
            report.append("  (without the kill tessaly writes %s)" % (
                "the same rows" if unkilled == written else
                "other rows: the kill lost or doubled some:\n" + diff_text(unkilled, written, scenario)))
        except Failure as failure:
            report.append("  (without the kill: %s)" % failure)
    if scenario.layout == "record" and TIMEOUTS[scenario.timeout]:
        if written == scenario.expected(memory_until_after_match=True):
            report.append("  (the rows are those of the reading in which a use closed by the timeout is forgotten"
                          " only after the matching of the line that reaches its start + 2T)")
    return "\n".join(report)


def shrink(runner, scenario):
    """Cuts a failing scenario down: fewer runs and files, no kill, fewer lines,
    as long as it still fails."""
    def fails(candidate):
        return check(runner, candidate) is not None

    def variant(lines, file_of, run_of, kill):
        # Drop empty files and renumber.
        used = sorted(set(file_of))
        renumber = {old: new for new, old in enumerate(used)}
        runs = [run_of[old] for old in used]
        run_renumber = {old: new for new, old in enumerate(sorted(set(runs)))}
        runs = [run_renumber[r] for r in runs]
        if kill and kill[0] not in run_renumber:
            kill = None
        elif kill:
            kill = (run_renumber[kill[0]], kill[1])
        return Scenario(scenario.seed, scenario.layout, scenario.zone, scenario.resolution, scenario.timeout, lines,
                        [renumber[f] for f in file_of], runs or [0], kill)

    best = variant(scenario.lines, scenario.file_of, scenario.run_of, scenario.kill)
    for attempt in (lambda s: variant(s.lines, s.file_of, s.run_of, None),
                    lambda s: variant(s.lines, [0] * len(s.lines), [0], None),
                    lambda s: variant(s.lines, s.file_of, [0] * len(s.run_of), None)):
        candidate = attempt(best)
        if fails(candidate):
            best = candidate
    changed = True
    while changed:
        changed = False
        for index in reversed(range(len(best.lines))):
            if index >= len(best.lines):
                continue
            candidate = variant(best.lines[:index] + best.lines[index + 1:],
                                best.file_of[:index] + best.file_of[index + 1:], best.run_of, best.kill)
            if candidate.lines and fails(candidate):
                best = candidate
                changed = True
    return best


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bin", required=True, help="the folder holding tessaly and datalog")
    parser.add_argument("--examples", default=os.path.normpath(os.path.join(here, "../../../examples")),
                        help="the folder of the match-objects files quelvo-record.conf and quelvo-event.conf")
    parser.add_argument("--scenarios", type=int, default=100, help="how many scenarios (default 100)")
    parser.add_argument("--first-seed", type=int, default=1, help="seed of the first scenario (default 1)")
    parser.add_argument("--seed", type=int, help="run only the scenario of this seed")
    parser.add_argument("--event-share", type=float, default=0.2, help="share of event-log scenarios (0.2)")
    parser.add_argument("--shrink", action="store_true", help="cut every failing scenario down and print it")
    parser.add_argument("--keep", action="store_true", help="keep the scratch folders")
    parser.add_argument("--workdir", help="where the scratch folders go (default: the system's temporary folder)")
    parser.add_argument("--max-failures", type=int, default=10, help="stop after this many failing scenarios")
    parser.add_argument("--zones", help="comma-separated zones the scenarios are moved to (default: as generated)")
    parser.add_argument("--lines", help="check the lines of this file instead (one source file, one run),"
                                        " with --layout, --zone, --resolution and --timeout")
    parser.add_argument("--layout", default="record", choices=["record", "event"])
    parser.add_argument("--zone", default="UTC")
    parser.add_argument("--resolution", default="PT0S", choices=list(RESOLUTIONS))
    parser.add_argument("--timeout", default="", choices=list(TIMEOUTS))
    args = parser.parse_args()

    problems = check_model()
    if problems:
        print("the model itself is wrong:\n  " + "\n  ".join(problems))
        return 2
    runner = Runner(os.path.abspath(args.bin), os.path.abspath(args.examples), args.workdir, args.keep)
    if args.lines:
        with open(args.lines) as stream:
            lines = stream.read().splitlines()
        scenario = Scenario(0, args.layout, args.zone, args.resolution, args.timeout, lines, [0] * len(lines), [0],
                            None)
        report = check(runner, scenario)
        if report is None:
            rows = sorted(scenario.expected().items(), key=lambda item: (item[0][5], item[0]))
            report = "the rows agree:\n" + "\n".join("  %dx  %s" % (n, row_text(r, scenario)) for r, n in rows)
            print(report)
            return 0
        print(report)
        return 1
    seeds = [args.seed] if args.seed is not None else range(args.first_seed, args.first_seed + args.scenarios)
    started = time.monotonic()
    passed = failed = 0
    for seed in seeds:
        scenario = make_scenario(seed, args.event_share, args.zones.split(",") if args.zones else None)
        report = check(runner, scenario)
        if report is None:
            passed += 1
            continue
        failed += 1
        print(report, flush=True)
        if args.shrink:
            small = shrink(runner, scenario)
            print("seed %d cut down to:\n%s\n" % (seed, check(runner, small) or "(passes now: not repeatable)"),
                  flush=True)
        print(flush=True)
        if failed >= args.max_failures:
            print("stopped after %d failing scenarios" % failed)
            break
    print("usage model: %d scenarios in %.1f s; failing seeds are printed above (replay one with --seed N)"
          % (passed + failed, time.monotonic() - started))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
