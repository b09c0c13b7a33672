#!/usr/bin/env bash
# The Debian packages as a Debian user meets them: lintian finds no error,
# apt installs them, a program builds against the installed files with
# pkg-config and with find_package, the command and its man page work, and
# apt removes every file again. Changes the system, so it needs root; it
# exits 77 (skipped) without.
#   check_debian.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(cd "$1" && pwd) source=$2
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: installing packages needs root"
  exit 77
fi
packages=(libvornix1 libvornix-dev vornix)
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
    echo "skipped: $p is installed on this machine already; not touching it"
    exit 77
  fi
done
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vornix-debian.XXXXXX")
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -qq -o DPkg::Lock::Timeout=300)
cleanup() {
  apt-get remove --purge "${apt_opts[@]}" "${packages[@]}" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$scratch/debs" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; exit 1; }
debs=()
for p in "${packages[@]}"; do
  debs+=("$(ls "$scratch"/debs/"${p}"_*.deb)")
done
echo "made: ${debs[*]##*/}"

if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "${debs[@]}" 2>/dev/null | tee "$scratch/lintian.txt" || true
  if grep -q '^E:' "$scratch/lintian.txt"; then
    echo "lintian reports errors"
    exit 1
  fi
fi

apt-get install "${apt_opts[@]}" "${debs[@]}" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; exit 1; }
for p in "${packages[@]}"; do dpkg-query -L "$p"; done | sort -u >"$scratch/files.txt"
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for want in /usr/bin/vornix /usr/include/vornix/vornix.h "$libdir/libvornix.so.1" "$libdir/libvornix.so" \
            "$libdir/pkgconfig/vornix.pc" "$libdir/cmake/vornix/vornixConfig.cmake" \
            /usr/share/man/man1/vornix.1.gz /usr/share/doc/libvornix1/copyright; do
  grep -qx "$want" "$scratch/files.txt" || { echo "not installed: $want"; exit 1; }
done
readelf -d "$libdir/libvornix.so.1" | grep -q 'SONAME.*\[libvornix\.so\.1\]'
ldconfig -p | grep -q 'libvornix\.so\.1 '
if readelf -S "$libdir/libvornix.so.1" | grep -q '\.debug_'; then
  echo "the installed library carries debug information"
  exit 1
fi

# The command and its manual, found where a user looks.
vornix --version
err=$(vornix --replay - --json </dev/null 2>&1 || true)
[[ $err == "vornix: standard input: no CPUID leaf 0 in this file" ]]
vornix --features | grep -q '^0x'
[[ $(man -w vornix) == /usr/share/man/man1/vornix.1.gz ]]

# A program built against the installed files, both ways, from their
# default places: no search path given.
example=$source/examples/print_processor
# shellcheck disable=SC2046
cc -o "$scratch/by-pkg-config" "$example/main.c" $(pkg-config --cflags --libs vornix)
"$scratch/by-pkg-config" --features | grep -q '^Features: 0x'
cat >"$scratch/decoded.cpp" <<'CPP'
#include <cstdio>
#include <vornix/decoded.hpp>
int main() { return vornix::DecodeProcessor().vendorId.empty() ? 1 : 0; }
CPP
# shellcheck disable=SC2046
c++ -std=c++17 -o "$scratch/decoded" "$scratch/decoded.cpp" $(pkg-config --cflags --libs vornix)
"$scratch/decoded"
cmake -S "$example" -B "$scratch/example" -G Ninja >/dev/null
cmake --build "$scratch/example" >/dev/null
"$scratch/example/print_processor" --features | grep -q '^Features: 0x'

apt-get remove --purge "${apt_opts[@]}" "${packages[@]}" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; exit 1; }
left=()
while read -r f; do
  [[ -e $f && ! -d $f ]] && left+=("$f")
done <"$scratch/files.txt"
if [[ ${#left[@]} -gt 0 ]]; then
  echo "left behind after removal: ${left[*]}"
  exit 1
fi
echo "debian packages OK"
