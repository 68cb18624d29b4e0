#!/usr/bin/env bash
# `cmake --install` into a fresh prefix: the installed yomibo-sip loads the
# installed module and runs a session, yomibo-dict fills a device, and neither
# needs the build tree's libraries.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(cd "$prefix" && find . -name 'libComYomibo.so' -printf '%h\n')
for file in bin/yomibo-sip bin/yomibo-dict "$libdir/libComYomibo.so" "$libdir/libceplatform.so" \
    "$libdir/libkctrl.so" "$libdir/libyomibo_dictcare.so"; do
  [[ -f $prefix/$file ]] || { echo "not installed: $file" >&2; exit 1; }
done
# Exactly these files, as the root README's install paragraph lists them: the
# programs, the module and its three libraries, the IBus engine's component
# file and icon.
installed=$(cd "$prefix" && find . -type f -o -type l | sort)
expected=$(printf '%s\n' ./bin/yomibo-dict ./bin/yomibo-sip ./bin/yomibo-ibus \
  "$libdir/libComYomibo.so" "$libdir/libceplatform.so" "$libdir/libkctrl.so" \
  "$libdir/libyomibo_dictcare.so" ./share/ibus/component/yomibo.xml ./share/yomibo/yomibo.svg |
  sort)
[[ $installed == "$expected" ]] || {
  echo "installed files differ from the README's list:" >&2
  diff <(echo "$expected") <(echo "$installed") >&2
  exit 1
}
# The shared libraries found are the prefix's.
if ldd "$prefix/bin/yomibo-sip" | grep -E 'libceplatform|libkctrl' | grep -vqF "$prefix/"; then
  echo "yomibo-sip finds libraries outside the prefix:" >&2
  ldd "$prefix/bin/yomibo-sip" >&2
  exit 1
fi
"$prefix/bin/yomibo-dict" import --from ipadic --device "$prefix/device" >/dev/null
out=$(LD_DEBUG=libs "$prefix/bin/yomibo-sip" --device "$prefix/device" --manual \
  -e 'reg SoftKey dword 2; select; register; show; type kaisha; pick 2; tap RET; state' 2>"$prefix/loads")
grep -qF "calling init: $prefix/${libdir#./}/libComYomibo.so" "$prefix/loads" || {
  echo "yomibo-sip did not load the installed module:" >&2
  grep -F libComYomibo "$prefix/loads" >&2
  exit 1
}
[[ $out == *'"app":"会社"'* ]] || { echo "the session gave: $out" >&2; exit 1; }
