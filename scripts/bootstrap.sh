#!/usr/bin/env bash
# Installs every Debian package the project needs, and nothing when all of
# them are there. Runs without standard input (CI).
set -euo pipefail

packages=(
  build-essential cmake make pkg-config
  g++-multilib                     # the i386 preset
  googletest libgtest-dev libgmock-dev   # unit tests; sources for the -m32 build
  libbenchmark-dev                 # bench/
  libpng-dev                       # screendumps
  libboost-dev                     # the browser display (Beast, Asio)
  libseccomp-dev                   # the system-call filter programs run under
  unifont                          # the console's font table is generated from it (tools/)
  xfonts-efont-unicode             # the toolkit's 12-pixel font table (tools/)
  clang                            # fuzz targets with libFuzzer
  libre2-dev                       # the monitor's wait-output patterns (linear time)
  libedit-dev                      # the monitor's prompt, line editing and history
  chromium nodejs                  # browser tests of the display (tests/display)
  qemu-system-x86                  # the PC target (make run-pc, make test-pc)
  nlohmann-json3-dev               # the PC tests' QMP client (tests/pc)
  grub-pc-bin grub-common xorriso mtools   # make iso: grub-mkrescue and what it writes the ISO with
  bochs bochs-x bochsbios vgabios xvfb xauth   # the ISO booted in Bochs under a virtual X server (tests/pc)
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi

# The display's browser tests: playwright-core from tests/display's lock
# file (it downloads no browser; the tests drive Debian's chromium). Nothing
# is fetched while node_modules matches the lock file.
display_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/display"
if [ -f "$display_tests/package-lock.json" ]; then
  installed="$display_tests/node_modules/.package-lock.json"
  if [ ! -f "$installed" ] || [ "$display_tests/package-lock.json" -nt "$installed" ]; then
    echo "bootstrap: npm ci in tests/display"
    (cd "$display_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund </dev/null)
  fi
fi
