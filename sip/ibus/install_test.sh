#!/usr/bin/env bash
# `cmake --install` into a fresh prefix gives an engine that IBus lists and
# that types 会社 from kaisha: the framework test's cases run against the
# installed component file and program (sip_ibus_tests with
# YOMIBO_IBUS_COMPONENTS), on the default device under the test's own home.
#   install_test.sh BUILD_DIR TEST_PROGRAM
set -euo pipefail
build=$1
tests=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
component=$prefix/share/ibus/component/yomibo.xml
for file in bin/yomibo-ibus share/ibus/component/yomibo.xml share/yomibo/yomibo.svg; do
  [[ -f $prefix/$file ]] || { echo "not installed: $file" >&2; exit 1; }
done
grep -qF "<exec>$prefix/bin/yomibo-ibus --ibus</exec>" "$component" || {
  echo "the component file does not name the installed program:" >&2; cat "$component" >&2; exit 1; }
grep -qF "<icon>$prefix/share/yomibo/yomibo.svg</icon>" "$component" || {
  echo "the component file does not name the installed icon:" >&2; cat "$component" >&2; exit 1; }
grep -qF '<name>yomibo</name>' "$component" && grep -qF '<language>ja</language>' "$component" || {
  echo "the component file lacks the engine yomibo for ja:" >&2; cat "$component" >&2; exit 1; }
if ldd "$prefix/bin/yomibo-ibus" | grep -E 'libceplatform|libkctrl' | grep -vqF "$prefix/"; then
  echo "yomibo-ibus finds libraries outside the prefix:" >&2
  ldd "$prefix/bin/yomibo-ibus" >&2
  exit 1
fi
YOMIBO_IBUS_COMPONENTS=$prefix/share/ibus/component "$tests" \
  --gtest_filter='IbusEngine.KaishaThenTwoThenEnterCommitsTheWord:IbusEngine.IbusListsTheEngine'
