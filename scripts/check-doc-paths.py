#!/usr/bin/env python3
"""Fails when README.md or a file of docs/ names a repository path (in backticks or in the
text, but for the system's own texts in double quotes) or links a file that does not
exist, or when a docs/ file does not open with its purpose: a title, then a paragraph.
Paths are read from the repository root; <placeholders> and * match any name."""
import glob
import os
import re
import sys

ROOTS = ("src/", "tests/", "bench/", "fuzz/", "examples/", "apps/", "tools/", "scripts/",
         "demo/", "docs/", "cmake/", ".ci/")


def missing(token):
    path = token.rstrip(".,:;)").split(":")[0]
    if not path.startswith(ROOTS):
        return False
    pattern = re.sub(r"<[^>]*>", "*", path)
    if "*" in pattern or "?" in pattern:
        return not glob.glob(pattern)
    return not os.path.exists(path)


def main():
    os.chdir(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    failures = []
    pages = ["README.md"] + sorted(glob.glob("docs/*.md"))
    for page in pages:
        text = open(page, encoding="utf-8").read()
        for token in re.findall(r"`([^`\s]+)`", text):
            if missing(token):
                failures.append(f"{page}: `{token}` does not exist")
        prose = re.sub(r'"[^"]{0,400}"', "", re.sub(r"`[^`]*`", "", text))
        for token in re.findall(r"(?<![\w/.$-])((?:%s)[A-Za-z0-9_./<>*+-]*)" % "|".join(map(re.escape, ROOTS)), prose):
            if missing(token):
                failures.append(f"{page}: {token} does not exist")
        for link in re.findall(r"\]\(([^)#\s]+)\)", text):
            if not link.startswith(("http:", "https:")) and not os.path.exists(
                    os.path.normpath(os.path.join(os.path.dirname(page), link))):
                failures.append(f"{page}: link {link} does not exist")
        if page.startswith("docs/"):
            lines = text.split("\n")
            if not lines[0].startswith("# ") or len(lines) < 3 or not lines[2].strip() or lines[2].startswith("#"):
                failures.append(f"{page}: does not open with a title and a paragraph saying what it holds")
    for failure in failures:
        print(failure)
    print(f"checked {len(pages)} pages: {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
