#!/usr/bin/env python3
"""Runs `morvikctl mon` on every digital line for a while against a running
program, again after each end of the link, and then checks every event it
printed against the card's own trace: the answers the card gave to full
reads of a port. Nothing lost, nothing reordered, nothing invented.

Readings the chaos card may have spoiled (an answer after a chaos fault, or
one cut short) may or may not have reached the program: a change only such
a reading shows may be missing, and one it shows may be printed. Every other
change between two readings must be printed, once, in order, with the
reading's time.

Usage: soak-mon.py CTL TRACE SECONDS   (scripts/soak-mon.sh runs it)
       soak-mon.py --judge TRACE        (a kept run judged again)
"""
import os
import signal
import subprocess
import sys
import time

LINES = {0: 8, 1: 6, 2: 8}  # port B, C, D: number of lines
PORT_OF = {"B": 0, "C": 1, "D": 2}
# Readings a chaos fault may have spoiled: those answered from a tick before
# it (the program takes a reply in at the tick after its command: a flood
# just after the answer spoils it) to 600 ms after it (a late answer comes
# up to 400 ms after its command).
SPOILED_BEFORE_MS, SPOILED_AFTER_MS = 100, 600
# A reading around a subscription's start (answered up to a tick before it,
# taken in after it) may be in its first snapshot (no event) or not; one
# just before its end may not be printed.
START_BEFORE_MS, START_AFTER_MS, END_MS = 60, 150, 300
# A printed event carries its reading's time: the card's answer, taken in
# by the program's next receive tick (50 ms). In CI the soak runs beside the
# sanitized tests, and a tick then comes up to a few ticks late (an event
# 201 ms after its answer failed a run). Events still pair with changes in
# order and by level, so the wider window lets no lost or invented one by.
MATCH_BEFORE_MS, MATCH_AFTER_MS = 30, 400
REORDER_SLACK_MS = 20


def names():
    return ["R" + "BCD"[p] + str(b) for p in LINES for b in range(LINES[p])]


