#!/usr/bin/env python3
"""Fails when a file below src/ includes a header of a folder it may not depend on.

The folders depend one way: platform <- {crypto, records}; records <- services;
{records, services, crypto} <- checks <- upload <- reports <- shell <- app.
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
    "shell": {"platform", "crypto", "records", "services", "checks", "upload", "reports"},
    "app": {"platform", "crypto", "records", "services", "checks", "upload", "reports", "shell"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([a-z_]+)/[^>"]+[>"]', re.M)


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    faults = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp") or not path.is_file():
            continue
        folder = path.relative_to(root).parts[0]
        if folder not in BELOW:
            faults.append(f"{path}: folder {folder} has no place in the dependency order")
            continue
        allowed = BELOW[folder] | {folder}
        text = path.read_text(encoding="utf-8")
        for m in INCLUDE.finditer(text):
            target = m.group(1)
            if target in BELOW and target not in allowed:
                line = text.count("\n", 0, m.start()) + 1
                faults.append(f"{path}:{line}: {folder}/ may not include {target}/ headers")
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} include(s) against the dependency order")
        return 1
    print("includes follow the dependency order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
