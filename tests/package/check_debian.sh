#!/usr/bin/env bash
# The Debian packages as a Debian user meets them: lintian finds no error,
# apt installs them, a program builds against the installed files with
# pkg-config and with find_package, the command and its man page work, and
# apt removes every file again, leaving no trace in dpkg's records. Changes
# the system, so it needs root; it exits 77 (skipped) without. Two runs on
# one machine take turns: the second waits for the first to finish, and the
# lock is held to the end, cleanup included. What the machine's owner has
# installed is theirs: a package of ours installed before the test starts,
# or by anyone while it runs (another version, a program depending on the
# library), is never replaced or removed; the test says what it skipped so.
#   check_debian.sh BUILD_DIR SOURCE_DIR
# No "cmd | grep -q" here: grep ends at its first match, and under pipefail a
# cmd still writing then dies of SIGPIPE and fails the test at random.
set -euo pipefail
build=$(cd "$1" && pwd) source=$2
if [[ $(id -u) -ne 0 ]]; then
  echo "skipped: installing packages needs root"
  exit 77
fi
lock_dir=/var/lock
[[ -d $lock_dir && -w $lock_dir ]] || lock_dir=/tmp
lock=$lock_dir/vornix-package-debian.lock
# Opened without truncating and never closed before the end: the lock lasts
# as long as this shell, the EXIT trap's removals included.
exec 9>>"$lock"
if ! flock -n 9; then
  echo "waiting for another run holding $lock"
  flock 9
