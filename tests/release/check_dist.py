#!/usr/bin/env python3
"""Checks the Windows half of a release directory that scripts/release made.

    check_dist.py DIST VERSION EPOCH SOURCE_DIR x64=EXE x86=EXE

For each architecture: the zip smsprobe-VERSION-windows-ARCH.zip holds
exactly LICENSE.txt, README.txt and smsprobe.exe, in that order, with no directory
entries and no extra fields, each stamped with EPOCH (the release's
SOURCE_DATE_EPOCH, as an MS-DOS time in UTC); its smsprobe.exe is the very
file the tests ran (EXE); its LICENSE.txt is the tree's LICENSE with CRLF
line ends; its README.txt is UTF-8 with a byte order mark and
CRLF line ends, names the version and the architecture, says chcp 936, and
explains every message the tool can print (the printf formats of serial/,
read from SOURCE_DIR). SHA256SUMS lists every other file of DIST, with its
checksum. Prints one ok/FAIL line a check; status 1 if any failed.
"""
import hashlib
import os
import re
import sys
import time
import zipfile

failures = 0


def check(name, ok, detail=""):
    global failures
    print(("ok   " if ok else "FAIL ") + name)
    if not ok:
        failures += 1
        if detail:
            print("     " + str(detail).replace("\n", "\n     "))
    return ok


def tool_messages(source_dir):
    """The English diagnostics the tool prints, as a reader sees them:
    "filure", "GetCommState failed with error N." and so on."""
    messages = set()
    folder = os.path.join(source_dir, "serial")
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".cpp"):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            code = f.read()
        for literal in re.findall(r'printf\(\s*"((?:[^"\\]|\\.)*)"', code):
            text = literal.replace("\\n", "").replace("%d", "N")
            if re.fullmatch(r"[A-Za-z][A-Za-z ]*(N\.)?", text):
                messages.add(text)
    return sorted(messages)


def check_zip(dist, version, epoch, arch, exe, messages, source_dir):
    path = os.path.join(dist, f"smsprobe-{version}-windows-{arch}.zip")
    if not check(f"{arch}: {os.path.basename(path)} is there", os.path.isfile(path)):
        return
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        names = [i.filename for i in infos]
        check(f"{arch}: entries LICENSE.txt, README.txt, smsprobe.exe, in that order",
              names == ["LICENSE.txt", "README.txt", "smsprobe.exe"], names)
        # MS-DOS times have two-second steps.
        want = time.gmtime(epoch - epoch % 2)[:6]
        check(f"{arch}: every entry stamped with SOURCE_DATE_EPOCH",
              all(i.date_time == want for i in infos),
              [(i.filename, i.date_time) for i in infos] + [("want", want)])
        check(f"{arch}: no extra fields (no Unix times or owners)",
              all(not i.extra for i in infos),
              [(i.filename, i.extra) for i in infos])
        if "smsprobe.exe" in names:
            with open(exe, "rb") as f:
                tested = f.read()
            check(f"{arch}: smsprobe.exe is the tested build ({exe})",
                  z.read("smsprobe.exe") == tested)
        if "LICENSE.txt" in names:
            with open(os.path.join(source_dir, "LICENSE"), "rb") as f:
                licence = f.read().replace(b"\n", b"\r\n")
            check(f"{arch}: LICENSE.txt is the tree's LICENSE, with CRLF line ends",
                  z.read("LICENSE.txt") == licence)
        if "README.txt" not in names:
            return
        readme = z.read("README.txt")
    check(f"{arch}: README.txt begins with the UTF-8 byte order mark",
          readme.startswith(b"\xef\xbb\xbf"))
    lines = readme.split(b"\n")
    bare = [i + 1 for i, line in enumerate(lines[:-1]) if not line.endswith(b"\r")]
    check(f"{arch}: README.txt: every line ends in CRLF, the last too",
          not bare and lines[-1] == b"", f"lines without CR: {bare[:10]}")
    try:
        text = readme[3:].decode("utf-8")
    except UnicodeDecodeError as e:
        check(f"{arch}: README.txt is UTF-8", False, e)
        return
    check(f"{arch}: README.txt names version {version} and Windows {arch}",
          f"smsprobe {version} (Windows {arch})" in text.splitlines()[0],
          text.splitlines()[0])
    check(f"{arch}: README.txt is in Chinese and English",
          "中文" in text and "English" in text and "读表" in text
          and "Reading the table" in text)
    check(f"{arch}: README.txt says chcp 936", "chcp 936" in text)
    missing = [m for m in messages if text.count(m) < 2]
    check(f"{arch}: README.txt explains, in both languages, "
          f"every message: {', '.join(messages)}", not missing,
          f"not twice: {missing}")


def check_sums(dist):
    path = os.path.join(dist, "SHA256SUMS")
    if not check("SHA256SUMS is there", os.path.isfile(path)):
        return
    listed = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            digest, name = line.rstrip("\n").split("  ", 1)
            listed[name] = digest
    files = sorted(n for n in os.listdir(dist) if n != "SHA256SUMS")
    check("SHA256SUMS lists every file of the release, in order",
          list(listed) == files, f"listed {list(listed)}, present {files}")
    wrong = []
    for name in files:
        with open(os.path.join(dist, name), "rb") as f:
            if listed.get(name) != hashlib.sha256(f.read()).hexdigest():
                wrong.append(name)
    check("SHA256SUMS: every checksum matches", not wrong, wrong)


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    dist, version, epoch, source_dir = sys.argv[1:5]
    exes = dict(arg.split("=", 1) for arg in sys.argv[5:])
    messages = tool_messages(source_dir)
    check("the tool's messages were found in serial/ (filure among them)",
          "filure" in messages and len(messages) >= 3, messages)
    for arch in ("x64", "x86"):
        check_zip(dist, version, int(epoch), arch, exes[arch], messages,
                  source_dir)
    check_sums(dist)
    print("check_dist: " + (f"{failures} check(s) failed" if failures
                            else "all checks passed"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
