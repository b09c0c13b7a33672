#!/usr/bin/env bash
# The shared library exports the three functions and nothing else.
set -euo pipefail
exported=$(nm -D --defined-only "$1" | awk '{print $3}' | sort | tr '\n' ' ')
echo "exported: $exported"
[[ $exported == "AboutThis GetProcessor GetProcessorFeatures " ]]
