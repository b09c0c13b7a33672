#!/usr/bin/env bash
# Installs a build and builds the example against the installed package, as a
# user would: with find_package, and (natively) with pkg-config. Then runs it.
# Natively under three layouts: prefix /usr with the build's library folder
# (staged with DESTDIR), a /usr/local prefix, and that tree moved elsewhere
# after installing (found by CMake; the .pc keeps the prefix it was installed
# to, as Debian's do). A C++14 project gets the C++17 the decoded view needs.
#   check_package.sh BUILD_DIR SOURCE_DIR [TOOLCHAIN_FILE [EMULATOR]]
set -euo pipefail
build=$1 source=$2 toolchain=${3:-} emulator=${4:-}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vornix-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
example=$source/examples/print_processor
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build/CMakeCache.txt")

# check PREFIX LABEL [SYSROOT|moved]: the installed tree at PREFIX serves both
# ways of finding it; SYSROOT is where a DESTDIR put it.
check() {
  local prefix=$1 label=$2 sysroot=${3:-} out=$scratch/$2
  # vornix_DIR too: a cross toolchain searches only below its own root.
  local args=(-S "$example" -B "$out/example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
              -Dvornix_DIR="$prefix/$libdir/cmake/vornix")
  [[ -n $toolchain ]] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
  cmake "${args[@]}" >/dev/null
  cmake --build "$out/example" >/dev/null
  local exe=$out/example/print_processor
  [[ -f $exe.exe ]] && exe=$exe.exe
  local said
  said=$($emulator "$exe" --features) || { echo "$label: find_package build does not run"; return 1; }
  grep -q '^Features: 0x' <<<"$said" || { echo "$label: find_package build fails"; return 1; }
  # The modern calls by find_package too: vornix::vornix is libvornix.so, or vornix_modern.dll.
  local modern=(-S "$source/examples/modern_calls" -B "$out/modern_calls" "${args[@]:4}")
  cmake "${modern[@]}" >/dev/null
  cmake --build "$out/modern_calls" >/dev/null
  exe=$out/modern_calls/modern_calls
  [[ -f $exe.exe ]] && exe=$exe.exe
  said=$(cd "${exe%/*}" && $emulator "$exe") || { echo "$label: the modern calls' find_package build does not run"; return 1; }
  grep -q '^x86-64 level: [0-4]' <<<"$said" || { echo "$label: the modern calls' find_package build fails"; return 1; }
  # Both targets in one program.
  "$source/tests/package/check_consumer.sh" "$prefix" "$prefix/$libdir/cmake/vornix" "$label" yes "$out" \
    "$toolchain" "$emulator" || return 1
  [[ -n $toolchain ]] && { echo "$label: find_package OK"; return 0; }

  cmake -S "$scratch/cxx14" -B "$out/cxx14" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$out/cxx14" >/dev/null || { echo "$label: a C++14 project cannot use the decoded view"; return 1; }
  said=$("$out/cxx14/decoded") || { echo "$label: the C++14 project's program fails"; return 1; }
  grep -q '^Vendor: ' <<<"$said"

  local pc=$prefix/$libdir/pkgconfig/vornix.pc
  if [[ $sysroot == moved ]]; then
    grep -qx 'prefix=/.*/usr/local' "$pc" || { echo "$label: the .pc has no absolute prefix"; return 1; }
    echo "$label: find_package OK"
    return 0
  fi
  export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$sysroot
  grep -qx "prefix=${prefix#"$sysroot"}" "$pc" || { echo "$label: the .pc's prefix is not ${prefix#"$sysroot"}"; return 1; }
  local inc lib
  inc=$(pkg-config --variable=includedir vornix)
  lib=$(pkg-config --variable=libdir vornix)
  [[ -f $inc/vornix/vornix.h ]] || { echo "$label: pkg-config's includedir $inc lacks vornix/vornix.h"; return 1; }
  [[ -e $lib/libvornix.so ]] || { echo "$label: pkg-config's libdir $lib lacks libvornix.so"; return 1; }
  # shellcheck disable=SC2046
  cc -o "$out/by-pkg-config" "$example/main.c" $(pkg-config --cflags --libs vornix) -L"$lib" -Wl,-rpath,"$lib"
  said=$("$out/by-pkg-config" --features) || { echo "$label: pkg-config build does not run"; return 1; }
  grep -q '^Features: 0x' <<<"$said" || { echo "$label: pkg-config build fails"; return 1; }
  # The decoded view, from C++17.
  # shellcheck disable=SC2046
  c++ -std=c++17 -o "$out/decoded" "$scratch/cxx14/decoded.cpp" $(pkg-config --cflags --libs vornix) -I"$inc" \
    -L"$lib" -Wl,-rpath,"$lib"
  said=$("$out/decoded") || { echo "$label: the decoded view's build does not run"; return 1; }
  grep -q '^Vendor: ' <<<"$said" || { echo "$label: the decoded view's build fails"; return 1; }
  # vornix_feature, from C.
  # shellcheck disable=SC2046
  cc -std=c99 -o "$out/feature" "$scratch/feature.c" $(pkg-config --cflags --libs vornix) -I"$inc" -L"$lib" \
    -Wl,-rpath,"$lib"
  "$out/feature" || { echo "$label: vornix_feature's build fails"; return 1; }
  # The modern calls from C89, and their document the installed command's.
  # shellcheck disable=SC2046
  cc -std=c89 -pedantic -Werror -o "$out/modern" "$source/examples/modern_calls/main.c" \
    $(pkg-config --cflags --libs vornix) -I"$inc" -L"$lib" -Wl,-rpath,"$lib"
  "$out/modern" --json >"$out/modern.json" || { echo "$label: the modern calls' build fails"; return 1; }
  LD_LIBRARY_PATH=$lib "$prefix/bin/vornix" --json --no-clock >"$out/command.json"
  tail -n +3 "$out/modern.json" | cmp -s - "$out/command.json" ||
    { echo "$label: vornix_describe differs from vornix --json --no-clock"; return 1; }
  echo "$label: find_package and pkg-config OK"
}

