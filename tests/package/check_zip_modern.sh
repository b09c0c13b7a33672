#!/usr/bin/env bash
# The Windows zip's vornix_modern.dll, 32- and 64-bit: its files are there,
# its pkg-config files link with MinGW (VORNIX.pc too), its CMake package
# files with MinGW's CMake, its vornix_modern.lib with an MSVC-style linker
# (clang and lld-link), and
# each program runs against the zip's DLL under Wine, given as EMULATOR.
#   check_zip_modern.sh BUILD_DIR SOURCE_DIR [EMULATOR]
set -euo pipefail
build=$1 source=$2 emulator=${3:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vornix-zip-modern.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
(cd "$build" && cpack -G ZIP -B "$scratch/out" >/dev/null)
zip=$(ls "$scratch"/out/VORNIX-*-win32.zip)
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$zip" "$scratch/zip"
root=$scratch/zip
for want in bin/vornix_modern.dll lib/vornix_modern.lib lib/libvornix_modern.dll.a lib/pkgconfig/vornix_modern.pc \
            x64/bin/vornix_modern.dll x64/lib/vornix_modern.lib x64/lib/libvornix_modern.dll.a \
            x64/lib/pkgconfig/vornix_modern.pc lib/pkgconfig/vornix.pc x64/lib/cmake/vornix/vornixConfig.cmake \
            x64/include/vornix/vornix.h; do
  [[ -f $root/$want ]] || { echo "${zip##*/} lacks $want"; exit 1; }
done

# Shipped stripped, and without the debug files the build keeps.
for dll in bin/vornix_modern.dll x64/bin/vornix_modern.dll; do
  if objdump -h "$root/$dll" | grep -q ' \.debug_'; then echo "$dll is not stripped"; exit 1; fi
done
if [[ -n $(find "$root" -name '*.debug') ]]; then echo "${zip##*/} holds debug files"; exit 1; fi

# run LABEL DLL EXE [ARGS...]: the program beside the zip's DLL.
run() {
  local label=$1 dir=$scratch/$1 dll=$2 exe=$3
  shift 3
  mkdir -p "$dir"
  cp "$dll" "$exe" "$dir/"
  # Windows' line ends, as Unix's.
  (cd "$dir" && $emulator "./${exe##*/}" "$@" >"$dir/out.txt") || { echo "$label: does not run"; return 1; }
  tr -d '\r' <"$dir/out.txt"
}

# MinGW, by pkg-config alone.
for bits in 32 64; do
  if [[ $bits == 32 ]]; then cc=i686-w64-mingw32-gcc-posix pc=$root/lib/pkgconfig dll=$root/bin/vornix_modern.dll
  else cc=x86_64-w64-mingw32-gcc-posix pc=$root/x64/lib/pkgconfig dll=$root/x64/bin/vornix_modern.dll; fi
  # shellcheck disable=SC2046
  $cc -std=c89 -pedantic -Werror -o "$scratch/modern$bits.exe" "$source/examples/modern_calls/main.c" \
    $(PKG_CONFIG_LIBDIR=$pc pkg-config --cflags --libs vornix_modern)
  out=$(run "mingw$bits" "$dll" "$scratch/modern$bits.exe")
  grep -q '^x86-64 level: [0-4]$' <<<"$out" || { echo "mingw$bits: $out"; exit 1; }
  echo "mingw$bits by pkg-config: ${out//$'\n'/; }"
done
# The legacy DLL by its own pkg-config file.
# shellcheck disable=SC2046
i686-w64-mingw32-gcc-posix -std=c99 -o "$scratch/legacy.exe" "$source/examples/print_processor/main.c" \
  $(PKG_CONFIG_LIBDIR=$root/lib/pkgconfig pkg-config --cflags --libs vornix)
out=$(run legacy "$root/bin/VORNIX.dll" "$scratch/legacy.exe" --features)
grep -q '^Features: 0x' <<<"$out" || { echo "legacy: $out"; exit 1; }

# CMake, by find_package: the zip's root (vornix::vornix and vornix::legacy)
# and its x64 tree (vornix::vornix alone).
"$source/tests/package/check_consumer.sh" "$root" "$root/lib/cmake/vornix" zip32 yes "$scratch" \
  "$source/cmake/mingw-i686.cmake" "$emulator"
"$source/tests/package/check_consumer.sh" "$root/x64" "$root/x64/lib/cmake/vornix" zip64 none "$scratch" \
  "$source/cmake/mingw-x86_64.cmake" "$emulator"

# An MSVC-style linker, both word sizes.
for bits in 32 64; do
  if [[ $bits == 32 ]]; then target=i686-pc-windows-msvc machine=i386 lib=$root/lib dll=$root/bin safeseh=/SAFESEH
    cp "$source/tests/package/kernel32.def" "$scratch/kernel32-$bits.def"
    kill=-k
  else target=x86_64-pc-windows-msvc machine=i386:x86-64 lib=$root/x64/lib dll=$root/x64/bin safeseh=
    # 64-bit names carry no stdcall decoration.
    sed 's/@[0-9]*$//' "$source/tests/package/kernel32.def" >"$scratch/kernel32-$bits.def"
    kill=
  fi
  clang --target=$target -ffreestanding -fno-builtin -O1 -Wall -Werror -c -I "$root/include" \
    "$source/tests/package/msvc_modern_host.c" -o "$scratch/msvc$bits.obj"
  llvm-dlltool -m $machine $kill -d "$scratch/kernel32-$bits.def" -l "$scratch/kernel32-$bits.lib"
  # shellcheck disable=SC2086
  lld-link /nologo $safeseh /nodefaultlib /entry:start /subsystem:console /out:"$scratch/msvc$bits.exe" \
    "$scratch/msvc$bits.obj" "$lib/vornix_modern.lib" "$scratch/kernel32-$bits.lib"
  out=$(run "msvc$bits" "$dll/vornix_modern.dll" "$scratch/msvc$bits.exe")
  grep -q '^has sse2 1$' <<<"$out" && grep -q '^has avx_2 0$' <<<"$out" || { echo "msvc$bits: $out"; exit 1; }
  echo "msvc$bits by vornix_modern.lib: ${out//$'\n'/; }"
done
echo "${zip##*/}: vornix_modern.dll OK in both word sizes"
