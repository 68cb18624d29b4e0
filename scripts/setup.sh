#!/usr/bin/env bash
# Installs every Debian package the project needs (build, tests, emulator, dictionary data).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev libpng-dev
  xfonts-shinonome mecab-ipadic skkdic
  libkkc-data libmarisa-dev  # the import's word frequencies: libkkc's language model, its trie
  python3-marisa  # tools/dict/simulate.py: the tuning simulation reads the model
  libcpp-httplib-dev nlohmann-json3-dev libcli11-dev
  chromium fonts-ipafont-gothic  # the page in a browser; its Japanese text needs a CJK font
  libibus-1.0-dev ibus dbus-daemon  # yomibo-ibus, and its test's private D-Bus session and ibus-daemon
  clang-format clang-tidy  # scripts/style.sh
  time  # /usr/bin/time: the benchmarks' peak memory figure
  python3  # bench/soak.sh checks the dictionaries after each killed session
  clang libclang-rt-14-dev  # the fuzz targets: clang with libFuzzer and the sanitizers' runtimes
  # The Win32 build and its test under Wine (64-bit only: no foreign architecture).
  g++-mingw-w64-x86-64 mingw-w64-tools wine wine64
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
