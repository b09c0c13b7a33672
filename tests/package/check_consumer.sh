#!/usr/bin/env bash
# Builds tests/package/consumer against an installed tree with
# find_package(vornix) and runs it: vornix_has answers through vornix::vornix
# and GetProcessor through vornix::legacy, or, where LEGACY is "none" (64-bit
# Windows), the tree has no vornix::legacy and refuses the legacy component.
#   check_consumer.sh PREFIX CMAKE_DIR LABEL LEGACY(yes|none) SCRATCH [TOOLCHAIN_FILE [EMULATOR]]
set -euo pipefail
prefix=$1 dir=$2 label=$3 legacy=$4 scratch=$5 toolchain=${6:-} emulator=${7:-}
source=$(cd "$(dirname "$0")/consumer" && pwd)
[[ -f $dir/vornixConfig.cmake ]] || { echo "$label: no $dir/vornixConfig.cmake"; exit 1; }
# vornix_DIR too: a cross toolchain searches only below its own root.
args=(-G Ninja -DCMAKE_PREFIX_PATH="$prefix" -Dvornix_DIR="$dir")
[[ -n $toolchain ]] && args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
out=$scratch/consumer-$label
cmake -S "$source" -B "$out" "${args[@]}" >"$out.log" 2>&1 || { cat "$out.log"; echo "$label: configure fails"; exit 1; }
cmake --build "$out" >>"$out.log" 2>&1 || { cat "$out.log"; echo "$label: build fails"; exit 1; }
exe=$out/consumer
[[ -f $exe.exe ]] && exe=$exe.exe
said=$(cd "$out" && $emulator "$exe" | tr -d '\r') || { echo "$label: the consumer does not run"; exit 1; }
fail() { echo "$label: $1"; echo "$said"; exit 1; }
grep -qx 'has sse2 1' <<<"$said" || fail "vornix_has(\"sse2\") is not 1"
grep -qx 'has sse2x 0' <<<"$said" || fail "vornix_has of an unknown name is not 0"
grep -qE '^x86-64 level [0-4]$' <<<"$said" || fail "no x86-64 level"
if [[ $legacy == none ]]; then
  grep -qx 'no legacy' <<<"$said" || fail "vornix::legacy where there is no VORNIX.dll"
  if cmake -S "$source" -B "$out-needs-legacy" "${args[@]}" -DCONSUMER_NEEDS_LEGACY=ON >"$out-needs-legacy.log" 2>&1; then
    fail "find_package(vornix COMPONENTS legacy) succeeds without it"
  fi
else
  grep -qE '^vendor [A-Za-z ]{12}$' <<<"$said" || fail "GetProcessor gave no vendor"
  grep -qE '^family [1-9][0-9]*$' <<<"$said" || fail "GetProcessor gave no family"
  cmake -S "$source" -B "$out-needs-legacy" "${args[@]}" -DCONSUMER_NEEDS_LEGACY=ON >"$out-needs-legacy.log" 2>&1 ||
    fail "find_package(vornix COMPONENTS legacy) fails"
fi
if [[ $legacy == none ]]; then echo "$label: vornix::vornix (and no vornix::legacy) by find_package OK"
else echo "$label: vornix::vornix and vornix::legacy by find_package OK"; fi
