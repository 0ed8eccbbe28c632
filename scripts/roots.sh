# Debian roots (sourced by common.sh). scripts/debian-root makes them into ROOT_CACHE, where they
# stay as made. A script enters one in a place of its own under ROOT_PLACES: a throw-away overlay
# over it (or, for its maker, the folder itself), with /proc and the folders it names bound at the
# same paths. Everything it mounts lies under its place, and one rule undoes any place: unmount
# everything under it, deepest first, then delete it. A place whose script is gone (a ctest
# time-out kills with SIGKILL) is undone the same way before the next root is entered.

# One cache for whoever runs the scripts (sudo resets HOME): the roots are made and owned by root.
ROOT_CACHE=${KELVO_ROOT_CACHE:-/var/cache/kelvo-roots}
ROOT_PLACES=${KELVO_ROOT_PLACES:-/var/tmp/kelvo-root-places}

# The process as "PID START": the start time tells a live script from a new one with its old PID.
process_id() { echo "$1 $(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f20)"; }

# Mount points under a folder, deepest first (/proc/self/mountinfo writes a space as \040).
mounts_under() {
    local point
    while read -r _ _ _ _ point _; do
        point=$(printf '%b' "$point")
        [[ "$point/" != "$1/"* ]] || echo "$point"
    done </proc/self/mountinfo | LC_ALL=C sort -r
}

# The one cleanup rule. A lazy unmount detaches a mount that a killed run's orphans still use; the
# place is deleted only when nothing is mounted under it any more, so no bound folder and no
# template is ever deleted through it.
root_undo() {   # root_undo PLACE
    local point left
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
    for place in "$ROOT_PLACES"/*/; do
        place=${place%/}
        [ -f "$place/owner" ] || continue
        owner=$(cat "$place/owner")
        if [ "${1:-}" = mine ]; then
            [ "$owner" = "$(process_id $$)" ] || continue
        else
            [ "$owner" != "$(process_id "${owner%% *}")" ] || continue
            log "undoing $place, left by a run that is gone"
        fi
        root_undo "$place" || true
    done
}

# root_enter [--writable] [--as-me] ROOT [FOLDER...]: enters ROOT (a folder of scripts/debian-root)
# in a new place, undone when this script ends however it ends (root_leave undoes it sooner).
# --writable: the root itself, to make it, instead of an overlay; --as-me: IN_ROOT runs its
# command as the caller's user, so that it leaves no files of root's in the caller's folders.
# Sets ROOT_DIR (the root as seen from here) and IN_ROOT (a command prefix that runs COMMAND in it).
root_enter() {
    local writable=false as_me=false
    while [[ "${1:-}" == --* ]]; do
        case $1 in --writable) writable=true ;; --as-me) as_me=true ;; esac
        shift
    done
    local template=$1 folder
    shift
    root_sweep
    as_root mkdir -p "$ROOT_PLACES"
    ROOT_PLACE=$(as_root mktemp -d "$ROOT_PLACES/XXXXXXXX")
    as_root chmod 755 "$ROOT_PLACE"   # any user's later run reads its owner
    process_id $$ | as_root tee "$ROOT_PLACE/owner" >/dev/null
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
    for folder in "$@"; do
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
