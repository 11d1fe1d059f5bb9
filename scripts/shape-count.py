#!/usr/bin/env python3
"""Counts two shapes of the code with clang's own parser (its JSON AST dump), not a grep.

  scripts/shape-count.py members [--build build/release]
      Public members whose name ends in "_" in the headers under src/, apps/ and tools/,
      each marked with whether it takes a passkey (a JxBadge, or a class only its friends
      can make). Exits 1 when one does not.
  scripts/shape-count.py functions [--build build/release] [--over 100]
      Functions (with a body) in src/, apps/ and tools/ longer than --over lines, and
      the files longer than 1,000 lines. Exits 1 when there are any.

Both read the build's compile_commands.json (configure with
-DCMAKE_EXPORT_COMPILE_COMMANDS=ON) for the include folders and definitions. `members`
parses one file that includes every tracked header; `functions` parses the build's own
translation units of src/, apps/ and tools/ (a minute or two on a few cores).
Only declarations in namespace jx, at the top of a file's anonymous namespace, and
functions named main are dumped: the rest of a translation unit is the standard library.
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OURS = tuple(os.path.join(ROOT, d) + os.sep for d in ("src", "apps", "tools"))
# The filters clang dumps by: a declaration whose qualified name holds one is dumped
# whole. "jx" takes every namespace jx; the other two what lies outside it.
FILTERS = ("jx", "(anonymous namespace)", "main")


def clang_args(command):
    """The parse-only clang arguments of one compile command."""
    args, out, skip = shlex.split(command)[1:], [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-c"):
            skip = True
        elif a.startswith(("-I", "-D", "-isystem", "-std=", "-include")) or a in ("-pthread",):
            out.append(a)
        elif out and out[-1] in ("-isystem", "-include"):
            out.append(a)
    return out


def dump(args, source, cwd, name_filter):
    """The declarations clang's dump gives for one filter, as JSON objects."""
    cmd = ["clang++", "-fsyntax-only", "-Wno-everything", "-Xclang", "-ast-dump=json",
           "-Xclang", "-ast-dump-filter=" + name_filter] + args + [source]
    run = subprocess.run(cmd, cwd=cwd, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"clang failed on {source}:\n{run.stderr[:4000]}")
    decoder, text, at, found = json.JSONDecoder(), run.stdout, 0, []
    while True:
        at = text.find("{", at)
        if at < 0:
            return found
        obj, at = decoder.raw_decode(text, at)
        found.append(obj)


def place_locations(node, state):
    """The dump writes a location's file and line only where they change from the last
    one written: walk in the order written and give every location its file and line."""
    if isinstance(node, dict):
        if "offset" in node or "line" in node:
            if "file" in node:
                state["file"] = node["file"]
            if "line" in node:
                state["line"] = node["line"]
            node["_file"], node["_line"] = state.get("file"), state.get("line")
        for value in node.values():
            place_locations(value, state)
    elif isinstance(node, list):
        for value in node:
            place_locations(value, state)


def where(loc):
    """File and line of a location; a macro's expansion stands for it."""
    if loc is None:
        return None, None
    if "expansionLoc" in loc:
        loc = loc["expansionLoc"]
    return loc.get("_file"), loc.get("_line")


def walk(node, visit, parents=()):
    if isinstance(node, dict):
        visit(node, parents)
        for child in node.get("inner", []):
            walk(child, visit, parents + (node,))


def declarations(args, source, cwd):
    found = []
    for name_filter in FILTERS:
        for obj in dump(args, source, cwd, name_filter):
            place_locations(obj, {})
            found.append(obj)
    return found


def commands(build):
    path = os.path.join(build, "compile_commands.json")
    if not os.path.exists(path):
        sys.exit(f"{path} is missing: configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON")
    with open(path) as f:
        return json.load(f)


def union_args(entries):
    seen, out = set(), []
    for e in entries:
        args = clang_args(e["command"])
        i = 0
        while i < len(args):
            a = args[i]
            pair = (a, args[i + 1]) if a in ("-isystem", "-include") else (a,)
            i += len(pair)
            if pair not in seen and pair[0] != "-include":
                seen.add(pair)
                out.extend(pair)
    return out


def ours(path):
    return path is not None and os.path.realpath(path).startswith(OURS)


def rel(path):
    return os.path.relpath(os.path.realpath(path), ROOT)


def takes_key(method, keys):
    """Whether one of the member function's parameters is a passkey: a JxBadge, or a
    class of `keys` (one whose every constructor but copy and move is private)."""
    nodes = [method]
    if method.get("kind") == "FunctionTemplateDecl":
        nodes = [n for n in method.get("inner", []) if n.get("kind") == "CXXMethodDecl"]
    for n in nodes:
        for p in n.get("inner", []):
            if p.get("kind") != "ParmVarDecl":
                continue
            spelled = p.get("type", {}).get("qualType", "")
            bare = spelled.replace("const ", "").rstrip(" &").split("::")[-1]
            if "JxBadge<" in spelled or bare in keys:
                return True
    return False


def passkeys(decls):
    """Names of the classes that only their friends can make."""
    keys = set()

    def visit(node, parents):
        if node.get("kind") not in RECORD_KINDS or not node.get("completeDefinition") or "name" not in node:
            return
        access = "private" if node.get("tagUsed") == "class" else "public"
        made, opened = False, False
        for child in node.get("inner", []):
            if child.get("kind") == "AccessSpecDecl":
                access = child.get("access")
            elif child.get("kind") == "CXXConstructorDecl" and not child.get("isImplicit"):
                parms = [p for p in child.get("inner", []) if p.get("kind") == "ParmVarDecl"]
                copying = len(parms) == 1 and node["name"] in parms[0].get("type", {}).get("qualType", "")
                if not copying:
                    made = True
                    opened = opened or access != "private"
        if made and not opened:
            keys.add(node["name"])

    for d in decls:
        walk(d, visit)
    return keys


