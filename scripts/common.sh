# Shared helpers for the project scripts (sourced, not run).
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
DEPS="$ROOT/.deps"          # git-ignored: downloaded sources, private apt state, tools
APT_DIR="$DEPS/apt"
# ccache then hashes paths relative to the checkout, so another clone or worktree reuses its results.
# The build folder is left out of the hash even where debug information would name it (JUCE's
# juceaide, built in Debug for every build folder; the sanitizer builds): it then names the folder
# that compiled it first.
export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
# Builds carry the date of the latest changelog entry where they would carry the time they were
# made (JUCE compiles __DATE__ and __TIME__ in, and GCC reads SOURCE_DATE_EPOCH), so that the same
# sources give the same binaries and packages.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(date -d "$(sed -n 's/^ -- .*>  //p' "$ROOT/packaging/changelog" | head -n1)" +%s)
    export SOURCE_DATE_EPOCH
fi

# The Debian architecture to build for (scripts/build, scripts/package): the machine's own unless set.
KELVO_ARCH=${KELVO_ARCH:-$(dpkg --print-architecture)}
export KELVO_ARCH

log() { printf '\033[1m==> %s\033[0m\n' "$*"; }

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# What a script sets up outside itself (mounts, a kernel setting, work in the background) is undone
# when it ends, however it ends: `at_exit COMMAND...` adds a step; the steps run newest first.
AT_EXIT=()
at_exit() {
    AT_EXIT+=("$(printf '%q ' "$@")")
    trap run_at_exit EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
}
run_at_exit() {
    local i
    for ((i = ${#AT_EXIT[@]} - 1; i >= 0; i--)); do eval "${AT_EXIT[i]}" || true; done
    AT_EXIT=()
}

# Stops TARGET (a process, or -GROUP for a process group) with SIGTERM; SIGKILL when it has not
# ended within SECONDS, and then fails.
terminate() {
    local target=$1 deadline=$((SECONDS + $2))
    kill -TERM -- "$target" 2>/dev/null || return 0
    while kill -0 -- "$target" 2>/dev/null; do
        if [ $SECONDS -ge $deadline ]; then
            kill -KILL -- "$target" 2>/dev/null || true
            return 1
        fi
        sleep 0.1
    done
}

# Work done in the background while other work runs: `in_background NAME COMMAND...` starts it,
# its output kept in a log of its own; `finish NAME WHAT [shown]` waits for it, prints the log and
# stops when it failed (WHAT says what is missing then), prints it anyway when asked (a job that
# tests), and sets RESULT to its last line (a path) and TOOK to the seconds since it started;
# `stop_job NAME` stops it sooner. A job runs in a process group of its own, which is stopped, with
# everything it started, when this script ends before the job does; a job once finished or stopped
# is forgotten, so that no later process given its number is stopped in its place.
declare -A JOB_PID JOB_LOG JOB_START
in_background() {
    local name=$1
    shift
    JOB_LOG[$name]=$(mktemp) JOB_START[$name]=$SECONDS
    set -m
    "$@" >"${JOB_LOG[$name]}" 2>&1 </dev/null &
    JOB_PID[$name]=$!
    set +m
    at_exit stop_job "$name"
}
finish() {
    local status=0
    wait "${JOB_PID[$1]}" || status=$?
    unset "JOB_PID[$1]"
    [ "$status" -eq 0 ] || { cat "${JOB_LOG[$1]}"; echo "$2" >&2; exit 1; }
    [ "${3:-}" != shown ] || cat "${JOB_LOG[$1]}"
    RESULT=$(tail -n1 "${JOB_LOG[$1]}") TOOK=$((SECONDS - JOB_START[$1]))
    rm -f "${JOB_LOG[$1]}"
}
stop_job() {
    [ -n "${JOB_PID[$1]:-}" ] || return 0
    if kill -0 -- "-${JOB_PID[$1]}" 2>/dev/null; then
        log "stopping the background work \"$1\""
        terminate "-${JOB_PID[$1]}" 30 || true
    fi
    unset "JOB_PID[$1]"
    rm -f "${JOB_LOG[$1]}"
}

# Installs the Debian packages given that are not installed yet.
need_packages() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        log "installing ${missing[*]}"
        # Another apt may hold dpkg's lock (a second script, a helper): wait for it, not forever.
        as_root apt-get -o DPkg::Lock::Timeout=900 update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
            --no-install-recommends "${missing[@]}"
    fi
}

# The machine's own Debian mirror, read from its apt sources so no host name lives in the repo.
debian_mirror() {
    local uri
    uri=$(grep -hE '^\s*URIs:' /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '{print $2}' | grep -E '/debian/?$' | head -n1 || true)
    if [ -z "$uri" ]; then
        uri=$(grep -hE '^\s*deb\s' /etc/apt/sources.list 2>/dev/null | awk '{print $2}' | grep -E '/debian/?$' | head -n1 || true)
    fi
    [ -n "$uri" ] || { echo "no Debian mirror found in the apt sources" >&2; return 1; }
    echo "${uri%/}"
}

# apt-get against a private configuration with trixie's source index only; /etc/apt stays untouched.
private_apt() {
    mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/sources.list.d"
    if [ ! -f "$APT_DIR/sources.list" ]; then
        echo "deb-src $(debian_mirror) trixie main" > "$APT_DIR/sources.list"
    fi
    apt-get -q \
        -o Dir::Etc::sourcelist="$APT_DIR/sources.list" \
        -o Dir::Etc::sourceparts="$APT_DIR/sources.list.d" \
        -o Dir::State::Lists="$APT_DIR/lists" \
        -o APT::Get::Only-Source=true \
        "$@"
}

private_apt_update() {
    if [ -z "$(ls "$APT_DIR/lists" 2>/dev/null | grep Sources || true)" ]; then
        log "reading trixie's source index"
        private_apt update -qq
    fi
}

# Lets this x86_64 machine run programs of another Debian architecture (arm64) as if native, chroot
# included: qemu-user-static registered with the kernel's binfmt_misc (flag F keeps the interpreter
# open, so it works inside a root too). It is a setting of the whole machine: what this script
# registers (or mounts) it takes back when it ends; what was there before stays.
need_foreign_arch() {
    local qemu
    case "$1" in
        arm64) qemu=qemu-aarch64 ;;
        *) echo "no emulator known for $1" >&2; return 1 ;;
    esac
    need_packages qemu-user-static
    local misc=/proc/sys/fs/binfmt_misc
    if [ ! -f "$misc/register" ]; then
        as_root mount -t binfmt_misc binfmt_misc "$misc"
        at_exit as_root umount "$misc"
    fi
    if [ ! -f "$misc/$qemu" ]; then
        as_root sh -c "cat /usr/lib/binfmt.d/$qemu.conf > $misc/register"
        at_exit as_root sh -c "echo -1 > $misc/$qemu"
    fi
}

