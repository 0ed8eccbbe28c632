# Debian roots (sourced by common.sh). scripts/debian-root makes them into ROOT_CACHE, where they
# stay as made. A script enters one in a place of its own under ROOT_PLACES: a throw-away overlay
# over it (or, for its maker, the folder itself), with /proc and the folders it names bound at the
# same paths. Everything it mounts lies under its place, and one rule undoes any place: unmount
# everything under it, deepest first, then delete it. A place whose script is gone (a ctest
# time-out kills with SIGKILL) is undone the same way before the next root is entered.
# Root mounts, deletes and writes in both folders, so it uses them only when root alone can change
# them and the way to them.

# One cache for whoever runs the scripts (sudo resets HOME): the roots are made and owned by root.
ROOT_CACHE=${KELVO_ROOT_CACHE:-/var/cache/kelvo-roots}
ROOT_PLACES=${KELVO_ROOT_PLACES:-/var/lib/kelvo-root-places}

# The user who runs this script: through sudo, the one who ran sudo, who may have root do anything.
caller_uid() { if [ "$(id -u)" -eq 0 ]; then echo "${SUDO_UID:-0}"; else id -u; fi; }

# Whether root alone can change FOLDER: it and each folder on the way from / are root's and no
# symlink; a folder on the way may let others write only under the sticky bit, where what root
# made in it stays root's; FOLDER lets no one else write. --bound, for a folder that root binds
# into a root: the caller's folders count as root's, and FOLDER too may let others write under the
# sticky bit (as /tmp/.X11-unix does).
root_owned() {   # root_owned [--bound] FOLDER
    local owners=0 bound=false way="" name uid mode type names=() who="root alone"
    if [ "$1" = --bound ]; then
        owners="0 $(caller_uid)" bound=true
        [ "$owners" = "0 0" ] || who="root and user ${owners#0 } alone"
        shift
    fi
    if [[ "$1" != /* ]] || [ "$(realpath -ms -- "$1")" != "$1" ]; then
        echo "$1 is no plain absolute path" >&2
        return 1
    fi
    IFS=/ read -ra names <<<"$1"
    for name in "${names[@]}"; do
        way=${way%/}/$name
        if ! read -r uid mode type < <(stat -c '%u %a %F' -- "$way" 2>/dev/null); then
            echo "$way is missing" >&2
            return 1
        fi
        mode=$((8#$mode))
        if [ "$type" != directory ] || [[ " $owners " != *" $uid "* ]] || { [ $((mode & 8#022)) -ne 0 ] &&
           { { [ "$way" = "$1" ] && [ "$bound" = false ]; } || [ $((mode & 8#1000)) -eq 0 ]; }; }; then
            echo "refusing $1: $who cannot change $way (a $type of user $uid, mode $(printf %o $mode))" >&2
            return 1
        fi
    done
}

# Makes FOLDER as root with MODE (755 unless given) unless it is there, and refuses it unless root
# alone can change it and it lets others in no further than MODE does.
root_folder() {   # root_folder FOLDER [MODE]
    local mode=${2:-755} now
    [ -e "$1" ] || [ -L "$1" ] || as_root mkdir -m "$mode" "$1" || true
    root_owned "$1" || return 1
    now=$(stat -c %a -- "$1")
    if [ $((8#$now & 8#777 & ~8#$mode)) -ne 0 ]; then
        echo "refusing $1: its mode $now lets others in further than $mode" >&2
        return 1
    fi
}

# The process as "PID START": the start time tells a live script from a new one with its old PID.
process_id() { echo "$1 $(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20)"; }

# Whether the script OWNER ("PID START") is gone: no process has its PID, or one that started at
# another time. One that this user cannot see (/proc mounted with hidepid hides other users'
# processes, root's among them) counts as the script: kill tells that it is there, not its start.
script_gone() {   # script_gone OWNER
    local pid=${1%% *} now
    [[ "$pid" =~ ^[1-9][0-9]*$ ]] || return 0
    now=$(process_id "$pid")
    if [ "$now" != "$pid " ]; then
        [ "$now" != "$1" ]
    else
        [[ "$(LC_ALL=C; kill -0 "$pid" 2>&1)" == *"No such process"* ]]
    fi
}

# Mount points under a folder, deepest first (/proc/self/mountinfo writes a space as \040).
mounts_under() {
    local point
    while read -r _ _ _ _ point _; do
        point=$(printf '%b' "$point")
        [[ "$point/" != "$1/"* ]] || echo "$point"
    done </proc/self/mountinfo | LC_ALL=C sort -r
}

# The one cleanup rule, for a place of root_enter's only: a folder of ROOT_PLACES by the name
# mktemp gave it. A lazy unmount detaches a mount that a killed run's orphans still use; the place
# is deleted only when nothing is mounted under it any more, so no bound folder and no template is
# ever deleted through it.
root_undo() {   # root_undo PLACE
    local point left
    if [[ "$1" != "$ROOT_PLACES"/* ]] || [[ ! "${1#"$ROOT_PLACES"/}" =~ ^[A-Za-z0-9]{8}$ ]] || ! root_owned "$1"; then
        echo "\"$1\" is no place in $ROOT_PLACES: nothing undone" >&2
        return 1
    fi
    while read -r point; do
        [ -z "$point" ] || as_root umount -l "$point"
    done < <(mounts_under "$1")
    left=$(mounts_under "$1")
    if [ -n "$left" ]; then
        echo "still mounted, so $1 is kept: $left" >&2
        return 1
    fi
    as_root rm -rf --one-file-system "$1"
}

# Undoes the places of scripts that are gone, or (with an argument) those of this script.
root_sweep() {   # root_sweep [mine]
    local place owner
    [ -e "$ROOT_PLACES" ] || [ -L "$ROOT_PLACES" ] || return 0
    root_owned "$ROOT_PLACES" || return 1
    for place in "$ROOT_PLACES"/*/; do
        place=${place%/}
        [ -f "$place/owner" ] || continue
        owner=$(cat "$place/owner")
        if [ "${1:-}" = mine ]; then
            [ "$owner" = "$(process_id $$)" ] || continue
        else
            script_gone "$owner" || continue
            log "undoing $place, left by a run that is gone"
        fi
        root_undo "$place" || true
    done
}

# root_enter [--writable] [--as-me] ROOT [FOLDER...]: enters ROOT (a folder of scripts/debian-root)
# in a new place, undone when this script ends however it ends (root_leave undoes it sooner), with
# each FOLDER bound unless another user than root and the caller could change it (root_owned --bound).
# --writable: the root itself, to make it, instead of an overlay; --as-me: IN_ROOT runs its
# command as the caller's user, so that it leaves no files of root's in the caller's folders.
# Sets ROOT_DIR (the root as seen from here) and IN_ROOT (a command prefix that runs COMMAND in it).
# The place names the root it uses (in its file "uses"), which is then not deleted meanwhile.
root_enter() {
    local writable=false as_me=false
    while [[ "${1:-}" == --* ]]; do
        case $1 in --writable) writable=true ;; --as-me) as_me=true ;; esac
        shift
    done
    local template folder bound=()
    template=$(realpath -e -- "$1") || return 1
    shift
    for folder in "$@"; do
        folder=$(realpath -ms -- "$folder")
        root_owned --bound "$folder" || return 1
        bound+=("$folder")
    done
    root_sweep || return 1
    root_folder "$ROOT_PLACES" || return 1
    ROOT_PLACE=$(as_root mktemp -d "$ROOT_PLACES/XXXXXXXX")
    as_root chmod 755 "$ROOT_PLACE"   # any user's later run reads its owner and its root
    process_id $$ | as_root tee "$ROOT_PLACE/owner" >/dev/null
    echo "$template" | as_root tee "$ROOT_PLACE/uses" >/dev/null
    if [ -z "${ROOT_LEAVE_SET:-}" ]; then
        at_exit root_sweep mine
        ROOT_LEAVE_SET=1
    fi
    ROOT_DIR="$ROOT_PLACE/root"
    as_root mkdir "$ROOT_DIR"
    if [ "$writable" = true ]; then
        as_root mount --bind "$template" "$ROOT_DIR"
    else
        as_root mkdir "$ROOT_PLACE/upper" "$ROOT_PLACE/scratch"
        as_root mount -t overlay overlay \
            -o "lowerdir=$template,upperdir=$ROOT_PLACE/upper,workdir=$ROOT_PLACE/scratch" "$ROOT_DIR"
    fi
    # Programs find themselves through /proc/self/exe.
    as_root mount -t proc proc "$ROOT_DIR/proc"
    for folder in "${bound[@]}"; do
        as_root mkdir -p "$ROOT_DIR$folder"
        as_root mount --bind "$folder" "$ROOT_DIR$folder"
    done
    IN_ROOT=(chroot)
    [ "$as_me" != true ] || [ "$(id -u)" -eq 0 ] || IN_ROOT+=("--userspec=$(id -u):$(id -g)")
    IN_ROOT+=("$ROOT_DIR")
    # The caller's environment goes in with the command, as it does without sudo.
    [ "$(id -u)" -eq 0 ] || IN_ROOT=(sudo --preserve-env "${IN_ROOT[@]}")
}