def monitor(ctl, seconds):
    """Runs mon until the time is up; returns its runs: (start ms, end ms,
    exit code, [(ms, line, level)]), on the monotonic clock."""
    runs = []
    end = time.monotonic() + seconds
    stop = False

    def on_term(*_):
        nonlocal stop
        stop = True
    signal.signal(signal.SIGTERM, on_term)
    while not stop and time.monotonic() < end:
        start = time.monotonic() * 1000
        p = subprocess.Popen([ctl, "mon", "--format", "%s %l=%v"] + names(),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        timer = None
        events = []
        left = end - time.monotonic()
        # Ended at the time limit by SIGINT (exit 130), as a user would.
        import threading
        timer = threading.Timer(max(0.0, left), lambda: p.poll() is None and p.send_signal(signal.SIGINT))
        timer.start()
        # The wall clock of the readings, brought to the monotonic one (taken
        # once: two clock reads apart may be a preemption apart).
        offset = time.time() - time.monotonic()
        for text in p.stdout:
            secs, item = text.split()
            line, level = item.split("=")
            events.append(((float(secs) - offset) * 1000, line, level))
        code = p.wait()
        timer.cancel()
        err = p.stderr.read()
        runs.append((start, time.monotonic() * 1000, code, events, err))
        if code == 3:
            time.sleep(0.2)  # the link ended or is not back yet
        elif code != 130:
            print("mon ended with %d: %s" % (code, err.strip()), file=sys.stderr)
            time.sleep(0.5)
    return runs


def readings(trace):
    """The card's answers to full reads of a port by a connected program:
    [(ms, port, levels, sure)], and the times its connections began (the
    set-up's first write; reads before it are the search's)."""
    out, links, faults = [], [], []
    kinds = {}
    live = False
    pending = None  # (cmd ms, port, answer bytes, after-fault)
    answers = []

    def close():
        if pending is None:
            return
        ms, port, got = pending
        text = bytes(got).decode("latin-1")
        ok = len(text) == 2 and all(c in "0123456789ABCDEF" for c in text)
        if ok and live:
            out.append((answers[-1] if answers else ms, port, int(text, 16), ms))

    with open(trace, encoding="latin-1") as f:
        for raw in f:
            parts = raw.rstrip("\n").split(" ")
            if len(parts) < 4:
                continue
            ms, kind, hexed = int(parts[0]), parts[1], parts[2]
            data = bytes.fromhex(hexed) if hexed != "-" else b""
            if kind == "cmd":
                close()
                pending = None
                answers = []
                if not live and len(data) > 1 and data[1:2] in (b"S", b"W"):
                    live = True
                    links.append(ms)
                if len(data) == 4 and data[:3] == b"\x1bRH" and chr(data[3]) in PORT_OF:
                    pending = (ms, PORT_OF[chr(data[3])], bytearray())
            elif kind == "ans" and pending is not None:
                pending[2].extend(data)
                answers.append(ms)
            elif kind == "fault":
                faults.append(ms)
                name = data.decode("latin-1")
                kinds[name] = kinds.get(name, 0) + 1
            elif kind == "hup":
                close()
                pending = None
                live = False
        close()
    # Marked once every fault is known: a fault may come after the answer.
    return [(ms, port, levels, not any(-SPOILED_BEFORE_MS <= sent - f <= SPOILED_AFTER_MS for f in faults))
            for ms, port, levels, sent in out], links, kinds


def judge(runs, reads, links):
    checked = lost = invented = changes = 0
    problems = []
    skipped = set()  # readings the program did not take in
    for start, end, code, events, _ in runs:
        # The connection the subscription saw (a subscription ends with it).
        since = max([h for h in links if h <= end] or [-1])
        for name in names():
            port, bit = "BCD".index(name[1]), int(name[2])
            mine = [e for e in events if e[1] == name]
            checked += len(mine)
            level = None
            mine_reads = [(ms, str((levels >> bit) & 1), sure) for ms, p, levels, sure in reads
                          if p == port and since < ms <= end]
            for i, (ms, v, sure) in enumerate(mine_reads):
                # An event older than any reading still to come matches none.
                while mine and mine[0][0] < ms - MATCH_BEFORE_MS:
                    e = mine.pop(0)
                    invented += 1
                    problems.append("invented or out of order: %s=%s at %d" % (e[1], e[2], e[0]))
                if ms < start - START_BEFORE_MS:
                    level = v  # what the program held when it subscribed
                    continue
                if v == level:
                    continue
                fits = lambda e, at: e[2] == v and -MATCH_BEFORE_MS <= e[0] - at <= MATCH_AFTER_MS
                nxt = mine_reads[i + 1] if i + 1 < len(mine_reads) else None
                if mine and fits(mine[0], ms):
                    mine.pop(0)
                    changes += 1
                    level = v
                elif level is None or ms < start + START_AFTER_MS:
                    level = v  # taken into the subscription's first snapshot
                elif not sure or ms > end - END_MS:
                    pass  # maybe never taken in
                elif nxt is not None and ((nxt[1] == v and mine and fits(mine[0], nxt[0])) or nxt[1] != v):
                    # On a loaded machine a reply can come after the tick
                    # that would take it in; the program then drops it as
                    # late and reads the port again a cycle on. The change
                    # shows at that next reading, or, gone by then, never.
                    skipped.add(ms)
                else:
                    lost += 1
                    problems.append("lost: %s=%s read at %d (subscription %d-%d)" % (name, v, ms, start, end))
                    level = v
            for e in mine:
                invented += 1
                problems.append("invented or out of order: %s=%s at %d" % (e[1], e[2], e[0]))
        # Printed in the order of their readings (which are 50 ms apart at
        # least; the program reads two clocks for each event's time).
        for a, b in zip(events, events[1:]):
            if b[0] < a[0] - REORDER_SLACK_MS:
                problems.append("reordered: %s then %s" % (a, b))
                invented += 1
    return checked, changes, lost, invented, problems, skipped


def load(trace):
    """The runs kept beside a trace (see main)."""
    runs = []
    with open(trace + ".events") as f:
        for text in f:
            w = text.split()
            if w[0] == "run":
                runs.append((int(w[1]), int(w[2]), int(w[3]), [], ""))
            else:
                line, level = w[1].split("=")
                runs[-1][3].append((int(w[0]), line, level))
    return runs


def main():
    if sys.argv[1] == "--judge":
        # A kept run judged again: soak-mon.py --judge TRACE
        trace = sys.argv[2]
        runs = load(trace)
        seconds = (runs[-1][1] - runs[0][0]) / 1000 if runs else 0
    else:
        ctl, trace = sys.argv[1], sys.argv[2]
        began = time.monotonic()
        runs = monitor(ctl, float(sys.argv[3]))
        seconds = time.monotonic() - began
        # Kept beside the trace for a look at a failure.
        with open(trace + ".events", "w") as f:
            for r in runs:
                f.write("run %d %d %d\n" % (r[0], r[1], r[2]))
                for e in r[3]:
                    f.write("%d %s=%s\n" % e)
    reads, links, kinds = readings(trace)
    checked, changes, lost, invented, problems, skipped = judge(runs, reads, links)
    ends = sum(1 for r in runs if r[2] == 3)
    sure = sum(1 for r in reads if r[3])
    print("mon soak: %.0f s, %d subscriptions (%d ended with the link or found none), %d connections" %
          (seconds, len(runs), ends, len(links)))
    print("  chaos faults: " + ", ".join("%d %s" % (n, k) for k, n in sorted(kinds.items())))
    print("  full reads answered by the card: %d (%d clean, %d maybe spoiled by chaos)" %
          (len(reads), sure, len(reads) - sure))
    print("  events printed: %d, matched to a level change in the readings: %d" % (checked, changes))
    print("  lost: %d, invented or reordered: %d" % (lost, invented))
    # Not taken in: each is a reading the card answered cleanly but the
    # program did not use; a few on a loaded machine, never a habit.
    print("  clean readings the program did not take in: %d" % len(skipped))
    for p in problems[:20]:
        print("  " + p)
    bad = [r for r in runs if r[2] not in (3, 130)]
    for r in bad[:5]:
        print("  mon ended with %d: %s" % (r[2], r[4].strip()))
    too_many_skipped = len(skipped) > max(2, sure // 50)
    if too_many_skipped:
        print("  more than 2 %% of the clean readings not taken in: %s" % sorted(skipped)[:10])
    ok = lost == 0 and invented == 0 and checked > 0 and not bad and not too_many_skipped
    if not ok:
        print("  the card's trace and the events: %s, %s.events" % (trace, trace))
    print("mon soak: " + ("passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
