#!/usr/bin/env python3
"""Starts Xvfb the real-terminal layer's way 40 times, eight at a time as the layer's sessions
do, and checks that every start is reachable by a client and that no two servers running at
once share a display. Exit status 77 where Xvfb is not installed."""
import concurrent.futures
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from xdisplay import XServerFailed, start_display

STARTS = 40
AT_ONCE = 8


def start_and_reach(_):
    try:
        display = start_display(320, 200)
    except XServerFailed as error:
        return None, str(error)
    try:
        reached = subprocess.run(["xdpyinfo", "-display", display.name], capture_output=True,
                                 timeout=30, check=False)
        if reached.returncode != 0:
            return display, f"{display.name} not reachable: {reached.stderr.decode()[-300:]}"
        return display, ""
    except subprocess.TimeoutExpired:
        return display, f"{display.name} did not answer xdpyinfo"


def main():
    if not shutil.which("Xvfb") or not shutil.which("xdpyinfo"):
        print("skipped: Xvfb or xdpyinfo is not installed", file=sys.stderr)
        return 77
    failures = []
    with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
        for batch in range(0, STARTS, AT_ONCE):
            results = list(pool.map(start_and_reach, range(batch, batch + AT_ONCE)))
            numbers = [display.number for display, _ in results if display]
            if len(set(numbers)) != len(numbers):
                failures.append(f"displays shared by servers running at once: {numbers}")
            failures += [problem for _, problem in results if problem]
            for display, _ in results:
                if display:
                    display.stop()
    for problem in failures:
        print(problem)
    print(f"{STARTS} starts of Xvfb, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
