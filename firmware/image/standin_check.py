#!/usr/bin/env python3
"""Checks the firmware archives for stand-ins that shadow or duplicate real code.

A stand-in is a function defined in an archive member whose source file name holds
"pending_stubs", or one that a source file under a --sources directory marks with a
line "// stand-in: NAME" (a stand-in kept in the module it belongs to: a function, or
a record that undescribed code would fill; text may follow the name). A marked NAME
is the name as written or, for a definition in the marking file's own object, the
last part of a qualified name (a stand-in inside a namespace). The check
fails when
  - a name a stand-in defines is also defined in another member (another overload
    of the same name counts: names are compared without their parameter lists), or
    a marked name has more than one definition (a real overload beside it), or
  - the program links a stand-in that the allowed list does not name.
The allowed list holds one name a line ("#" starts a comment); a line
"duplicate NAME" lets NAME be defined both ways until its owner's work lands.
It prints the stand-ins the program links, one a line, and the allowed
names that no longer exist (the list may then shrink; that alone is no failure).

  standin_check.py --nm NM --program PROGRAM --allowed FILE [--sources DIR]... ARCHIVE...
  standin_check.py --nm NM --expect-duplicate NAME ARCHIVE...   (self-test: exit 0
      only when exactly NAME is reported duplicated)
  standin_check.py ... --expect-reported NAME,NAME ...   (self-test: exit 0 only when
      exactly those names fail the check, duplicated or not allowed)
"""
import argparse
import pathlib
import re
import subprocess
import sys

STANDIN_MEMBER = re.compile(r"pending_stubs[^/\]]*\.o$")
STANDIN_MARKER = re.compile(r"^\s*//\s*stand-in:\s*([A-Za-z_]\w*(?:::[A-Za-z_]\w*)*)(?![\w:])")
FUNCTION_KINDS = set("TW")
DEFINED_KINDS = set("TWVDBRGS")


