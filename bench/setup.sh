#!/usr/bin/env bash
# Installs what only the benchmarks' comparison needs (the tests do not): Mozc's
# server and its line-protocol client, libkkc's command-line converter, gnuplot
# for the pictures, the quality benchmark's held-out text and MeCab to split it
# into words, strace for the system calls of a commit, and an
# unprivileged user to run Mozc as when the bench runs as root (the server
# refuses root).
set -euo pipefail
packages=(
  mozc-server emacs-mozc-bin  # the peer input method and its client mozc_emacs_helper
  ibus-mozc                   # the peer as an IBus engine, beside yomibo-ibus (bench/ibus_roundtrip.cpp)
  gnuplot-nox                 # the README's pictures
  debian-reference-ja         # the quality benchmark's held-out text (bench/quality/)
  mecab mecab-ipadic-utf8     # its words and their readings
  libkkc-utils libkkc-data    # the second peer's conversion (kkc), with the model the import reads
  strace                      # the system calls of a commit (BM_CommitSystemCalls)
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench/setup.sh: missing ${missing[*]}; run it as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
if [ "$(id -u)" -eq 0 ] && ! id yomibo-bench >/dev/null 2>&1; then
  useradd --system --no-create-home --shell /usr/sbin/nologin yomibo-bench
fi
