#!/bin/sh
# Runs a test program with an OpenCL kernel cache of its own.
#   private-kernel-cache.sh <program> [arguments...]
# ctest runs test processes side by side, and the CPU OpenCL runtime fails a build now
# and then ("failed to build the program", no compiler message) when two processes fill
# the same entry of one shared cache at once. A folder per process, under the shared
# one and removed when the program ends, keeps its builds apart; a program still reuses
# what it built itself.
base=${POCL_CACHE_DIR:-${TMPDIR:-/tmp}}
mkdir -p "$base" || exit 1
dir=$(mktemp -d "$base/process.XXXXXX") || exit 1
POCL_CACHE_DIR=$dir "$@"
rc=$?
rm -rf "$dir"
exit $rc
