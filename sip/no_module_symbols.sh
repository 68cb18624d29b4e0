#!/bin/sh
# The host holds none of the module's code: none of the module's globals or
# functions is among the program's symbols (they live in the loaded module and
# in the dictionary-care library's shared object, each its own copy).
# Usage: no_module_symbols.sh NM PROGRAM
nm_tool=$1 program=$2
symbols=$("$nm_tool" -C "$program") || { echo "cannot read the symbols of $program" >&2; exit 1; }
found=$(printf '%s\n' "$symbols" | grep -E ' (learnWord|phraseDict|wordDict|settings|resetModuleState|loadSettings|contextText)\b')
if [ -n "$found" ]; then
    echo "$program holds the module's symbols:" >&2
    printf '%s\n' "$found" >&2
    exit 1
fi
