"""An X server (Xvfb) of the test's own, started so that it cannot race or collide.

Xvfb picks its own free display number (-displayfd with no number), so another X server on the
machine can never take a number between a check and a start. It writes the number and then, in
a write of its own, a newline; the answer is read up to that newline, since a reader that
closes the pipe after the first write makes the second one fail and Xvfb exit. Any failure to
start is raised as the X server's, with what it said.
"""
import os
import select
import subprocess
import tempfile
import time

START_TIMEOUT = 30.0


class XServerFailed(Exception):
    pass


class Display:
    def __init__(self, server, number, log):
        self.server, self.number, self.log = server, number, log
        self.name = f":{number}"

    def said(self):
        return server_said(self.log)

    def stop(self):
        """Ended so that it removes its lock file and socket, which a later server of the
        same number would otherwise have to clear."""
        if self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(timeout=START_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.server.kill()
        self.server.wait()
        self.log.close()


def server_said(log):
    log.seek(0)
    return log.read().decode(errors="replace").strip()[-600:]


def start_display(width=1600, height=1000):
    """Xvfb on a display number of its own choosing, ready for clients. It must not reset
    when its last client goes, since it refuses connections while it resets."""
    log = tempfile.TemporaryFile()
    read_end, write_end = os.pipe()
    try:
        server = subprocess.Popen(
            ["Xvfb", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp", "-noreset",
             "-displayfd", str(write_end)],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    except OSError as error:
        os.close(read_end)
        os.close(write_end)
        log.close()
        raise XServerFailed(f"Xvfb did not run: {error}") from error
    os.close(write_end)
    answer, deadline = b"", time.monotonic() + START_TIMEOUT
    try:
        while not answer.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                break
            piece = os.read(read_end, 64)
            if not piece:
                break
            answer += piece
    finally:
        os.close(read_end)
    if answer.endswith(b"\n") and answer.strip().isdigit():
        return Display(server, int(answer), log)
    if server.poll() is None:
        server.kill()
    server.wait()
    said = server_said(log)
    log.close()
    raise XServerFailed(f"Xvfb did not start (answer {answer!r}, exit {server.returncode}): "
                        f"{said}")
