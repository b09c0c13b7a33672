#!/usr/bin/env bash
# The shared library exports the three C functions, the modern C calls and the
# decoded view's three C++ entry points, nothing else.
set -euo pipefail
exported=$(nm -D --defined-only "$1" | awk '{print $3}' | LC_ALL=C sort | tr '\n' ' ')
echo "exported: $exported"
expected="AboutThis GetProcessor GetProcessorFeatures _ZN6vornix15DecodeProcessorERKSt6vectorISt8functionIFNS_11CpuidAnswerEjjEESaIS4_EE _ZN6vornix15DecodeProcessorERKSt8functionIFNS_11CpuidAnswerEjjEE _ZN6vornix15DecodeProcessorEv vornix_describe vornix_describe_file vornix_feature vornix_feature_at vornix_feature_index vornix_has vornix_has_at vornix_last_error vornix_x86_64_level "
[[ $exported == "$expected" ]]
