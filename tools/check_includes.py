#!/usr/bin/env python3
"""Checks every source file's includes against the layers of the libraries.

Each top-level folder that builds a library may include its own headers and
those of the folders listed for it below; nothing else of the repository.
Lower layers never include higher ones, so a slip (a texture manager that
includes the scene, a camera that includes a product) fails here before it
can grow into a link cycle.

Folders not listed (tests/, bench/, tools/, fuzz/, and any new one) build
programs on top of the libraries: they may include every library folder and
the shared test support (tests/support/), but not another test folder's
files. A private subfolder (render/gl/) is for its own library only.

Only quoted includes are checked; <...> names an outside library. A quoted
include is resolved the way the compiler finds it: beside the including
file, then from the repository root, then from tests/support/. One that
resolves nowhere is reported too.

Usage: check_includes.py          exit 1 and list every include that breaks a rule
       check_includes.py --table  print the folders and what each may include
"""

import os
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Library folders and the folders each may include besides itself, lowest first.
_PRODUCTS = ["engine", "vectors", "messages", "geometry", "paging", "camera", "textures"]
LAYERS = {
    "engine": [],
    "vectors": [],
    "messages": ["engine"],
    "geometry": ["engine", "vectors"],
    "paging": ["engine"],
    "camera": ["engine"],
    "textures": ["engine"],
    "render": ["engine"],
    "products": _PRODUCTS,
    "scene": _PRODUCTS + ["products"],
    "content": _PRODUCTS + ["products", "scene", "render"],
    "api": _PRODUCTS + ["products", "scene", "render", "content"],
    "apps": _PRODUCTS + ["products", "scene", "render", "content", "api"],
}

# Subfolders that only their own library may include.
PRIVATE = {"render/gl": "render"}

SUPPORT = "tests/support"
SOURCE_SUFFIXES = {".h", ".hpp", ".c", ".cc", ".cpp"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def source_files():
    for dirpath, dirnames, filenames in os.walk(ROOT):
        rel = pathlib.Path(dirpath).relative_to(ROOT)
        # Build trees, output and hidden folders hold no sources of ours.
        dirnames[:] = [d for d in dirnames
                       if not d.startswith(".") and not (rel == pathlib.Path(".") and (d.startswith("build") or d == "out"))]
        for name in filenames:
            if pathlib.Path(name).suffix in SOURCE_SUFFIXES:
                yield pathlib.Path(dirpath) / name


def resolve(including, name):
    for base in (including.parent, ROOT, ROOT / SUPPORT):
        candidate = (base / name).resolve()
        if candidate.is_file():
            try:
                return candidate.relative_to(ROOT)
            except ValueError:
                return None
    return None


def allowed(src, dst):
    """None when `src` may include `dst` (both relative to the root), else why not."""
    src_top, dst_top = src.parts[0], dst.parts[0]
    for private, owner in PRIVATE.items():
        if dst.as_posix().startswith(private + "/") and src_top != owner:
            return f"{private}/ is private to {owner}/"
    if src_top in LAYERS:
        if dst_top == src_top or dst_top in LAYERS[src_top]:
            return None
        return f"{src_top}/ may include only {', '.join([src_top] + LAYERS[src_top])}"
    # Programs on top of the libraries.
    if dst_top in LAYERS:
        return None
    if dst.as_posix().startswith(SUPPORT + "/"):
        return None
    if src.parent == dst.parent or (src_top == dst_top and src_top != "tests"):
        return None
    if src_top == "tests" and len(src.parts) > 2 and len(dst.parts) > 2 and src.parts[1] == dst.parts[1]:
        return None
    return f"{dst.parent.as_posix()}/ is another program's; shared test headers go to {SUPPORT}/"


def check():
    faults = []
    for path in sorted(source_files()):
        src = path.relative_to(ROOT)
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            name = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            dst = resolve(path, name)
            if dst is None:
                faults.append(f"{src}:{line}: \"{name}\" is not found beside the file, at the root or in {SUPPORT}/")
                continue
            why = allowed(src, dst)
            if why:
                faults.append(f"{src}:{line}: includes \"{name}\": {why}")
    return faults


def table():
    rows = ["| folder | may include (besides itself) |", "|---|---|"]
    for folder, deps in LAYERS.items():
        rows.append(f"| `{folder}/` | {', '.join(f'`{d}/`' for d in deps) or 'nothing of the repository'} |")
    rows.append(f"| `tests/`, `bench/`, `tools/`, any other | every folder above and `{SUPPORT}/` |")
    return "\n".join(rows)


def main():
    if "--table" in sys.argv[1:]:
        print(table())
        return 0
    faults = check()
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layers (tools/check_includes.py lists the rules)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