fi
packages=(libvornix1 libvornix-dev vornix python3-vornix)
installed() { [[ $(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true) == *" installed" ]]; }
# Any of ours already on the machine is somebody's, whoever put it there.
not_ours() {
  local p
  for p in "${packages[@]}"; do
    if installed "$p"; then
      echo "skipped: $p $(dpkg-query -W -f='${Version}' "$p") is installed on this machine $1; not touching it"
      exit 77
    fi
  done
}
not_ours "already"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vornix-debian.XXXXXX")
export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -qq -o DPkg::Lock::Timeout=300)
# What this run installed, and dpkg's record of each as it did: a package
# replaced since (another version, the same one rebuilt) is no longer ours
# to remove.
ours=()
fingerprint() {
  dpkg-query -W -f='${Version} ${Architecture} ${Status}\n' "$1" 2>/dev/null || true
  dpkg-query --control-show "$1" md5sums 2>/dev/null || true
}
still_ours() { [[ $(fingerprint "$1") == "$(cat "$scratch/fingerprint.$1")" ]]; }
cleanup() {
  local p mine=()
  for p in "${ours[@]}"; do
    if still_ours "$p"; then
      mine+=("$p")
    else
      echo "skipped removing $p: replaced while the test ran ($(dpkg-query -W -f='${Version} ${Status}' "$p" 2>/dev/null || echo gone))"
    fi
  done
  # dpkg, not apt: apt refuses the whole list when one of them is gone, and
  # dpkg without --force-depends leaves what another package depends on.
  [[ ${#mine[@]} -eq 0 ]] || dpkg --purge "${mine[@]}" >/dev/null 2>&1 || true
  rm -rf "$scratch"
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$scratch/debs" >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log"; exit 1; }
debs=()
for p in "${packages[@]}"; do
  debs+=("$(ls "$scratch"/debs/"${p}"_*.deb)")
done
echo "made: ${debs[*]##*/}"

# zlib and liblzma are loaded when a compressed dump is read, so the library
# and the command name them themselves: shlibdeps cannot see them.
for p in libvornix1 vornix; do
  depends=$(dpkg-deb -f "$(ls "$scratch"/debs/${p}_*.deb)" Depends)
  for lib in zlib1g liblzma5; do
    [[ ", $depends" == *", $lib "* ]] || { echo "$p does not depend on $lib: $depends"; exit 1; }
  done
done

# Debian's version form: upstream version, then the Debian revision.
version=$(dpkg-deb -f "${debs[0]}" Version)
[[ $version =~ ^[0-9][0-9.]*-[0-9]+$ ]] || { echo "version $version has no Debian revision"; exit 1; }

# No error and no warning, but for the first upload's changelog closing no
# ITP bug: these packages do not go into Debian's archive.
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "${debs[@]}" >"$scratch/lintian.txt" 2>/dev/null || true
  cat "$scratch/lintian.txt"
  if grep -E '^[EW]:' "$scratch/lintian.txt" | grep -v ' initial-upload-closes-no-bugs ' >"$scratch/lintian-bad.txt"; then
    echo "lintian reports errors or warnings:"
    cat "$scratch/lintian-bad.txt"
    exit 1
  fi
fi
# The trigger alone runs ldconfig: no maintainer script at all.
scripts=$(dpkg-deb --ctrl-tarfile "$(ls "$scratch"/debs/libvornix1_*.deb)" | tar -t)
for s in preinst postinst prerm postrm; do
  [[ $'\n'$scripts$'\n' != *$'\n'./$s$'\n'* ]] || { echo "libvornix1 has a $s"; exit 1; }
done

# Building took a while: again, just before installing over it.
not_ours "now (installed while the packages were built)"
apt-get install "${apt_opts[@]}" "${debs[@]}" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; exit 1; }
for p in "${packages[@]}"; do
  fingerprint "$p" >"$scratch/fingerprint.$p"
  ours+=("$p")
done
for p in "${packages[@]}"; do dpkg-query -L "$p"; done | sort -u >"$scratch/files.txt"
libdir=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for want in /usr/bin/vornix /usr/include/vornix/vornix.h "$libdir/libvornix.so.1" "$libdir/libvornix.so" \
            "$libdir/pkgconfig/vornix.pc" "$libdir/cmake/vornix/vornixConfig.cmake" \
            /usr/share/man/man1/vornix.1.gz /usr/share/doc/libvornix1/copyright \
            /usr/share/vornix/vornix.schema.json /usr/share/bash-completion/completions/vornix \
            /usr/lib/python3/dist-packages/vornix/_version.py /usr/lib/python3/dist-packages/vornix/py.typed; do
  grep -qx "$want" "$scratch/files.txt" || { echo "not installed: $want"; exit 1; }
done
dynamic=$(readelf -d "$libdir/libvornix.so.1")
grep -q 'SONAME.*\[libvornix\.so\.1\]' <<<"$dynamic"
cache=$(ldconfig -p)
grep -q 'libvornix\.so\.1 ' <<<"$cache" || { echo "ldconfig's cache lacks libvornix.so.1"; exit 1; }
sections=$(readelf -S "$libdir/libvornix.so.1")
if grep -q '\.debug_' <<<"$sections"; then
  echo "the installed library carries debug information"
  exit 1
fi

# The command and its manual, found where a user looks.
vornix --version
err=$(vornix --replay - --json </dev/null 2>&1 || true)
[[ $err == "vornix: standard input: no CPUID leaf 0 in this file" ]]
grep -q '^Legacy features *0x' <<<"$(vornix --features)"
[[ $(man -w vornix) == /usr/share/man/man1/vornix.1.gz ]]

# A program built against the installed files, both ways, from their
# default places: no search path given.
example=$source/examples/print_processor
# Debian's own paths: pkgconf leaves the system folders out.
[[ $(pkg-config --variable=libdir vornix) == "$libdir" ]] || { echo "libdir: $(pkg-config --variable=libdir vornix)"; exit 1; }
[[ $(pkg-config --variable=includedir vornix) == /usr/include ]]
flags=$(pkg-config --cflags --libs vornix)
flags=${flags%% }
[[ $flags == "-lvornix" ]] || { echo "pkg-config gives $flags, not -lvornix alone"; exit 1; }
# shellcheck disable=SC2086
cc -o "$scratch/by-pkg-config" "$example/main.c" $flags
grep -q '^Features: 0x' <<<"$("$scratch/by-pkg-config" --features)"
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
grep -q '^Features: 0x' <<<"$("$scratch/example/print_processor" --features)"

# The symbols file lists every export of the library, as dpkg-gensymbols
# read them from it.
exports=$(nm -D --defined-only "$libdir/libvornix.so.1" | awk '{print $3}' | LC_ALL=C sort)
listed=$(dpkg-deb --info "$(ls "$scratch"/debs/libvornix1_*.deb)" symbols | sed -n 's/^ \([^ ]*\)@Base .*/\1/p' | LC_ALL=C sort)
[[ $exports == "$listed" ]] || { echo "the symbols file lists:"; echo "$listed"; echo "the library exports:"; echo "$exports"; exit 1; }
# The modern calls from C, by pkg-config.
# shellcheck disable=SC2086
cc -std=c89 -pedantic -o "$scratch/modern" "$source/examples/modern_calls/main.c" $flags
grep -q '^x86-64 level: ' <<<"$("$scratch/modern")"
# The Python module, installed, with its tests, under Debian's own Python.
module=$(cd / && /usr/bin/python3 -c 'import vornix; print(vornix.__file__)')
[[ $module == /usr/lib/python3/dist-packages/vornix/__init__.py ]] || { echo "python3 imports $module"; exit 1; }
(cd / && env -u PYTHONPATH -u LD_LIBRARY_PATH /usr/bin/python3 "$source/tests/python/test_vornix.py" /usr/bin/vornix \
   "$source/tests/cli/fixtures" "$libdir" 2>&1) || { echo "the installed module fails its tests"; exit 1; }

# A plain remove, as a user types it: with nothing to purge, it must leave
# nothing, neither files nor a package in state "rc". First, again, that
# nothing changed hands meanwhile: the same packages as installed, and none
# of anyone's depending on them, which apt would take away with them.
for p in "${packages[@]}"; do
  still_ours "$p" || { echo "skipped: $p was replaced while the test ran; leaving it, and the removal check"; exit 77; }
done
apt-get -s remove "${packages[@]}" >"$scratch/simulated.txt" 2>&1 || { cat "$scratch/simulated.txt"; exit 1; }
others=$(sed -n 's/^Remv \([^ :]*\).*/\1/p' "$scratch/simulated.txt" | grep -vxF -f <(printf '%s\n' "${packages[@]}") || true)
if [[ -n $others ]]; then
  echo "skipped: removing ours would take $(tr '\n' ' ' <<<"$others")with them, installed while the test ran; leaving all of it installed"
  ours=()
  exit 77
fi
apt-get remove "${apt_opts[@]}" "${packages[@]}" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log"; exit 1; }
left=()
while read -r f; do
  [[ -e $f && ! -d $f ]] && left+=("$f")
done <"$scratch/files.txt"
if [[ ${#left[@]} -gt 0 ]]; then
  echo "left behind after removal: ${left[*]}"
  exit 1
fi
# Nor the byte code Python wrote beside the module.
[[ ! -e /usr/lib/python3/dist-packages/vornix ]] || { echo "left behind: $(find /usr/lib/python3/dist-packages/vornix)"; exit 1; }
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$p" 2>/dev/null || true)
  [[ -z ${status// /} || $status == un* ]] || { echo "$p is in state '${status% }' after apt remove"; exit 1; }
done
echo "debian packages OK"