root_leave() { root_undo "$ROOT_PLACE"; }

# A cached root is made anew beside the one in use, never in its place: runs may have it as an
# overlay's lower folder, or hold its path to enter it later. Its generations are the folders
# NAME.SECONDS, SECONDS when each was made (plain NAME, made by earlier versions of debian-root,
# counts as made at 0); the newest is the current one.
root_generations() {   # root_generations NAME: prints "SECONDS FOLDER" for each, newest first
    local folder
    for folder in "$1" "$1".*; do
        [ -f "$folder/.made-with" ] || continue
        if [ "$folder" = "$1" ]; then echo "0 $folder"
        elif [[ "${folder#"$1".}" =~ ^[0-9]+$ ]]; then echo "${folder#"$1".} $folder"; fi
    done | sort -rn
}

# root_renew NAME MAKER...: MAKER FOLDER makes a root into the empty FOLDER (root's, beside NAME's
# generations; .made-with written last), which then becomes NAME's current generation, RENEWED.
root_renew() {
    local name=$1 new
    shift
    new=$(as_root mktemp -d "$name.new.XXXXXX")
    as_root chmod 755 "$new"   # the root's own /
    "$@" "$new"
    RENEWED="$name.$(date +%s)"
    as_root mv -T "$new" "$RENEWED"
}

