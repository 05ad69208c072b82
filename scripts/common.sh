# Shared by the README's commands: installs what is missing and builds. Sourced, not run.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  about="Usage: source scripts/common.sh (from scripts/run, test, bench, fuzz); it does nothing alone."
  case "${1-}" in
    -h | --help) echo "$about" && exit 0 ;;
    *) echo "$about" >&2 && exit 2 ;;
  esac
fi
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"

BUILD_PACKAGES=(build-essential cmake pkg-config libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev
  libcurl4-openssl-dev libssl-dev libwebkit2gtk-4.1-dev libgtest-dev libbenchmark-dev nodejs npm)
TEST_PACKAGES=(xvfb xauth x11-utils python3 sqlite3 chromium)
# scripts/package and its test: the icon renderer, CPack's helpers for the .deb (dpkg-shlibdeps,
# file), and the checkers of the desktop entries, the metainfo and the manual page.
PACKAGE_PACKAGES=(librsvg2-bin dpkg-dev file desktop-file-utils appstream groff-base)
# scripts/test-windows and scripts/package-windows: CMake, the header-only libraries, npm (for
# SQLite's amalgamation), the MinGW-w64 cross-compiler (POSIX threads), GoogleTest's sources,
# Wine to run what it builds, Python and Node for the program test, and zip for the package.
WINDOWS_PACKAGES=(cmake nlohmann-json3-dev libcpp-httplib-dev nodejs npm python3 dpkg-dev
  g++-mingw-w64-x86-64-posix googletest wine64 zip)
# Wine's launcher for 64-bit programs lives in the package's library folder, not on the PATH;
# each build tree has a Wine prefix of its own.
WINE="/usr/lib/wine/wine64"

# Installs the Debian packages that are not installed yet; does nothing when all are there.
ensure_packages() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
  done
  # node and npm may come from outside Debian's packages; a working binary is enough.
  local wanted=()
  for p in "${missing[@]}"; do
    case "$p" in
      nodejs) command -v node >/dev/null || wanted+=("$p") ;;
      npm) command -v npm >/dev/null || wanted+=("$p") ;;
      *) wanted+=("$p") ;;
    esac
  done
  if [ "${#wanted[@]}" -gt 0 ]; then
    echo "Installing: ${wanted[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${wanted[@]}" >&2
  fi
}

# Installs the pinned front-end packages and copies them into the served tree.
ensure_front_end() {
  [ -f "$ROOT/package.json" ] || return 0
  if [ ! -d "$ROOT/node_modules" ] || [ "$ROOT/package-lock.json" -nt "$ROOT/node_modules/.package-lock.json" ]; then
    (cd "$ROOT" && npm ci --no-audit --no-fund --loglevel=error >&2)
  fi
  if [ -x "$ROOT/scripts/vendor" ]; then
    "$ROOT/scripts/vendor"
  fi
}

# The sources the Windows build compiles that Debian ships no Windows build of.
# - SQLite's amalgamation, from the npm package pinned in packaging/windows/package.json (its
#   install scripts would build a Node add-on: skipped).
# - cpp-httplib's implementation: Debian's header declares it and keeps it in its Linux
#   library, so the Debian source package of the installed version is fetched (apt-get source,
#   with lists of its own under build-windows/third_party/apt, leaving the system's alone) and
#   split the way Debian splits it; the header is identical to the installed one.
ensure_windows_sources() {
  local dir="$ROOT/packaging/windows"
  if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
    (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >&2)
  fi
  local third="$ROOT/build-windows/third_party"
  [ -f "$third/cpp-httplib/httplib.cc" ] && return 0
  local version apt="$third/apt"
  version="$(dpkg-query -W -f='${Version}' libcpp-httplib-dev)"
  rm -rf "$apt" "$third/cpp-httplib-source"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$apt/download"
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  printf 'deb-src [signed-by=%s] http://deb.debian.org/debian bookworm main\n' "$keyring" > "$apt/sources.list"
  printf 'deb-src [signed-by=%s] http://deb.debian.org/debian-security bookworm-security main\n' "$keyring" >> "$apt/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o APT::Sandbox::User=root)
  apt-get -qq "${opts[@]}" update >&2
  (cd "$apt/download" && apt-get -qq "${opts[@]}" source --download-only "cpp-httplib=$version" >&2)
  dpkg-source --no-check -x "$apt/download"/cpp-httplib_*.dsc "$third/cpp-httplib-source" >&2
  (cd "$third" && python3 cpp-httplib-source/split.py -o cpp-httplib >&2)
  rm -rf "$apt/lists" "$apt/cache"
}

# configure_and_build PRESET [cmake --build args...]: configures with the CMake preset of that
# name (CMakePresets.json) every time, so the build directory always has the preset's options
# whichever script configured it before, then builds the build preset of the same name.
configure_and_build() {
  local preset="$1"; shift
  (cd "$ROOT" && cmake --preset "$preset" >&2 && cmake --build --preset "$preset" -j "$JOBS" "$@" >&2)
}

# Prints the running script's usage, its header comment (the comment lines after the first
# line), on standard output with status 0 or on standard error with any other, and exits.
usage_exit() {
  local text
  text="$(sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0")"
  if [ "$1" -eq 0 ]; then echo "$text"; else echo "$text" >&2; fi
  exit "$1"
}

# For scripts that take no arguments: --help prints the usage; anything else is refused (2).
no_arguments() {
  [ $# -eq 0 ] && return 0
  case "$1" in
    -h | --help) usage_exit 0 ;;
    *)
      echo "$(basename "$0"): unexpected argument: $1" >&2
      usage_exit 2
      ;;
  esac
}
