#!/usr/bin/env bash
# Installs a build into a scratch prefix and builds the example against the
# installed package, as a user would: with find_package, and (natively) with
# pkg-config. Then runs it.
#   check_package.sh BUILD_DIR SOURCE_DIR [TOOLCHAIN_FILE [EMULATOR]]
set -euo pipefail
build=$1 source=$2 toolchain=${3:-} emulator=${4:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vornix-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
# vornix_DIR too: a cross toolchain searches only below its own root.
args=(-S "$source/examples/print_processor" -B "$scratch/example" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix"
      -Dvornix_DIR="$scratch/prefix/lib/cmake/vornix")
[[ -n $toolchain ]] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
cmake "${args[@]}" >/dev/null
cmake --build "$scratch/example" >/dev/null

exe=$scratch/example/print_processor
[[ -f $exe.exe ]] && exe=$exe.exe
out=$($emulator "$exe" --features)
echo "$out"
grep -q '^Features: 0x' <<<"$out"

if [[ -z $toolchain ]]; then
  export PKG_CONFIG_PATH=$scratch/prefix/lib/pkgconfig
  # shellcheck disable=SC2046
  cc -o "$scratch/by-pkg-config" "$source/examples/print_processor/main.c" $(pkg-config --cflags --libs vornix) \
    -Wl,-rpath,"$scratch/prefix/lib"
  "$scratch/by-pkg-config" --features | grep -q '^Features: 0x'
  # The decoded view, from C++17.
  cat >"$scratch/decoded.cpp" <<'CPP'
#include <cstdio>
#include <vornix/decoded.hpp>
int main() {
  const vornix::DecodedProcessor d = vornix::DecodeProcessor();
  std::printf("Vendor: %s, %zu caches, %zu flags\n", d.vendorId.c_str(), d.caches.size(), d.flags.size());
  return d.vendorId.empty() || !d.signature ? 1 : 0;
}
CPP
  # shellcheck disable=SC2046
  c++ -std=c++17 -o "$scratch/decoded" "$scratch/decoded.cpp" $(pkg-config --cflags --libs vornix) \
    -Wl,-rpath,"$scratch/prefix/lib"
  "$scratch/decoded" | grep -q '^Vendor: '
fi
echo "package OK"