# One maker of cached roots at a time (scripts/debian-root): root_cache_lock SECONDS waits that
# long at most, then holds the lock until this script ends. The lock is ROOT_CACHE/.lock, a folder
# that root alone may open (what any user may open, any user may hold locked for ever), held by a
# process of root's until the pipe into it from this script closes: when the script ends, however
# it ends.
root_cache_lock() {   # root_cache_lock SECONDS
    local lock="$ROOT_CACHE/.lock" state=""
    root_folder "$ROOT_CACHE" && root_folder "$lock" 700 || return 1
    coproc ROOT_LOCK { as_root flock -w "$1" "$lock" sh -c 'echo locked && exec cat >/dev/null'; }
    read -r -u "${ROOT_LOCK[0]}" state || true
    [ "$state" = locked ] || { echo "another run has held $lock for $1 s" >&2; return 1; }
}

# Whether a place names FOLDER as the root it uses.
root_used() { grep -qsxF "$1" "$ROOT_PLACES"/*/uses; }

# Deletes NAME's earlier generations that no place uses, once the generation after each has been
# current for a day (a run holds the path it was given for less than that before it enters it),
# and the makings that a killed maker left.
root_prune() {   # root_prune NAME
    local made folder since=""
    while read -r made folder; do
        if [ -n "$since" ] && [ $(($(date +%s) - since)) -gt 86400 ] && ! root_used "$folder"; then
            log "deleting $folder, replaced $(( ($(date +%s) - since) / 86400 )) days ago"
            as_root rm -rf --one-file-system "$folder"
        fi
        since=$made
    done < <(root_generations "$1")
    for folder in "$1".new.*; do
        [ ! -d "$folder" ] || root_used "$folder" || as_root rm -rf --one-file-system "$folder"
    done
}