# Whether KELVO_ARCH is another architecture than the machine's.
is_cross_build() { [ "$KELVO_ARCH" != "$(dpkg --print-architecture)" ]; }
# The build folder for KELVO_ARCH: build/ for the machine's own, build-ARCH/ for a cross build.
arch_build_dir() { if is_cross_build; then echo "$ROOT/build-$KELVO_ARCH"; else echo "$ROOT/build"; fi; }
# CMake's toolchain file for a cross build to KELVO_ARCH: cmake/<GNU multiarch triplet>.cmake.
toolchain_file() { echo "$ROOT/cmake/$(dpkg-architecture -a "$KELVO_ARCH" -qDEB_HOST_MULTIARCH 2>/dev/null).cmake"; }

# The licences of everything the release archives compile in; the AGPL's full text comes from LICENSE.
release_copyright() {
    cat "$ROOT/packaging/copyright"
    printf '\nLicense: AGPL-3\n'
    sed -e 's/^$/./' -e 's/^/ /' "$ROOT/LICENSE"
}

# The Windows build's Debian 13 root (scripts/build-windows): MinGW-w64 and zlib for it, CMake and
# the native compiler and headers JUCE's own build tool needs, Wine to run what is built (under
# Xvfb), NSIS and zip for the installer and the archive, GoogleTest's sources for the unit tests.
WINDOWS_ROOT_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    libz-mingw-w64-dev cmake ninja-build ccache g++ pkg-config libfreetype-dev libfontconfig1-dev
    libpng-dev libjpeg-dev zlib1g-dev libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev
    libxcomposite-dev fonts-dejavu-core wine wine64 wine32:i386 xvfb xauth nsis zip googletest)

source "$ROOT/scripts/roots.sh"