RECORD_KINDS = {"CXXRecordDecl", "ClassTemplateSpecializationDecl", "ClassTemplatePartialSpecializationDecl"}
MEMBER_KINDS = {"CXXMethodDecl", "FieldDecl", "VarDecl", "FunctionTemplateDecl",
                "CXXConversionDecl"}


def public_members(decls):
    found = {}
    keys = passkeys(decls)

    def visit(node, parents):
        if node.get("kind") not in RECORD_KINDS or not node.get("completeDefinition"):
            return
        # An anonymous union or struct inside a class is read through the class: its
        # members are as open as the place it stands in (see record()).
        if "name" not in node and parents and parents[-1].get("kind") in RECORD_KINDS:
            return
        record(node, node.get("name", "(anonymous)"), "public")

    def record(node, name_of, cap):
        access = "private" if node.get("tagUsed") == "class" else "public"
        for child in node.get("inner", []):
            kind = child.get("kind")
            if kind == "AccessSpecDecl":
                access = child.get("access")
                continue
            if kind == "CXXRecordDecl" and "name" not in child and child.get("completeDefinition"):
                record(child, name_of, access if cap == "public" else cap)
                continue
            if cap != "public":
                continue
            name = child.get("name", "")
            if access != "public" or kind not in MEMBER_KINDS or not name.endswith("_"):
                continue
            if child.get("isImplicit"):
                continue
            file, line = where(child.get("loc"))
            if not ours(file) or not file.endswith(".h"):
                continue
            badge = takes_key(child, keys)
            found[(rel(file), line, name_of, name)] = badge

    for d in decls:
        walk(d, visit)
    return found


def members(opts):
    entries = commands(opts.build)
    headers = sorted(
        os.path.join(dp, f) for top in OURS for dp, _, fs in os.walk(top) for f in fs if f.endswith(".h"))
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as tu:
        for h in headers:
            tu.write(f'#include "{h}"\n')
    try:
        decls = declarations(union_args(entries), tu.name, ROOT)
    finally:
        os.unlink(tu.name)
    found = public_members(decls)
    unbadged = 0
    for (file, line, record, name), badge in sorted(found.items()):
        print(f"{'key   ' if badge else 'NO KEY'} {file}:{line} {record}::{name}")
        unbadged += not badge
    print(f"{len(headers)} headers, {len(found)} public members ending in _, "
          f"{len(found) - unbadged} take a passkey, {unbadged} do not")
    return 1 if unbadged else 0


FUNCTION_KINDS = {"FunctionDecl", "CXXMethodDecl", "CXXConstructorDecl", "CXXDestructorDecl",
                  "CXXConversionDecl"}


def function_lengths(decls):
    found = {}

    def visit(node, parents):
        if node.get("kind") not in FUNCTION_KINDS or node.get("isImplicit"):
            return
        if not any(c.get("kind") == "CompoundStmt" for c in node.get("inner", [])):
            return
        r = node.get("range", {})
        begin_file, begin = where(r.get("begin"))
        end_file, end = where(r.get("end"))
        if not ours(begin_file) or begin_file != end_file or begin is None or end is None:
            return
        owner = [p.get("name") for p in parents if p.get("kind") == "CXXRecordDecl" and p.get("name")]
        name = "::".join(owner[-1:] + [node.get("name", "?")])
        found[(rel(begin_file), begin)] = (name, end - begin + 1)

    for d in decls:
        walk(d, visit)
    return found


def functions(opts):
    entries = [e for e in commands(opts.build)
               if "/tests/" not in e["command"].split(" -o ")[-1] and "jx_test" not in e["command"]]
    entries = [e for e in entries if not any(part in e["file"] for part in ("/tests/", "/bench/", "/fuzz/", "/examples/"))]
    found = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        jobs = [pool.submit(declarations, clang_args(e["command"]), e["file"], e["directory"]) for e in entries]
        for j in jobs:
            found.update(function_lengths(j.result()))
    long_ones = sorted(((n, f, l, name) for (f, l), (name, n) in found.items() if n > opts.over), reverse=True)
    for n, f, l, name in long_ones:
        print(f"{n:5d} {f}:{l} {name}")
    files = sorted({f for f, _ in found})
    big = []
    for top in OURS:
        for folder, _, names in os.walk(top):
            for f in names:
                if f.endswith((".cpp", ".h")):
                    with open(os.path.join(folder, f), errors="replace") as fh:
                        lines = sum(1 for _ in fh)
                    if lines > 1000:
                        big.append((lines, rel(os.path.join(folder, f))))
    for lines, f in sorted(big, reverse=True):
        print(f"file {lines:5d} {f}")
    at_80 = sum(1 for _, n in found.values() if n >= 80)
    print(f"{len(found)} functions in {len(files)} files; {at_80} of 80 lines or more; "
          f"{len(long_ones)} above {opts.over}; {len(big)} files above 1000 lines")
    return 1 if long_ones or big else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("what", choices=("members", "functions"))
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--over", type=int, default=100)
    parser.add_argument("--jobs", type=int, default=4)
    opts = parser.parse_args()
    return members(opts) if opts.what == "members" else functions(opts)


if __name__ == "__main__":
    sys.exit(main())
