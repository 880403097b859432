#!/usr/bin/env python3
"""Every name the docs give the code must be the code's.

    doc_names.py [FILE.md...]

Reads docs/ARCHITECTURE.md and docs/TESTING.md (or only the FILEs given)
and the comments of every header below console/, ports/, serial/, probe/,
platform/, modem/, tools/ and tests/, its opening comment first, and prints
each name and path there that the tree does not have, with where it was
written; any such name fails (status 1).

What is checked:

  paths     a backticked text without blanks that has a '/' or ends in one of
            the tree's file extensions (.h, .cpp, .sh, ...): it must be a
            file or folder of the tree, from the root, from the folder of the
            file that names it, or as the tail of a path of the tree
            (`lib/trace.bash`, `errors.cpp`); a '*' in it must match one.
            Paths from / (the system's), <header.h> and build/ or dist/ (what
            the build makes) are not the tree's and are left alone.
  names     a backticked identifier, with its qualifiers (`sim::RunTool`,
            `Port::dcb`), call (`Foo()`, `IdentifyPort(NAME)`) or index
            (`atFlag[7]`) dropped, that looks like code: CamelCase
            (`PortRecord`, `heardSome`, `kOptions`) or with an underscore
            (`need_package`, `SMSPROBE_TESTS`). It must be a word of the
            tree's code, scripts or build files - the comments of C and C++
            files left out, so that a name that lives on in a comment alone
            counts as gone - or a file's name without its extension
            (`linux_parallel`, `threads_test`). A test's name,
            `Suite.Name`, is two names.
            A plain lower-case word (`tty`, `close`), an upper-case word
            (`ENOENT`, `NAME`), and any text with blanks or other signs
            (commands, options, bytes, expressions) are no code name and are
            left alone.
  headers   the headers' comments are prose without backticks, so there
            every CamelCase word with an inner capital (`PortRecord`, not
            `heardSome`), every k-constant, and every word with a file
            extension or that starts at a folder of the root is checked as
            above, backticked or not. The comments of the sources are not
            read: their names for the sysfs trees and paths below /dev are
            too many to tell from the tree's.

ALLOWED lists the code names written on purpose that are not ours, and
ALLOWED_PATHS the system's paths written without their /dev/, each with
why.
"""
import fnmatch
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SELF = os.path.relpath(os.path.abspath(__file__), ROOT)
DOCS = ["docs/ARCHITECTURE.md", "docs/TESTING.md"]
HEADER_DIRS = ("console/", "ports/", "serial/", "probe/", "platform/",
               "modem/", "tools/", "tests/")
EXTENSIONS = (".h", ".cpp", ".c", ".md", ".sh", ".bash", ".py", ".txt",
              ".in", ".cmake", ".json", ".png", ".rc")

# Code names the docs give on purpose that are not the tree's, each with why.
ALLOWED = {
    "__mingw_vfprintf": "MinGW's own printf, which ARCHITECTURE.md says is "
                        "why the .exe catches its output at descriptor 1",
}

# Paths that look like the tree's and are the system's (names below /dev,
# which the tool and its docs give without the /dev/), by how they begin,
# each with why.
ALLOWED_PATHS = {
    "pts/": "a pseudo-terminal below /dev, as the tool names it (pts/3)",
    "serial/by-": "udev's folders of links below /dev (serial/by-id)",
}

# C and C++ comments, and the strings and characters they must not start in.
C_TOKENS = re.compile(
    r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
    re.S)
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
BACKTICKED = re.compile(r"`([^`\n]+)`")
IDENTIFIER = re.compile(
    r"[A-Za-z_][A-Za-z0-9_]*(?:(?:::|\.)[A-Za-z_][A-Za-z0-9_]*)*")
# A word that only code has: an inner capital after a small letter or a
# digit (PortRecord, heardSome, kOptions, fOutX) or an underscore between
# letters (need_package, SMSPROBE_TESTS).
CODE_LIKE = re.compile(r"[a-z0-9][A-Z]|[A-Za-z0-9]_[A-Za-z0-9]")


