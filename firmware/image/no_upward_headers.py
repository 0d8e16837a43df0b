#!/usr/bin/env python3
"""Fails when a firmware library's objects read a header of a library above it.

The symbol check (no_upward_refs.cmake) sees only what an archive refers to; a header
of a layer above that gives only constants, types, macros or inline code leaves no
symbol behind. This check reads the compiler's record of the headers each object read
(`ninja -t deps` of the build tree) and fails on any header that lies in the source
folder of a library above. Weak references upward stay allowed: they are declared
where they are used and read no header above.

  no_upward_headers.py --ninja NINJA --build DIR [--allowed ALLOWED] LAYERS_FILE
  no_upward_headers.py ... --expect HEADER LAYERS_FILE   (self-test: exit 0 only when
      exactly HEADER is reported)

LAYERS_FILE holds one library a line: "name<TAB>object folder<TAB>source folder<TAB>
name|name...", the object folder (or "-") and the libraries above it. A folder belongs to
the libraries whose source folder it is or that compile a source from it; a header is
of a layer above when every library its folder belongs to stands above the reader.
ALLOWED lists known slips left for their owners: "library header reason" a line.
"""
import argparse
import os
import subprocess
import sys


def read_deps(ninja, build):
    """{object path: [header paths]} of every object the build tree has compiled."""
    out = subprocess.run([ninja, "-C", build, "-t", "deps"], check=True, capture_output=True,
                         text=True).stdout
    deps, current = {}, None
    for line in out.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            current = line.split(":", 1)[0]
            deps[current] = []
        elif current is not None:
            deps[current].append(line.strip())
    return deps


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ninja", default="ninja")
    ap.add_argument("--build", required=True)
    ap.add_argument("--allowed")
    ap.add_argument("--expect")
    ap.add_argument("layers")
    a = ap.parse_args()

    deps = read_deps(a.ninja, a.build)
    libs = []
    for line in open(a.layers, encoding="utf-8"):
        if line.strip():
            name, objdir, srcdir, uppers = line.rstrip("\n").split("\t")
            if objdir != "-" and os.path.isabs(objdir):
                objdir = os.path.relpath(objdir, a.build)
            objects = [] if objdir == "-" else [o for o in deps if o.startswith(objdir.rstrip("/") + "/")]
            libs.append((name, objects, os.path.realpath(srcdir), set(filter(None, uppers.split("|")))))
    owners = {}
    for name, objects, srcdir, _ in libs:
        owners.setdefault(srcdir, set()).add(name)
        for obj in objects:
            if deps[obj]:
                owners.setdefault(os.path.dirname(os.path.realpath(os.path.join(a.build, deps[obj][0]))), set()).add(name)
    allowed = set()
    if a.allowed:
        for line in open(a.allowed, encoding="utf-8"):
            words = line.split("#")[0].split()
            if words:
                allowed.add((words[0], words[1]))
    hits, known, checked = set(), set(), 0
    for name, objects, _, uppers in libs:
        if not uppers:
            continue
        if not objects:
            print(f"{name}: no compiled objects (build it first)")
            return 2
        for obj in objects:
            checked += 1
            for header in deps[obj][1:]:  # the first is the object's own source
                path = os.path.realpath(os.path.join(a.build, header))
                folder = owners.get(os.path.dirname(path))
                if folder and folder <= uppers:
                    rel = os.path.basename(path)
                    (known if (name, rel) in allowed else hits).add((name, os.path.basename(obj), path))
    for name, obj, header in sorted(hits):
        print(f"UPWARD {name}: {obj} reads {header}, a header of a layer above")
    for name, header in sorted({(n, os.path.basename(h)) for n, _, h in known}):
        print(f"known (listed for its owner): {name} reads {header}")
    if a.expect is not None:
        found = {os.path.basename(h) for _, _, h in hits}
        return 0 if found == {a.expect} else 1
    print(f"{checked} objects checked, {len(hits)} reads of a header above not listed")
    return 1 if hits else 0


if __name__ == "__main__":
    sys.exit(main())
