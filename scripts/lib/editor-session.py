"""Starts a command that builds and opens the editor, in an 80x25
pseudo-terminal, and uses the editor as a person would: waits for its
screen, types a line, leaves with Alt-X, answers Y to "Save Document?" and
Enter to the name offered, then waits for the sign-off banner and the end.
Everything the command wrote is kept in a log file.

usage: editor-session.py LOG TIMEOUT_SECONDS COMMAND...
Exit status: the command's, or 1 when a step did not come in time."""
import fcntl
import os
import pty
import re
import select
import struct
import sys
import termios
import time

log_path, timeout, command = sys.argv[1], float(sys.argv[2]), sys.argv[3:]
pid, master = pty.fork()
if pid == 0:
    os.execvp(command[0], command)
fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))

output = bytearray()
log = open(log_path, "wb")
deadline = time.monotonic() + timeout


def pump(seconds):
    """Reads what the command writes for up to the given time; False at its end."""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return True
        ready, _, _ = select.select([master], [], [], left)
        if not ready:
            return True
        try:
            data = os.read(master, 65536)
        except OSError:
            return False
        if not data:
            return False
        output.extend(data)
        log.write(data)
        log.flush()
        # A terminal answers the device attributes query.
        if b"\x1b[c" in data:
            os.write(master, b"\x1b[?62;22c")


def text(since):
    """The output from the given offset on, without escape sequences and
    blanks: the editor sends only the cells that change, so a run of text
    on the screen can come with cursor moves inside it."""
    plain = re.sub(rb"\x1b(\[[0-9;?<=>]*[ -/]*[@-~]|[()][0-9A-Za-z]|[@-_])", b"", bytes(output[since:]))
    return re.sub(rb"\s", b"", plain)


def wait_for(what, literal, since=0):
    print(f"fresh-machine: waiting for {what}", flush=True)
    wanted = re.sub(rb"\s", b"", literal)
    while wanted not in text(since):
        if (time.monotonic() > deadline or not pump(0.5)) and wanted not in text(since):
            print(f"fresh-machine: no {what}; the session's output is in {log_path}", flush=True)
            sys.exit(1)


def send(keys):
    """Sends keys; returns the offset of the output that answers them."""
    mark = len(output)
    os.write(master, keys)
    return mark


wait_for("the editor's first screen", b"NOTES.TXT     ROW:1  COL:1")
send(b"typed on a fresh machine")
pump(1)
wait_for("the exit question", b"Save Document?", send(b"\x1bx"))
wait_for("the name box", b"[ FILENAME ]", send(b"y"))
wait_for("the sign-off banner", b"Free software under the MIT License.", send(b"\r"))
while pump(1):
    if time.monotonic() > deadline:
        print("fresh-machine: the editor did not end", flush=True)
        sys.exit(1)
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