def nm_defined(nm, path):
    """(member, mangled name, kind) of every global definition in an archive or program."""
    out = subprocess.run([nm, "-A", "-P", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    result = []
    for line in out.splitlines():
        head, _, rest = line.partition(": ")
        fields = rest.split()
        if len(fields) < 2 or fields[1] not in DEFINED_KINDS:
            continue
        m = re.search(r"\[([^\]]+)\]$", head)
        result.append((m.group(1) if m else head, fields[0], fields[1]))
    return result


def marked_standins(dirs):
    """{name: set of (file name, line)} of the stand-in markers in the sources under dirs."""
    marked = {}
    for d in dirs:
        for path in sorted(pathlib.Path(d).rglob("*")):
            if path.suffix not in (".cpp", ".cc", ".c", ".h") or not path.is_file():
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = STANDIN_MARKER.match(line)
                if m:
                    marked.setdefault(m.group(1), set()).add((path.name, number))
    return marked


def last_part(base):
    """The last part of a qualified name ("ns::f" -> "f"), template arguments kept whole."""
    depth, cut = 0, 0
    for i, c in enumerate(base):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif depth == 0 and base.startswith("::", i):
            cut = i + 2
    return base[cut:]


def resolve_markers(marked, defs, names):
    """{base name: set of "file:line"}: the defined names each marker stands for."""
    by_member = {}
    for _, member, name, _ in defs:
        by_member.setdefault(member, set()).add(base_name(names[name]))
    all_bases = {b for bs in by_member.values() for b in bs}
    out = {}
    for name, places in marked.items():
        for file, line in places:
            hits = {name} & all_bases
            hits |= {b for b in by_member.get(file + ".o", ()) if last_part(b) == name}
            for b in hits or {name}:
                out.setdefault(b, set()).add(f"{file}:{line}")
    return out


def demangle(names):
    if not names:
        return {}
    out = subprocess.run(["c++filt"], input="\n".join(names) + "\n", check=True, capture_output=True,
                         text=True).stdout.splitlines()
    return dict(zip(names, out))


def base_name(demangled):
    """The name without its parameter list (overloads share it)."""
    depth = 0
    for i, c in enumerate(demangled):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0:
            return demangled[:i]
    return demangled


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nm", default="nm")
    ap.add_argument("--program")
    ap.add_argument("--allowed")
    ap.add_argument("--expect-duplicate")
    ap.add_argument("--expect-reported", help="self-test: exit 0 only when exactly these names "
                    "(comma-separated) are reported, duplicated or not allowed")
    ap.add_argument("--sources", action="append", default=[])
    ap.add_argument("archives", nargs="+")
    args = ap.parse_args()

    defs = []  # (archive, member, mangled, kind)
    for archive in args.archives:
        defs += [(archive, member, name, kind) for member, name, kind in nm_defined(args.nm, archive)]
    names = demangle(sorted({d[2] for d in defs}))

    standin_bases = {}
    for archive, member, name, kind in defs:
        if STANDIN_MEMBER.search(member):
            standin_bases.setdefault(base_name(names[name]), set()).add((archive, member, name, kind))
    duplicates = {}
    for archive, member, name, kind in defs:
        if STANDIN_MEMBER.search(member):
            continue
        b = base_name(names[name])
        if b in standin_bases:
            duplicates.setdefault(b, set()).add(f"{member} ({names[name]})")

    # A marked stand-in with more than one definition: another overload of its name,
    # or the same name defined in another member as well.
    marked = resolve_markers(marked_standins(args.sources), defs, names)
    marked_at = {}
    for b, places in marked.items():
        files = {p.rsplit(":", 1)[0] + ".o" for p in places}
        found = {(member, name) for _, member, name, _ in defs if base_name(names[name]) == b}
        overloads = {name for _, name in found}
        elsewhere = {f"{member} ({names[name]})" for member, name in found if member not in files}
        if len(overloads) > 1 or elsewhere:
            also = elsewhere or {f"{member} ({names[name]})" for member, name in found}
            duplicates.setdefault(b, set()).update(also)
            marked_at[b] = ", ".join(f"marked at {p}" for p in sorted(places))

    allowed, allowed_dups = set(), set()
    if args.allowed:
        with open(args.allowed) as f:
            for line in f:
                words = line.split("#")[0].split()
                if len(words) == 2 and words[0] == "duplicate":
                    allowed_dups.add(words[1])
                elif len(words) == 1:
                    allowed.add(words[0])
                elif words:
                    print(f"unreadable allowed-list line: {line.strip()}")
                    return 1
    for b in sorted(duplicates):
        stand = marked_at.get(b) or ", ".join(sorted(f"{m} ({names[n]})" for _, m, n, _ in standin_bases[b]))
        tag = "duplicate (allowed for now)" if b in allowed_dups else "DUPLICATE"
        print(f"{tag} {b}: stand-in {stand}; also {', '.join(sorted(duplicates[b]))}")

    if args.expect_duplicate is not None:
        return 0 if set(duplicates) == {args.expect_duplicate} else 1

    failed = bool(set(duplicates) - allowed_dups)
    reported = set(duplicates) - allowed_dups
    if args.program:
        linked = {name for _, name, _ in nm_defined(args.nm, args.program)}
        where = {}
        for b, ds in standin_bases.items():
            for archive, member, n, k in ds:
                if k in FUNCTION_KINDS and n in linked:
                    where.setdefault(b, set()).add(f"{archive.rsplit('/', 1)[-1]}[{member}]")
        # Stand-ins marked in their modules: the program's functions and records of
        # that name (a marked record stands for the undescribed code that fills it).
        for name in sorted(linked & {n for _, _, n, _ in defs}):
            b = base_name(names[name])
            if b in marked:
                where.setdefault(b, set()).update(f"[{m}]" for m in marked[b])
        linked_standins = sorted(where)
        print(f"Stand-ins the program links ({len(linked_standins)}):")
        for b in linked_standins:
            print(f"  {b}  {' '.join(sorted(where[b]))}")
        unlisted = [b for b in linked_standins if b not in allowed]
        for b in unlisted:
            print(f"NOT ALLOWED {b}: a stand-in the allowed list does not name")
        failed |= bool(unlisted)
        reported |= set(unlisted)
        for b in sorted(allowed - set(linked_standins)):
            print(f"no longer linked (may leave the allowed list): {b}")
    if args.expect_reported is not None:
        want = set(args.expect_reported.split(","))
        if reported != want:
            print(f"self-test: reported {sorted(reported)}, expected {sorted(want)}")
            return 1
        return 0
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
