# shellcheck shell=bash
# Shared by scripts/setup, build, test and run (sourced, not run).
#
# Each step says what it does on standard error, one line a step, so that a
# first run that installs and builds shows its progress while a run with
# nothing to do prints nothing but the program's own output.
#
#   ZELTAN_BUILD_DIR            the build folder (default build/ in the checkout)
#   CMAKE_BUILD_PARALLEL_LEVEL  build jobs (default: one a processor)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ZELTAN_BUILD_DIR:-$root/build}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}"
script_name="$(basename "$0")"
# Set once a step has printed something.
said_something="${said_something:-}"

say() {
    echo "$script_name: $*" >&2
    said_something=1
}

# How a folder is shown: relative to the checkout where it lies inside it.
shown_path() {
    case "$1" in
        "$root"/*) echo "${1#"$root"/}" ;;
        *) echo "$1" ;;
    esac
}

# Installs the Debian packages of scripts/setup that are missing.
install_packages() {
    local packages=("$@") missing=() p
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    say "installing ${#missing[@]} packages: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null; then
            say "installing needs root: run scripts/setup as root, or install them yourself"
            return 1
        fi
        sudo=(sudo)
        if ! sudo -n true 2>/dev/null; then
            say "apt-get needs root to install them: sudo asks for your password"
        fi
    fi
    export DEBIAN_FRONTEND=noninteractive
    say "updating the package lists (apt-get update)"
    "${sudo[@]}" apt-get update -qq
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
    say "installed ${#missing[@]} packages"
}

# configure DIR [CMAKE_OPTION...]: configures DIR when it has not been, or
# when options are given. cmake's own output goes to DIR/configure.log and
# is shown when it fails.
configure() {
    local dir="$1"
    shift
    if [ -f "$dir/CMakeCache.txt" ] && [ $# -eq 0 ]; then return 0; fi
    say "configuring $(shown_path "$dir")${*:+ ($*)}"
    mkdir -p "$dir"
    if ! cmake -S "$root" -B "$dir" "$@" >"$dir/configure.log" 2>&1; then
        cat "$dir/configure.log" >&2
        say "configuring $(shown_path "$dir") failed"
        return 1
    fi
}

# compile DIR [TARGET...]: builds the targets (all without one). Progress
# lines (cmake's "[ 42%] Building ..." or ninja's "[12/345] ...") are shown,
# on a terminal as one line rewritten in place; "Built target", the "-- "
# lines of a configure step the build reruns and the like are not, so a
# build with nothing to do prints nothing. Compiler messages always show.
compile() {
    local dir="$1"
    shift
    local args=(--build "$dir" -j"$jobs")
    [ $# -gt 0 ] && args+=(--target "$@")
    local tty='' width=80 line shown=''
    if [ -t 2 ]; then
        tty=1
        width=$(stty size 2>/dev/null </dev/tty | cut -d' ' -f2)
        [ -n "$width" ] && [ "$width" -gt 10 ] || width=80
    fi
    set +e
    cmake "${args[@]}" 2>&1 | {
        while IFS= read -r line; do
            case "$line" in
                *"Built target "* | "Scanning dependencies of target "* | \
                    "Consolidate compiler generated dependencies of target "* | \
                    "ninja: no work to do." | *"] Re-checking globbed directories"* | \
                    "make"*": Entering directory "* | \
                    "make"*": Leaving directory "* | "-- "* | "")
                    continue
                    ;;
            esac
            if [[ $line =~ ^\[\ *[0-9]+%\]\ |^\[[0-9]+/[0-9]+\]\  ]]; then
                if [ -n "$tty" ]; then
                    line="$script_name: $line"
                    printf '\r\033[K%s' "${line:0:$((width - 1))}" >&2
                    shown=progress
                    continue
                fi
                line="$script_name: $line"
            fi
            [ "$shown" = progress ] && printf '\r\033[K' >&2
            echo "$line" >&2
            shown=line
        done
        [ "$shown" = progress ] && printf '\r\033[K' >&2
        [ -n "$shown" ]
    }
    local status=("${PIPESTATUS[@]}")
    set -e
    # The filter's status says whether it showed anything.
    [ "${status[1]}" -eq 0 ] && said_something=1
    if [ "${status[0]}" -ne 0 ]; then
        say "building in $(shown_path "$dir") failed"
        return 1
    fi
    if [ "${status[1]}" -eq 0 ]; then
        say "built ${*:-everything} in $(shown_path "$dir")"
    fi
}