def tree_files():
    """The tree's files, as git knows them (new ones not yet added among
    them); outside a clone, every file but the builds' and the release's."""
    try:
        listed = subprocess.run(
            ["git", "-C", ROOT, "ls-files", "--cached", "--others",
             "--exclude-standard"],
            check=True, capture_output=True, text=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        listed = []
        for top, folders, names in os.walk(ROOT):
            folders[:] = [d for d in folders
                          if top != ROOT or d not in (".git", "build", "dist")]
            listed += [os.path.relpath(os.path.join(top, n), ROOT)
                       for n in names]
    return sorted(f for f in listed
                  if f and os.path.isfile(os.path.join(ROOT, f)))


def code_text(files, docs):
    """The words of the tree's files, C and C++ comments left out, and the
    files' names without their extensions; and the text they were read
    from."""
    words = set()
    texts = []
    for path in files:
        # The docs, the manual page and the READMEs are what is checked, not
        # what it is checked against; nor is this file, whose allowed words
        # would find themselves.
        if path in docs or path.startswith("docs/") or path.endswith(
                (".md", ".png")) or os.path.basename(path).startswith(
                    "README") or path == SELF:
            continue
        try:
            with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                text = f.read()
        except (UnicodeDecodeError, OSError):
            continue
        if path.endswith((".h", ".cpp", ".c")):
            text = C_TOKENS.sub(
                lambda m: "" if m.group(0)[0] == "/" else m.group(0), text)
        words.update(WORD.findall(text))
        texts.append(text)
        base = os.path.basename(path)
        words.add(base.split(".")[0])
    return words, "\n".join(texts)


def header_comments(path):
    """The comments of a header, its opening one first: each // line's text
    after the //, with its line number."""
    lines = []
    with open(os.path.join(ROOT, path), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            start = line.find("//")
            if start >= 0 and "://" not in line:
                lines.append((number, line[start + 2:]))
    return lines


def is_path(text):
    """Whether a backticked TEXT is a path: no blanks, and a '/' or a file
    extension of the tree's (an extension alone, `.cpp`, is none)."""
    if " " in text or text.startswith(("-", "<", "$")):
        return False
    return "/" in text or (text.endswith(EXTENSIONS) and
                           not text.startswith("."))


def path_exists(text, here, files, dirs, code, capitals):
    """Whether TEXT names a file or folder of the tree, seen from the folder
    HERE; None when it is no path of the tree's to check."""
    text = text.rstrip(".,:;")
    if text.startswith(("/", "~", "build/", "dist/") + tuple(ALLOWED_PATHS)) \
            or "://" in text:
        return None
    # An upper-case word that no file of the tree has in its name stands
    # for any name (NAME, ARCH, PID: tests/e2e/NAME.sh); a path that starts
    # with one (SERIAL_DIR/by-id) is below a folder the text names, not the
    # tree.
    parts = [re.sub(r"(?<![A-Za-z0-9])[A-Z][A-Z_:]*(?![a-z0-9])",
                    lambda m: m.group(0) if m.group(0) in capitals else "*",
                    part)
             for part in text.rstrip("/").split("/")]
    text = "/".join(parts)
    # From the root or from the folder HERE; not what leads out of the tree
    # (../../NAME, a link's target).
    candidates = [c for c in (os.path.normpath(text),
                              os.path.normpath(os.path.join(here, text)))
                  if not c.startswith("..")]
    if parts[0] in ("", "*") or not candidates:
        return None
    # A file's name alone may be one the build or a script writes
    # (smsprobe_version.h, check.py) or the system's header (windows.h): the
    # tree's code has it then.
    if "/" not in text and re.search(
            r"(?<![\w.-])" + re.escape(text) + r"(?!\w)", code):
        return True
    for candidate in candidates:
        if "*" in candidate or "?" in candidate:
            if any(fnmatch.fnmatchcase(f, candidate) for f in files):
                return True
        elif candidate in files or candidate in dirs:
            return True
    tail = "/" + os.path.normpath(text)
    if "*" in text:
        return any(fnmatch.fnmatchcase("/" + f, "*" + tail) for f in files)
    return any(("/" + f).endswith(tail) for f in files) or \
        any(("/" + d).endswith(tail) for d in dirs)


def names_in(text):
    """The code names that a backticked TEXT holds: none if it is no
    identifier (with qualifiers, a call or an index)."""
    text = re.sub(r"\(.*\)$|\[[^\]]*\]$", "", text.strip())
    if IDENTIFIER.fullmatch(text) is None:
        return []
    return [part for part in re.split(r"::|\.", text)
            if CODE_LIKE.search(part)]


def check(docs):
    files = tree_files()
    dirs = {os.path.dirname(f) for f in files}
    for d in list(dirs):
        while d:
            d = os.path.dirname(d)
            dirs.add(d)
    top_dirs = {f.split("/")[0] for f in files if "/" in f}
    capitals = set(re.findall(r"[A-Z][A-Z_]+", "\n".join(files)))
    words, code = code_text(files, docs)
    missing = []

    def look_at(source, number, text, here):
        if is_path(text):
            found = path_exists(text, here, files, dirs, code, capitals)
            if found is False:
                missing.append((source, number, text, "no such file"))
            return
        for name in names_in(text):
            if name not in words and name not in ALLOWED:
                missing.append((source, number, text, "no such name"))

    for doc in docs:
        here = os.path.dirname(doc)
        with open(os.path.join(ROOT, doc), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                for match in BACKTICKED.finditer(line):
                    look_at(doc, number, match.group(1), here)

    if docs == DOCS:
        for header in files:
            if not (header.endswith(".h") and header.startswith(HEADER_DIRS)):
                continue
            here = os.path.dirname(header)
            for number, line in header_comments(header):
                for match in BACKTICKED.finditer(line):
                    look_at(header, number, match.group(1), here)
                prose = BACKTICKED.sub(" ", line)
                for token in re.findall(r"[\w./*:+-]+", prose):
                    token = token.strip(".,:;-")
                    # In prose a '/' also joins words (and/or): a path
                    # there has an extension or starts at a folder of the
                    # root.
                    if token.endswith(EXTENSIONS) or \
                            token.split("/")[0] in top_dirs:
                        if re.search(r"[a-z]", token) and is_path(token):
                            look_at(header, number, token, here)
                    elif re.fullmatch(r"(?:[A-Za-z_]\w*::)*[A-Z]\w*[a-z]"
                                      r"[A-Z]\w*|k[A-Z]\w*", token):
                        look_at(header, number, token, here)

    for source, number, text, why in missing:
        print(f"{source}:{number}: `{text}`: {why} in the tree")
    return 1 if missing else 0


if __name__ == "__main__":
    given = [os.path.relpath(os.path.abspath(a), ROOT) for a in sys.argv[1:]]
    sys.exit(check(given or DOCS))
