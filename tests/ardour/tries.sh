# Sourced by run-ardour-tests (and its fixture test, test-tries): how a job's tries run under gdb
# and what each try came to. The caller defines ardour_try LOG PROGRAM ARGS... (one try, under gdb
# with CRASH_GDB's settings, its output in LOG) and sets RESULTS and TRIES, and CRASH_FRAMES where
# gdb must read crash-frames.py from elsewhere (inside a Debian root).
TRIES_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

said() { sed -n "s/^@ $2=//p" "$1" | tail -n1; }   # said LOG KEY

# glibc's last word on its heap in a log ("free(): invalid next size (normal)"), if it had one.
glibc_message() {
    grep -aoE '^([a-z_]+\(\): [a-z].*|double free or corruption.*|corrupted [a-z].*|malloc_check_get_size: .*)' "$1" |
        tail -n1 || true
}

# gdb's settings for a try (CRASH_GDB, before "-ex run"): it stops only on a fatal signal, where
# crash-frames.py reads the stack. A checked try runs with glibc's malloc check, which glibc 2.34
# and later keep in a library of its own.
crash_gdb() {   # crash_gdb CHECKED
    CRASH_GDB=(-ex 'set debuginfod enabled off' -ex 'set debug-file-directory /nonexistent')
    [ "$1" != true ] ||
        CRASH_GDB+=(-ex 'set environment LD_PRELOAD libc_malloc_debug.so.0' -ex 'set environment MALLOC_CHECK_ 3')
    CRASH_GDB+=(-ex 'handle all nostop noprint pass' -ex 'handle SIGSEGV SIGBUS SIGABRT SIGFPE SIGILL stop print'
        -x "${CRASH_FRAMES:-$TRIES_HERE/crash-frames.py}")
}

# What one try came to: try_verdict LOG PRODUCED CHECKED, PRODUCED saying whether the try gave the
# job's result, CHECKED whether it ran with glibc's malloc check. Sets OUTCOME; MESSAGE, glibc's;
# FAULT, the plug-in's failure if it had one; and NEXT: "retry" only when the try produced nothing
# and the log shows a host failure (a fatal signal with no plug-in frame, a time-out, an error of
# Ardour's, an export it reports as failed); "check" when glibc's heap check aborted with the
# plug-in's code on the stack, where the plug-in may only have found damage done before; else
# "stop". A double free or an invalid pointer is the plug-in's at once; so is a second abort with
# its code on the stack, under the check, or a check that did not run (SUSPECT carries the first).
try_verdict() {
    local log=$1 produced=$2 checked=$3 signal frame host="" suspect=${SUSPECT:-}
    signal=$(said "$log" signal) frame=$(said "$log" plugin_frame)
    OUTCOME="" FAULT="" NEXT=stop SUSPECT="" MESSAGE=$(glibc_message "$log")
    if [ -n "$frame" ]; then
        local died="died by $signal${MESSAGE:+ (glibc: $MESSAGE)} with the plug-in's code on the crashed stack: $frame"
        if [ "$signal" = SIGABRT ] && [ "$(said "$log" heap_check)" = true ] && [ "$checked" != true ] &&
            ! grep -qE 'double free|invalid pointer' <<<"$MESSAGE"; then
            NEXT=check SUSPECT=$died
            OUTCOME="$died; tried again with glibc's malloc check"
        else
            FAULT=$died
            [ "$checked" != true ] || FAULT+=" (under glibc's malloc check)"
            OUTCOME=$FAULT
        fi
    else
        [ -z "$signal" ] || host+=" died by $signal${MESSAGE:+ (glibc: $MESSAGE)};"
        [ -z "$(said "$log" timeout)" ] || host+=" hung for $(said "$log" timeout) s;"
        [ -z "$(said "$log" error)" ] || host+=" error: $(said "$log" error);"
        [ "$(said "$log" exported)" != false ] || host+=" its export failed;"
        if [ -n "$suspect" ] && [[ "$(said "$log" error)" == "not run"* ]]; then
            FAULT="$suspect; the try with glibc's malloc check that could clear it did not run"
            OUTCOME=$FAULT
            return
        fi
        [ -z "$host" ] || OUTCOME="Ardour${host%;}"
        [ "$produced" = true ] || [ -z "$host" ] || NEXT=retry
    fi
    if [ "$produced" = true ]; then
        OUTCOME="produced${OUTCOME:+, then }$OUTCOME"
    else
        OUTCOME="nothing produced; ${OUTCOME:-no host failure in the log}"
    fi
}

# Runs a job until it produces its result (PRODUCED TRY says whether it did), as try_verdict
# decides: up to TRIES tries, and one more with glibc's malloc check. Every try's lines go into
# RESULTS/JOB.kv as try.N.KEY, with its outcome, glibc's message and the plug-in's fault, if any;
# the last try's also as KEY; a heap abort over the plug-in's code that sent the job to the malloc
# check as try.N.heap_abort, which the judge reports whatever the check found. Sets TRY to the last
# try's number; succeeds when it produced.
run_job() {   # run_job JOB PRODUCED PROGRAM ARGS...
    local job=$1 produced=$2 log made checked=false limit=$TRIES
    shift 2
    : >"$RESULTS/$job.kv"
    TRY=0 SUSPECT=""
    while [ "$TRY" -lt "$limit" ]; do
        TRY=$((TRY + 1))
        log="$RESULTS/$job.try$TRY.log"
        crash_gdb "$checked"
        ardour_try "$log" "$@"
        made=false
        ! "$produced" "$TRY" || made=true
        try_verdict "$log" "$made" "$checked"
        {
            sed -n "s/^@ /try.$TRY./p" "$log"
            [ "$checked" != true ] || echo "try.$TRY.malloc_check=true"
            [ -z "$MESSAGE" ] || echo "try.$TRY.glibc=$MESSAGE"
            [ -z "$FAULT" ] || echo "try.$TRY.plugin_fault=$FAULT (log $job.try$TRY.log)"
            [ "$NEXT" != check ] || echo "try.$TRY.heap_abort=$SUSPECT (log $job.try$TRY.log)"
            echo "try.$TRY.outcome=$OUTCOME (log $job.try$TRY.log)"
        } >>"$RESULTS/$job.kv"
        echo "      $job, try $TRY: $OUTCOME"
        case $NEXT in
            check) checked=true limit=$((limit + 1)) ;;
            retry) ;;
            *) break ;;
        esac
    done
    sed -n "s/^try\.$TRY\.//p" "$RESULTS/$job.kv" >>"$RESULTS/$job.kv"
    [ "$made" = true ]
}

# The last try's export, as the judge finds it (file=PATH in RESULTS/JOB.kv), if that try left one:
# an export whose try died before exporting, or a reopen whose save failed, leaves no folder.
record_export() {
    local file
    [ -d "$RESULTS/$JOB.try$TRY" ] || return 0
    file=$(find "$RESULTS/$JOB.try$TRY" -name '*.wav' | head -n1)
    [ -z "$file" ] || echo "file=${file#"$RESULTS/"}" >>"$RESULTS/$JOB.kv"
}
