#!/usr/bin/env bash
# vornix(1) renders without a warning, fits 80 columns, has the sections a
# user looks for and documents every option --help lists.
#   check_man.sh MAN_PAGE VORNIX
set -euo pipefail
page=$1 tool=$2
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] || { echo "man warns: $warnings"; exit 1; }
text=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$page" 2>/dev/null | col -bx)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" OUTPUT EXAMPLES COPYRIGHT; do
  grep -q "^$section\$" <<<"$text" || { echo "no $section section"; exit 1; }
done
widest=$(LC_ALL=C.UTF-8 wc -L <<<"$text")
[[ $widest -le 80 ]] || { echo "a line of $widest columns:"; grep -E '^.{81}' <<<"$text"; exit 1; }
grep -qx -- ' *-h, --help' <<<"$text" || { echo "no '-h, --help' option line"; exit 1; }
for option in $("$tool" --help | grep -oE -- '--[a-z][a-z-]+' | sort -u); do
  grep -q -- "$option" <<<"$text" || { echo "the man page lacks $option"; exit 1; }
done
grep -q "vornix 1\.\|$("$tool" --version | cut -d' ' -f2)" <<<"$text"
echo "man page OK"
