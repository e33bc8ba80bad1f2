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
  unifont                          # font tables are generated from it (tools/)
  clang                            # fuzz targets with libFuzzer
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
