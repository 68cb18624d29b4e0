#!/usr/bin/env python3
"""The mechanical edits that let the module's sources build for Win32 as well
as over the Windows CE-compatible layer. Idempotent: run it again on a tree
with new or changed module sources.

    python3 scripts/win32_port.py [ROOT]
    git ls-files -- "*.cpp" "*.h" | xargs clang-format -i   (then, for the layout)

1. u"..." and u'.' literals become TEXT("...") and TEXT('.') (WCHAR is
   char16_t in the layer, wchar_t on Win32); char16_t becomes WCHAR and
   std::u16string std::basic_string<WCHAR>.
2. Window slots are pointer-sized: GetWindowLongW/SetWindowLongW become
   GetWindowLongPtrW/SetWindowLongPtrW, DWL_USER becomes DWLP_USER, and a
   class's 4 extra bytes become CE_POINTER_SLOT_BYTES.
3. Calling conventions: the dialog procedure is CALLBACK, DllMain WINAPI and
   the COM exports STDAPI.
4. The forward declaration of CREATESTRUCTW (a typedef on Win32) becomes the
   window header's include.
Build-time sources (pictures, table generator) and tests run on the build
machine only and are left alone; of the emulated handheld, the
script runner and the text helpers get the same edits, since the Win32 test
host shares them.
"""
import pathlib
import re
import sys

MODULE_FOLDERS = ["common", "public", "composition", "controls", "dictionary", "prediction",
                  "settings", "panel", "host"]
BUILD_MACHINE_ONLY = {"pictures.cpp", "pictures.h"}
# The emulated handheld's script runner and text helpers serve the Win32 test
# host as well (sip/win32/).
SHARED_HOST_SOURCES = ["sip/runner.cpp", "sip/text.h"]

EDITS = [
    (re.compile(r'(?<![A-Za-z0-9_])u("(?:[^"\\\n]|\\.)*")'), r"TEXT(\1)"),
    (re.compile(r"(?<![A-Za-z0-9_])u('(?:[^'\\\n]|\\.)+')"), r"TEXT(\1)"),
    (re.compile(r"\bstd::u16string\b"), "std::basic_string<WCHAR>"),
    (re.compile(r"\bchar16_t\b"), "WCHAR"),
    (re.compile(r"\bGetWindowLongW\("), "GetWindowLongPtrW("),
    (re.compile(r"\bSetWindowLongW\("), "SetWindowLongPtrW("),
    (re.compile(r"\bDWL_USER\b"), "DWLP_USER"),
    (re.compile(r"(\bcbWndExtra = )4;"), r"\1CE_POINTER_SLOT_BYTES;"),
    (re.compile(r"^INT_PTR dialogProc\(", re.M), "INT_PTR CALLBACK dialogProc("),
    (re.compile(r'extern "C" BOOL DllMain\('), 'extern "C" BOOL WINAPI DllMain('),
    (re.compile(r'extern "C" HRESULT (Dll\w+)\('), r"STDAPI \1("),
    (re.compile(r"\n^struct CREATESTRUCTW;\n", re.M), ""),
]


def module_sources(root):
    for folder in MODULE_FOLDERS:
        for path in sorted((root / folder).glob("*")):
            if path.suffix not in (".cpp", ".h") or path.name in BUILD_MACHINE_ONLY:
                continue
            if path.stem.endswith("_test") or path.name.startswith("test_") or "_test_" in path.name:
                continue
            yield path
    for name in SHARED_HOST_SOURCES:
        yield root / name


def port(path):
    text = path.read_text()
    original = text
    for pattern, replacement in EDITS:
        text = pattern.sub(replacement, text)
    if "CREATESTRUCTW" in text and path.suffix == ".h" and '#include "platform/window.h"' not in text \
            and "struct CREATESTRUCTW;" in original:
        text = text.replace('#include "platform/types.h"\n',
                            '#include "platform/types.h"\n#include "platform/window.h"\n', 1)
    if text != original:
        path.write_text(text)
        return True
    return False


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    changed = [str(p.relative_to(root)) for p in module_sources(root) if port(p)]
    for name in changed:
        print(name)


if __name__ == "__main__":
    main()