if [[ -n $toolchain ]]; then
  cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
  check "$scratch/prefix" prefix
else
  mkdir "$scratch/cxx14"
  cat >"$scratch/cxx14/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(decoded CXX)
set(CMAKE_CXX_STANDARD 14)
find_package(vornix 1.0 REQUIRED)
add_executable(decoded decoded.cpp)
target_link_libraries(decoded PRIVATE vornix::vornix)
CMAKE
  cat >"$scratch/cxx14/decoded.cpp" <<'CPP'
#include <cstdio>
#include <vornix/decoded.hpp>
int main() {
  const vornix::DecodedProcessor d = vornix::DecodeProcessor();
  std::printf("Vendor: %s, %zu caches, %zu flags\n", d.vendorId.c_str(), d.caches.size(), d.flags.size());
  return d.vendorId.empty() || !d.signature ? 1 : 0;
}
CPP
  cat >"$scratch/feature.c" <<'C'
#include <vornix/vornix.h>
int main(void) {
  return vornix_feature("sse2") == VORNIX_FEATURE_USABLE && vornix_feature("sse") != VORNIX_FEATURE_UNKNOWN &&
                 vornix_feature("SSE2") == VORNIX_FEATURE_UNKNOWN
             ? 0
             : 1;
}
C
  DESTDIR=$scratch/staged cmake --install "$build" --prefix /usr >/dev/null
  check "$scratch/staged/usr" "usr-$(tr / - <<<"$libdir")" "$scratch/staged"
  cmake --install "$build" --prefix "$scratch/usr/local" >/dev/null
  check "$scratch/usr/local" usr-local
  mkdir -p "$scratch/moved"
  mv "$scratch/usr/local" "$scratch/moved/tree"
  rm -rf "$scratch/usr-local"
  check "$scratch/moved/tree" relocated moved
fi
echo "package OK"
