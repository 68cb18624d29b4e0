#!/usr/bin/env bash
# The shipped platform library exports no test machinery: none of the test
# library's calls (test_hooks.h) among its dynamic symbols, and none of the
# symbols the test library defines.
# Usage: exports_test.sh LIBCEPLATFORM.so LIBCEPLATFORM_TESTING.a
set -euo pipefail
shipped=$1
testing=$2
exports=$(nm -D --defined-only "$shipped" | awk '{print $NF}' | sort -u)
# The same demangled, without their parameters: a C++ name counts as well as a C one.
names=$(nm -DC --defined-only "$shipped" | cut -d' ' -f3- | sed 's/(.*//' | sort -u)
if [ -z "$exports" ]; then
    echo "no dynamic symbols read from $shipped" >&2
    exit 1
fi
status=0
for name in ceArmPowerCut cePowerCutNow ceDeviceChangeCount ceInjectFileFault ceInjectFileCrash \
            ceFileCallCount ceClearFileFaults ceSetReferenceDrawing ceFailLocalAlloc; do
    if grep -qx "$name" <<<"$names"; then
        echo "$shipped exports the test hook $name" >&2
        status=1
    fi
done
# Everything the test library defines (its calls and its C++ helpers, not the
# library templates it instantiates, which the shipped code may share) stays out.
defined=$(nm --defined-only --extern-only "$testing" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ {print $3}' |
          sort -u)
both=$(comm -12 <(echo "$exports") <(echo "$defined"))
if [ -n "$both" ]; then
    echo "$shipped exports symbols of the test library:" >&2
    echo "$both" >&2
    status=1
fi
# A call the shipped library must keep, so that an empty listing cannot pass.
if ! grep -qx CreateFileW <<<"$exports"; then
    echo "$shipped does not export CreateFileW" >&2
    status=1
fi
exit $status
