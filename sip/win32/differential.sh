#!/usr/bin/env bash
# The differential test: each script runs on its own two copies of one
# device, in yomibo-sip (the Linux layer) and in yomibo-sip-win32 under Wine
# (the system's Win32). Then compared: the output (the `state` lines), every
# shot pixel by pixel, the dictionary files and registry.dat. Screens are shot
# only while no dialog is up: the options dialog is compared by its controls
# (the `dialog` part of `state`).
#
#   differential.sh SIP SHOTDIFF WIN32_HOST PREFIX TEMPLATE_DEVICE WORK SCRIPT...
#
# A script's shots are named `shot NAME`; the Linux one is PNG, the Win32 one BMP.
set -uo pipefail
sip=$(realpath "$1") shotdiff=$(realpath "$2") host=$(realpath "$3")
prefix=$(realpath "$4") template=$(realpath "$5") work=$(realpath -m "$6")
shift 6
here=$(dirname "$(realpath "$0")")
failed=0 passed=0
for script in "$@"; do
  script=$(realpath "$script")
  name=$(basename "$script" .script)
  dir=$work/$name
  rm -rf "$dir"
  mkdir -p "$dir/linux-shots"
  cp -a "$template" "$dir/linux"
  cp -a "$template" "$dir/win32"
  problems=()
  (cd "$dir/linux-shots" && "$sip" --device "$dir/linux" --manual "$script") \
    >"$dir/linux.out" 2>"$dir/linux.err"
  linuxStatus=$?
  "$here/wine.sh" run "$prefix" "$dir/win32" "$host" --device 'Y:\' --manual "Z:$(echo "$script" | tr / '\\')" \
    >"$dir/win32.out" 2>"$dir/win32.err"
  win32Status=$?
  [ "$linuxStatus" = "$win32Status" ] || problems+=("exit status $linuxStatus against $win32Status")
  [ "$linuxStatus" = 0 ] || problems+=("yomibo-sip failed: $(head -c 300 "$dir/linux.err")")
  if ! diff -u "$dir/linux.out" "$dir/win32.out" >"$dir/state.diff"; then
    problems+=("state lines differ (see $dir/state.diff)")
  fi
  for shot in "$dir"/linux-shots/*; do
    [ -e "$shot" ] || continue
    base=$(basename "$shot")
    if [ ! -e "$dir/win32/$base" ]; then
      problems+=("no Win32 shot $base")
      continue
    fi
    mv "$dir/win32/$base" "$dir/$base.bmp"
    if ! result=$("$shotdiff" "$shot" "$dir/$base.bmp" "$dir/$base.diff.png"); then
      problems+=("shot $base: $result")
    fi
  done
  if ! diff -r "$dir/linux/Dic" "$dir/win32/Dic" >"$dir/dictionary.diff"; then
    problems+=("dictionary files differ (see $dir/dictionary.diff)")
  fi
  # A device that never got a setting has no registry.dat on either.
  if [ -e "$dir/linux/registry.dat" ] || [ -e "$dir/win32/registry.dat" ] &&
    ! cmp -s "$dir/linux/registry.dat" "$dir/win32/registry.dat"; then
    problems+=("registry.dat differs: $(diff "$dir/linux/registry.dat" "$dir/win32/registry.dat" | tr '\n' ' ')")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "PASS $name"
    passed=$((passed + 1))
  else
    echo "FAIL $name"
    for problem in "${problems[@]}"; do echo "  $problem"; done
    [ -s "$dir/state.diff" ] && head -40 "$dir/state.diff"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
