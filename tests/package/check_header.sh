#!/usr/bin/env bash
# vornix/vornix.h as the oldest compilers it serves take it: as C89 and
# C++98, pedantic; and under Visual C++ 6.0's rules, whose library has no
# <stdint.h> (a stand-in folder whose <stdint.h> refuses to be read), while
# 2010's has one and is given it.
#   check_header.sh INCLUDE_DIR
set -euo pipefail
include=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vornix-header.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cat >"$scratch/use.c" <<'C'
#include <vornix/vornix.h>
int use(void) {
  CacheRecord c;
  c.element[0] = 0;
  return vornix_has("sse2") + (int)vornix_describe(0, 0) + (int)GetProcessorFeatures(0) + c.element[0];
}
C
cp "$scratch/use.c" "$scratch/use.cpp"
gcc -std=c89 -pedantic -Wall -Wextra -Werror -fsyntax-only -I"$include" "$scratch/use.c"
g++ -std=c++98 -pedantic -Wall -Wextra -Werror -fsyntax-only -I"$include" "$scratch/use.cpp"
# Visual C++'s own words, for GCC; a library of two headers.
mkdir "$scratch/msvc"
echo 'typedef unsigned int size_t;' >"$scratch/msvc/stddef.h"
echo '#error "<stdint.h> is not in this compiler'"'"'s library"' >"$scratch/msvc/stdint.h"
msvc=(gcc -m32 -std=c89 -pedantic -Werror -fsyntax-only -nostdinc -isystem "$scratch/msvc" -I"$include" -U__GNUC__
      -U__linux__ -U__unix__ -D_WIN32 -D__int32=int -D__cdecl= -D__stdcall=)
"${msvc[@]}" -D_MSC_VER=1200 "$scratch/use.c"
if "${msvc[@]}" -D_MSC_VER=1600 "$scratch/use.c" 2>"$scratch/2010.txt"; then
  echo "Visual C++ 2010's rules: <stdint.h> was not included"
  exit 1
fi
grep -q "is not in this compiler's library" "$scratch/2010.txt" || { cat "$scratch/2010.txt"; exit 1; }
echo "header OK"
