# Shared by scripts/test and scripts/run: install what is missing, then configure and build.
# shellcheck shell=bash

kalbrin_root() { cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd; }

# Installs the Debian packages of scripts/packages.txt (and any given) that are not installed yet.
kalbrin_install_packages() {
  local root; root=$(kalbrin_root)
  local wanted missing=()
  wanted=$(grep -v '^#' "$root/scripts/packages.txt" | grep -v '^$')
  for p in $wanted "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing Debian packages: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; return 1; }
    sudo="sudo"
  fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq || echo "apt-get update failed; trying with the lists at hand" >&2
  $sudo apt-get install -y -qq "${missing[@]}"
}

# The number of build jobs: KALBRIN_JOBS when set, else one per processor.
kalbrin_jobs() {
  local jobs="${KALBRIN_JOBS:-}"
  if [ -z "$jobs" ]; then
    nproc
  elif [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "$jobs"
  else
    echo "KALBRIN_JOBS must be a positive whole number, not \"$jobs\"" >&2
    return 2
  fi
}

# Configures a preset and builds the given targets (every target when none is given).
kalbrin_build() {
  local preset="$1"; shift
  local root; root=$(kalbrin_root)
  cd "$root"
  local jobs; jobs=$(kalbrin_jobs)
  local extra=()
  if [ -n "${CI:-}" ]; then extra+=(-DKALBRIN_WERROR=ON); fi
  cmake --preset "$preset" "${extra[@]}" >&2
  local targets=()
  for t in "$@"; do targets+=(--target "$t"); done
  cmake --build --preset "$preset" -j "$jobs" "${targets[@]}" >&2
}

# Fails when a tracked C++ file is not laid out as .clang-format says (run clang-format -i to mend).
kalbrin_check_format() {
  local root; root=$(kalbrin_root)
  [ -d "$root/.git" ] || [ -f "$root/.git" ] || return 0
  local files
  files=$(cd "$root" && git ls-files '*.cpp' '*.h')
  [ -n "$files" ] || return 0
  (cd "$root" && echo "$files" | xargs clang-format --dry-run --Werror) >&2 || {
    echo "Some sources are not formatted: run clang-format -i on them." >&2
    return 1
  }
}
