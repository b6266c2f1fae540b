#!/usr/bin/python3
"""Progress of a model run from its standard output, as the run goes.

    scripts/run-progress.py LOG PID STEPS

Follows LOG (the model's standard output, written by the run) until the
process PID has ended and LOG holds nothing more, and prints one line for
every model day completed, read from the model's own per-step lines: "days =
D" (the model day the step reaches, printed as it begins) and "@itf-it0=== N,itmask=  1"
(step N of the run, its first elliptic pass):

    progress: day 3 of 30, step 144 of 1440, 2 min 10 s so far, about 19 min left

The time left is the time per step over the last model day (over the steps
since the first one for the first day, so the start-up is not counted) times
the steps to go: it follows the machine's speed when that changes. LOG
itself is only read.
"""
import os
import re
import sys
import time

STEP = re.compile(r"^@itf-it0===\s*(-?\d+),itmask=\s*1,")
DAY = re.compile(r"^ ?days =\s*([-+0-9.eE]+)\s*$")


def minutes(seconds):
    seconds = int(round(seconds))
    if seconds < 60:
        return f"{seconds} s"
    if seconds < 3600:
        return f"{seconds // 60} min {seconds % 60} s"
    return f"{seconds // 3600} h {seconds % 3600 // 60} min"


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


class Progress:
    def __init__(self, steps, clock=time.monotonic):
        self.steps = steps
        self.clock = clock
        self.start = clock()
        self.step = 0
        self.day = None  # model day reached by the latest step
        self.per_day = None  # steps a model day, from the days lines
        self.shown = 0  # whole days shown
        self.mark = None  # (clock, step) at the last line shown

    def line(self, text):
        m = DAY.match(text)
        if m:
            self.day = float(m.group(1))
            return None
        m = STEP.match(text)
        if not m:
            return None
        self.step = int(m.group(1))
        now = self.clock()
        if self.mark is None:
            self.mark = (now, self.step)
            return f"progress: start-up took {minutes(now - self.start)}; step 1 of {self.steps} under way"
        if self.day is None or self.day <= 0 or self.step < 2:
            return None
        # The days line of step n holds day n / daodt, at the end of step n.
        self.per_day = self.step / self.day
        done = int(self.day + 1e-9)
        if done <= self.shown:
            return None
        self.shown = done
        per_step = (now - self.mark[0]) / max(self.step - self.mark[1], 1)
        self.mark = (now, self.step)
        left = per_step * (self.steps - self.step)
        total = self.steps / self.per_day
        return (f"progress: day {done} of {total:.4g}, step {self.step} of {self.steps}, "
                f"{minutes(now - self.start)} so far, about {minutes(left)} left")


def follow(path, pid, steps):
    p = Progress(steps)
    pending = ""
    while not os.path.exists(path) and alive(pid):
        time.sleep(0.5)
    with open(path, errors="replace") as f:
        while True:
            running = alive(pid)
            chunk = f.read()
            if chunk:
                pending += chunk
                *lines, pending = pending.split("\n")
                for text in lines:
                    out = p.line(text)
                    if out:
                        print(out, flush=True)
            elif not running:
                break
            else:
                time.sleep(1.0)
    if p.step > 0:
        print(f"progress: {p.step} steps in {minutes(p.clock() - p.start)}", flush=True)


def main():
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    try:
        follow(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
    except KeyboardInterrupt:
        return 130
    return 0


if __name__ == "__main__":
    sys.exit(main())
