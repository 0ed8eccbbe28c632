# Loaded into gdb around a host process: when the process stops on a fatal signal, prints the
# signal and the first frame of the crashed stack that lies in the plug-in's libraries (folders in
# KELVO_PLUGIN_DIRS, separated by ':'), as "@ key=value" lines beside the host's own.
import os

import gdb

PLUGIN_DIRS = [d for d in os.environ.get("KELVO_PLUGIN_DIRS", "").split(":") if d]
HEAP_FUNCTIONS = {"free", "__libc_free", "cfree", "malloc", "__libc_malloc", "realloc", "__libc_realloc"}


def say(key, value):
    print("@ %s=%s" % (key, value), flush=True)


def stopped(event):
    if not isinstance(event, gdb.SignalEvent):
        return
    say("signal", event.stop_signal)
    frame, depth, stack = gdb.newest_frame(), 0, []
    heap_check = False
    while frame is not None and depth < 64:
        library = gdb.solib_name(frame.pc()) or ""
        described = "#%d %s in %s" % (depth, frame.name() or "??", library or "the host")
        stack.append(described)
        # glibc aborts in free() or malloc() when it finds its heap already damaged: the damage
        # was done earlier, by whoever, so the caller there is where it was found, not its cause.
        heap_check = heap_check or frame.name() in HEAP_FUNCTIONS
        if any(library.startswith(d) for d in PLUGIN_DIRS):
            say("heap_check_frame" if heap_check and event.stop_signal == "SIGABRT" else "plugin_frame", described)
            break
        frame, depth = frame.older(), depth + 1
    say("stack", " | ".join(stack[:8]))


def exited(event):
    say("exit", getattr(event, "exit_code", "unknown"))


gdb.events.stop.connect(stopped)
gdb.events.exited.connect(exited)
