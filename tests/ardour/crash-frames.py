# Loaded into gdb around a host process: when the process stops on a fatal signal, prints the
# signal, the first frame of the crashed stack that lies in the plug-in's libraries (folders in
# KELVO_PLUGIN_DIRS, separated by ':'), if any, and whether glibc's heap check raised it, as
# "@ key=value" lines beside the host's own. Whose fault it was, tries.sh decides.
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
    heap_check, plugin_frame = False, None
    while frame is not None and depth < 64:
        library = gdb.solib_name(frame.pc()) or ""
        described = "#%d %s in %s" % (depth, frame.name() or "??", library or "the host")
        stack.append(described)
        # glibc aborts in free() or malloc() when it finds its heap damaged, by the caller or
        # earlier by anyone: the plug-in's frame below it is reported all the same.
        heap_check = heap_check or (plugin_frame is None and frame.name() in HEAP_FUNCTIONS)
        if plugin_frame is None and any(library.startswith(d) for d in PLUGIN_DIRS):
            plugin_frame = described
        frame, depth = frame.older(), depth + 1
    if plugin_frame is not None:
        say("plugin_frame", plugin_frame)
    if heap_check and event.stop_signal == "SIGABRT":
        say("heap_check", "true")
    say("stack", " | ".join(stack[:8] + ([plugin_frame] if plugin_frame and plugin_frame not in stack[:8] else [])))


def exited(event):
    say("exit", getattr(event, "exit_code", "unknown"))


gdb.events.stop.connect(stopped)
gdb.events.exited.connect(exited)
