#!/usr/bin/env bash
# The Windows zip holds what a user of the DLL needs, its texts have CRLF line
# ends, and its VORNIX.lib serves an MSVC-style linker: a small C host built
# by clang for i686-pc-windows-msvc and linked by lld-link under /SAFESEH
# runs against the zip's DLL (under Wine, given as EMULATOR).
#   check_zip.sh BUILD_DIR SOURCE_DIR [EMULATOR]
set -euo pipefail
build=$1 source=$2 emulator=${3:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vornix-zip.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G ZIP -B "$scratch/out" >/dev/null)
zip=$(ls "$scratch"/out/VORNIX-*-win32.zip)
python3 - "$zip" "$scratch/zip" <<'EOF'
import sys, zipfile
zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])
EOF
cd "$scratch/zip"
for want in bin/VORNIX.dll bin/vornix.exe lib/VORNIX.lib lib/VORNIX.def include/vornix/vornix.h \
            include/vornix/version.h README.txt LICENSE.txt; do
  [[ -f $want ]] || { echo "${zip##*/} lacks $want"; exit 1; }
done
for text in README.txt LICENSE.txt; do
  # Every line ends in CRLF: no LF without its CR.
  if python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); sys.exit(d.count(b"\n") == d.count(b"\r\n") > 0)' "$text"; then
    echo "$text does not end its lines in CRLF"
    exit 1
  fi
done
grep -q "the VORNIX authors" LICENSE.txt
for needle in "__stdcall" "Declare Sub GetProcessor" "stdcall; external 'VORNIX.dll'" \
              "CallingConvention.StdCall" "StringBuilder" "Space\$(71)" "Windows-1252"; do
  grep -qF "$needle" README.txt || { echo "README.txt lacks $needle"; exit 1; }
done

# Members named after the DLL, not after the folder it was built in.
members=$(llvm-ar t lib/VORNIX.lib | sort -u | tr '\n' ' ')
[[ $members == "VORNIX.dll " ]] || { echo "VORNIX.lib members: $members"; exit 1; }

clang --target=i686-pc-windows-msvc -ffreestanding -fno-builtin -O1 -Wall -Werror -c \
  -I include "$source/tests/package/msvc_host.c" -o "$scratch/host.obj"
llvm-dlltool -m i386 -k -d "$source/tests/package/kernel32.def" -l "$scratch/kernel32.lib"
lld-link /nologo /SAFESEH /nodefaultlib /entry:start /subsystem:console /out:"$scratch/host.exe" \
  "$scratch/host.obj" lib/VORNIX.lib "$scratch/kernel32.lib"
cp bin/VORNIX.dll "$scratch/"
out=$(cd "$scratch" && $emulator ./host.exe)
echo "$out"
grep -q '^features 0x0000' <<<"$out"
grep -qE '^vendor [A-Za-z ]{12}$' <<<"$out"
grep -qE '^clock [0-9]+$' <<<"$out"
echo "${zip##*/} OK; lld-link /SAFESEH links against its VORNIX.lib"
