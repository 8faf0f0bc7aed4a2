#!/usr/bin/env python3
"""Fails when a file below src/ includes a header of a folder it may not depend on.

The folders depend one way: platform <- {crypto, records}; records <- services;
{records, services, crypto} <- checks <- upload <- reports <- shell <- app, and
{platform, records, services, checks} <- controls <- shell. Inside controls the files form a line:
the data-entry controls and action buttons see the data-control kernel only through
controls/vyx_kernel_link.h, so only the kernel's own files include controls/vyx_kernel.h.
Usage: check_includes.py <src folder>
"""
import pathlib
import re
import sys

BELOW = {
    "platform": set(),
    "crypto": {"platform"},
    "records": {"platform"},
    "services": {"platform", "records"},
    "checks": {"platform", "crypto", "records", "services"},
    "upload": {"platform", "crypto", "records", "services", "checks"},
    "reports": {"platform", "crypto", "records", "services", "checks", "upload"},
    "controls": {"platform", "records", "services", "checks"},
    "shell": {"platform", "crypto", "records", "services", "checks", "upload", "reports", "controls"},
    "app": {"platform", "crypto", "records", "services", "checks", "upload", "reports", "controls", "shell"},
}
# Headers that only the named files of their own folder may include.
PRIVATE_TO = {
    "controls/vyx_kernel.h": {"controls/vyx_kernel.h", "controls/vyx_kernel.cpp"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"](([a-z_]+)/[^>"]+)[>"]', re.M)


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    faults = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        relative = path.relative_to(root)
        folder = relative.parts[0]
        if folder not in BELOW:
            faults.append(f"{path}: folder {folder} has no place in the dependency order")
            continue
        allowed = BELOW[folder] | {folder}
        text = path.read_text(encoding="utf-8")
        for m in INCLUDE.finditer(text):
            header, target = m.group(1), m.group(2)
            line = text.count("\n", 0, m.start()) + 1
            if target in BELOW and target not in allowed:
                faults.append(f"{path}:{line}: {folder}/ may not include {target}/ headers")
            elif target == folder and header in PRIVATE_TO and relative.as_posix() not in PRIVATE_TO[header]:
                faults.append(f"{path}:{line}: only {', '.join(sorted(PRIVATE_TO[header]))} may include {header}")
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) against the dependency order")
        return 1
    print("includes follow the dependency order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
