# Shared by scripts/run and scripts/test.

# Debian packages the builds need, each with a file that shows it is there.
VORNIX_PACKAGES=(
  "cmake:/usr/bin/cmake"
  "ninja-build:/usr/bin/ninja"
  "g++:/usr/bin/g++"
  "python3:/usr/bin/python3"
  "googletest:/usr/src/googletest/CMakeLists.txt"
  "libcli11-dev:/usr/include/CLI/CLI.hpp"
  "nlohmann-json3-dev:/usr/include/nlohmann/json.hpp"
  "python3-jsonschema:/usr/lib/python3/dist-packages/jsonschema/__init__.py"
  # pip install . into a fresh venv, offline: the venv's pip, the build's tools
  "python3-venv:/usr/share/doc/python3-venv"
  "python3-setuptools:/usr/lib/python3/dist-packages/setuptools/__init__.py"
  "python3-wheel:/usr/lib/python3/dist-packages/wheel/__init__.py"
  # compressed dumps (.gz, .xz) for --replay
  "zlib1g-dev:/usr/include/zlib.h"
  "liblzma-dev:/usr/include/lzma.h"
  "help2man:/usr/bin/help2man"
  # Linux's feature table, the newest 6.12 Debian has; a pattern, resolved when installing
  "linux-headers-6.12.*-common:/usr/src/linux-headers-6.12.*-common/arch/x86/include/asm/cpufeatures.h"
  # the host storms under a tracer, where every signal is dear
  "strace:/usr/bin/strace"
  # memcheck's runs of the command and a host; its header tells the library
  # it runs under valgrind
  "valgrind:/usr/include/valgrind/valgrind.h"
  # the fleet's tools: the textfile collector reading --prometheus, Ansible's
  # local facts, the replay of a folder of dumps on Dask
  "prometheus-node-exporter:/usr/bin/prometheus-node-exporter"
  "ansible-core:/usr/bin/ansible"
  "python3-dask:/usr/lib/python3/dist-packages/dask/__init__.py"
  "python3-distributed:/usr/lib/python3/dist-packages/distributed/__init__.py"
)
VORNIX_CROSS_PACKAGES=(
  "g++-multilib:/usr/lib/gcc/x86_64-linux-gnu/12/32/libstdc++.so"
  "g++-mingw-w64-i686:/usr/bin/i686-w64-mingw32-g++-posix"
  "g++-mingw-w64-x86-64-posix:/usr/bin/x86_64-w64-mingw32-g++-posix"  # vornix_modern.dll, 64-bit
  # gzip dumps in vornix.exe and vornix_modern.dll (Debian has no liblzma for MinGW)
  "libz-mingw-w64-dev:/usr/i686-w64-mingw32/lib/libz.a"
  "wine64:/usr/lib/wine/wine64"
  "wine:/usr/bin/wine"
  "wine32:i386:/usr/lib/wine/wine"
  # memcheck of the i386 command needs the i386 loader's symbols
  "libc6-dbg:i386:/var/lib/dpkg/info/libc6-dbg?i386.list"
  # the i386 command's compressed dumps
  "zlib1g-dev:i386:/usr/lib/i386-linux-gnu/libz.so"
  "liblzma-dev:i386:/usr/lib/i386-linux-gnu/liblzma.so"
  "xvfb:/usr/bin/xvfb-run"
  "xauth:/usr/bin/xauth"
  "qemu-user:/usr/bin/qemu-i386"
  "qemu-system-x86:/usr/bin/qemu-system-i386"
  "grub-pc-bin:/usr/lib/grub/i386-pc/multiboot.mod"  # a GRUB 2 CD for the multiboot image
  "grub-common:/usr/bin/grub-mkrescue"
  "xorriso:/usr/bin/xorriso"
  "mtools:/usr/bin/mformat"
  "libbenchmark-dev:/usr/include/benchmark/benchmark.h"
  "libcpu-features-dev:/usr/include/cpu_features/cpuinfo_x86.h"
  "libcpuid-dev:/usr/include/libcpuid/libcpuid.h"
  "cpuid:/usr/bin/cpuid"  # records the cpuid -r fixtures
  "hwloc:/usr/bin/hwloc-gather-cpuid"  # records the hwloc-gather-cpuid fixture
  "python3-cpuinfo:/usr/lib/python3/dist-packages/cpuinfo/__init__.py"  # py-cpuinfo, beside the Python module in scripts/bench
  "clang:/usr/bin/clang++"
  "libclang-rt-14-dev:/usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a"
  "llvm:/usr/bin/llvm-dlltool"
  "lld:/usr/bin/lld-link"
  "dpkg-dev:/usr/bin/dpkg-shlibdeps"
  "lintian:/usr/bin/lintian"
  "pkgconf:/usr/bin/pkg-config"
  "man-db:/usr/bin/man"
  "bsdextrautils:/usr/bin/col"
  "chromium:/usr/bin/chromium"  # renders vornix --svg's picture for its test
)

# Installs, as root, whatever of the list is missing. With "native" only
# what the native build needs.
install_missing() {
  local scope=${1:-all} entry pkg file missing=()
  local list=("${VORNIX_PACKAGES[@]}")
  [[ $scope == native ]] || list+=("${VORNIX_CROSS_PACKAGES[@]}")
  for entry in "${list[@]}"; do
    pkg=${entry%:*}
    file=${entry##*:}
    compgen -G "$file" >/dev/null || missing+=("$pkg")
  done
  [[ ${#missing[@]} -gt 0 ]] || return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    return 0
  fi
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! grep -qx i386 <<<"$(dpkg --print-foreign-architectures)"; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq || return 1
  local i
  for i in "${!missing[@]}"; do
    [[ ${missing[i]} == *"*"* ]] || continue
    missing[i]=$(apt-cache search --names-only "^${missing[i]//\*/[^ ]*}\$" | cut -d' ' -f1 | sort -V | tail -n 1)
  done
  apt-get install -y -qq -o DPkg::Lock::Timeout=900 --no-install-recommends "${missing[@]}" >/dev/null
}

# configure_flavour NAME [CMAKE ARGS...]: configures build/NAME once.
configure_flavour() {
  local flavour=$1
  shift
  [[ -f build/$flavour/build.ninja ]] && return 0
  cmake -S . -B "build/$flavour" -G Ninja "$@"
}
