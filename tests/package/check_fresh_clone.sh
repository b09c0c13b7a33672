#!/usr/bin/env bash
# The README's build steps "from a fresh clone, in this order", run as they
# stand in a clone of the committed tree: they must end with the Debian
# packages, each of them.
#   check_fresh_clone.sh SOURCE_DIR
set -euo pipefail
src=$1
git -C "$src" rev-parse --git-dir >/dev/null 2>&1 || { echo "not a git checkout: nothing to clone"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
git clone -q "$src" "$scratch/vornix"
cd "$scratch/vornix"
steps=$(awk '/^From a fresh clone, in this order/ { found = 1 } found && /^```sh$/ { inside = 1; next }
             inside && /^```$/ { exit } inside { print }' README.md)
[[ -n $steps ]] || { echo "README has no fresh-clone steps"; exit 1; }
# The machine may be shared: as many jobs as the suite itself takes.
export CMAKE_BUILD_PARALLEL_LEVEL=${JOBS:-2}
while IFS= read -r step; do
  echo "+ $step"
  bash -euo pipefail -c "$step" >"$scratch/step.log" 2>&1 || { tail -n 40 "$scratch/step.log"; echo "failed: $step"; exit 1; }
done <<<"$steps"
debs=(build/native/*.deb)
for p in libvornix1 libvornix-dev vornix python3-vornix; do
  compgen -G "build/native/${p}_*.deb" >/dev/null || { echo "no $p package among: ${debs[*]}"; exit 1; }
done
[[ ${#debs[@]} -eq 4 ]] || { echo "expected four packages, found: ${debs[*]}"; exit 1; }
echo "fresh clone OK: ${debs[*]##*/}"
