# Shared by the README's commands: installs what is missing and builds. Sourced, not run.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc)"

BUILD_PACKAGES=(build-essential cmake pkg-config libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev
  libcurl4-openssl-dev libssl-dev libwebkit2gtk-4.1-dev libgtest-dev libbenchmark-dev nodejs npm)
TEST_PACKAGES=(xvfb xauth x11-utils python3 sqlite3 chromium)
# scripts/package and its test: the icon renderer, CPack's helpers for the .deb (dpkg-shlibdeps,
# file), and the checkers of the desktop entries, the metainfo and the manual page.
PACKAGE_PACKAGES=(librsvg2-bin dpkg-dev file desktop-file-utils appstream groff-base)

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

# configure_and_build DIR [cmake args...]
configure_and_build() {
  local dir="$1"; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >&2
  fi
  cmake --build "$dir" -j "$JOBS" >&2
}
