#!/usr/bin/env python3
"""Sends commands to a running Audacity through its mod-script-pipe and prints each reply.

Each argument is one command; a reply ends at the blank line after its "BatchCommand finished"
line. Exits 1 when a reply does not end in "BatchCommand finished: OK", or when none comes
within 60 s.
Usage: script-pipe.py COMMAND...
"""
import fcntl
import os
import select
import sys
import time

uid = os.getuid()
# The reply pipe is opened first without waiting, so that whichever pipe Audacity opens first,
# neither side waits for the other for ever. Until Audacity opens its end of it, a read finds an
# end of file: it is read again until a reply comes.
reply_fd = os.open(f"/tmp/audacity_script_pipe.from.{uid}", os.O_RDONLY | os.O_NONBLOCK)
commands = os.open(f"/tmp/audacity_script_pipe.to.{uid}", os.O_WRONLY)
fcntl.fcntl(reply_fd, fcntl.F_SETFL, fcntl.fcntl(reply_fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)

pending = b""
def reply_line(deadline):
    global pending
    while b"\n" not in pending:
        chunk = os.read(reply_fd, 65536) if select.select([reply_fd], [], [], 1)[0] else None
        if chunk:
            pending += chunk
        elif time.monotonic() > deadline:
            return None
        elif chunk == b"":
            time.sleep(0.05)
    line, pending = pending.split(b"\n", 1)
    return line.decode(errors="replace")

failed = False
for command in sys.argv[1:]:
    os.write(commands, (command + "\n").encode())
    lines, deadline = [], time.monotonic() + 60
    while True:
        line = reply_line(deadline)
        if line is None:
            print(f"{command}: no reply within 60 s", flush=True)
            sys.exit(1)
        if line == "" and lines:
            break
        if line.strip():
            lines.append(line.strip())
    print(f"{command}: {' / '.join(lines)}", flush=True)
    failed = failed or lines[-1] != "BatchCommand finished: OK"
sys.exit(1 if failed else 0)
