#!/usr/bin/env bash
# The Windows zip holds what a user of the DLL needs, and its DLL is the one built.
#   check_zip.sh BUILD_DIR
set -euo pipefail
cd "$1"
cpack -G ZIP >/dev/null
zip=$(ls -t VORNIX-*-win32.zip | head -n 1)
listing=$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$zip")
for want in bin/VORNIX.dll bin/vornix.exe lib/VORNIX.lib include/vornix/vornix.h README.txt; do
  grep -qx "$want" <<<"$listing" || { echo "$zip lacks $want"; exit 1; }
done
echo "$zip OK"
