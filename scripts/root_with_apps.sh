#!/usr/bin/env bash
# A copy of the PC's root archive with a folder's programs added under
# APPS/ (make run-pc APPS=DIR). The build's own archive is not touched; a
# name the archive's APPS/ has already wins, as on the Tarn machine.
#   root_with_apps.sh ROOT_TAR APPS_DIR OUT_TAR
set -euo pipefail
root=$1 apps=$2 out=$3
if [ ! -d "$apps" ]; then
  echo "root_with_apps.sh: $apps is not a folder" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/APPS"
taken=$(tar -tf "$root" | sed -n 's|^APPS/\([^/]\{1,\}\)$|\1|p' | tr 'A-Z' 'a-z')
added=0
for f in "$apps"/*; do
  [ -f "$f" ] || continue
  name=$(basename "$f")
  lower=$(printf '%s' "$name" | tr 'A-Z' 'a-z')
  if printf '%s\n' "$taken" | grep -qxF "$lower"; then
    echo "root_with_apps.sh: /APPS/$name is the build's own; $f is left out" >&2
    continue
  fi
  cp "$f" "$work/APPS/$name"
  added=$((added + 1))
done
cp "$root" "$out.part"
if [ "$added" -gt 0 ]; then
  tar --format=ustar --owner=0 --group=0 --numeric-owner --mtime=@0 -C "$work" -rf "$out.part" \
    $(cd "$work" && find APPS -type f | sort)
fi
mv "$out.part" "$out"
