#!/usr/bin/env python3
"""Checks a release directory that scripts/release made.

    check_dist.py DIST VERSION EPOCH SOURCE_DIR x64=EXE x86=EXE

One version throughout: every file is named with VERSION as its format
spells it (VERSION in the zips and tarballs, its Debian spelling,
1.0.0+3.gabc1234 for 1.0.0-3-gabc1234, in the .deb and .rpm files, whose
versions take no hyphen); the x86_64 tarball's program says "smsprobe
VERSION" to --version; each package's changelog opens with its version.
Every README the Linux files ship (in the tarballs, the .deb and the .rpm
files) has no link to a file that is not beside it, names no file of the
source tree that the release does not hold (scripts/, tools/, docs/), says
which tree it means wherever it speaks of the source tree (the one that
smsprobe --version names), and has a --json section that names every key
the document has (console/json_*.cpp, read from SOURCE_DIR), its
example showing the release's version (VERSION's three numbers). The
x86_64 tarball's manual page does not say that standard error stays empty
with --json, where its program tells something there (an empty list).

For each architecture: the zip smsprobe-VERSION-windows-ARCH.zip holds
exactly LICENSE.txt, README.txt and smsprobe.exe, in that order, with no directory
entries and no extra fields, each stamped with EPOCH (the release's
SOURCE_DATE_EPOCH, as an MS-DOS time in UTC); its smsprobe.exe is the very
file the tests ran (EXE); its LICENSE.txt is the tree's LICENSE with CRLF
line ends; its README.txt is UTF-8 with a byte order mark and
CRLF line ends, names the version and the architecture, says chcp 936,
explains every message the tool can print (the printf-style formats of serial/,
read from SOURCE_DIR), names no file of the project (of the source tree, of
the release, of its tarballs) that the zip does not hold but the zips
themselves, and describes the --json fields as the READMEs must, its example
with VERSION itself. SHA256SUMS lists every other file of DIST, with its
checksum.

OpenWrt's packages: DIST holds an .ipk and an .apk for each architecture
that SOURCE_DIR/packaging/openwrt/architectures lists, and no other. An
.ipk is a gzipped tar of ./debian-binary (2.0), ./data.tar.gz and
./control.tar.gz, in that order; its control file has exactly Package,
Version (VERSION as Debian spells it), Architecture, Maintainer, License,
Section, Installed-Size (the bytes of its files) and Description. An .apk
is two gzip streams: a tar of .PKGINFO alone, with no end blocks (its
pkgname, pkgver as apk spells VERSION, arch, size, license, builddate and
the datahash of the second stream), then the data tar, whose files carry
their SHA-1 (APK-TOOLS.checksum.SHA1). Both install exactly /usr/bin/smsprobe
(0755), the very binary of the static tarball it was made from, and
/usr/share/licenses/smsprobe/LICENSE (0644), the tree's LICENSE, with their
folders (0755); every entry of every tar is owned by 0/0 and stamped EPOCH,
every gzip stores no name and no time. Prints one ok/FAIL line a check;
status 1 if any failed.
"""
import gzip
import hashlib
import io
import lzma
import os
import re
import subprocess
import sys
import tarfile
import tempfile
import time
import zipfile
import zlib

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
        if not name.endswith((".cpp", ".h")):
            continue
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            code = f.read()
        # printf, or PrintText (console/turn_output.h), through which
        # the core prints, or the constant that holds the text
        # (serial_line.h's kOpenFailedText and the formats beside it).
        pattern = (r'(?:(?:printf|PrintText)\(\s*|constexpr char k\w+\[\] = )'
                   r'"((?:[^"\\]|\\.)*)"')
        for literal in re.findall(pattern, code):
            text = literal.replace("\\n", "").replace("%d", "N")
            if re.fullmatch(r"[A-Za-z][A-Za-z ]*(N\.)?", text):
                messages.add(text)
    return sorted(messages)


def json_keys(source_dir):
    """Every key the --json document has, as the writers of its parts,
    console/json_*.cpp, write them (PutKey): the record's in
    json_document.cpp, its --details object's in json_details.cpp; nested
    ones (usb's vendor, reason's code, creg's state) included."""
    keys = set()
    console = os.path.join(source_dir, "console")
    for name in sorted(os.listdir(console)):
        if name.startswith("json_") and name.endswith(".cpp"):
            with open(os.path.join(console, name), encoding="utf-8") as f:
                keys.update(re.findall(r'PutKey\("([a-z_]+)"\)', f.read()))
    return sorted(keys)


def release_numbers(version):
    """A version's three numbers: 1.0.0 of 1.0.0-3-gabc1234, the version
    a release at the tag v1.0.0 says."""
    return re.match(r"\d+\.\d+\.\d+", version).group(0)


def json_sections(text, markdown):
    """The parts of a README that describe --json: in Markdown each section
    whose heading names --json, to the next heading of its level or above;
    in README.txt each section whose heading (a line underlined with - or
    =) does, to the next heading."""
    lines = text.splitlines()
    heads = []
    for i, line in enumerate(lines):
        if markdown:
            m = re.match(r"(#{1,6}) ", line)
            if m:
                heads.append((i, len(m.group(1))))
        elif i + 1 < len(lines) and line.strip() and \
                re.fullmatch(r"-{3,}|={3,}", lines[i + 1]):
            heads.append((i, 1))
    sections = []
    for n, (at, level) in enumerate(heads):
        if "--json" not in lines[at]:
            continue
        end = next((h for h, l in heads[n + 1:] if l <= level), len(lines))
        sections.append("\n".join(lines[at:end]))
    return sections


def check_json_docs(where, name, text, markdown, keys, versions):
    """The --json part of a README: it names every key of the document
    (quoted, "usb", or as code, `usb`), and the version its example shows
    is one of VERSIONS (the release's)."""
    sections = json_sections(text, markdown)
    if not check(f"{where}: {name}: has a section on --json", sections):
        return
    missing = [k for k in keys
               if not all(re.search(r'["`]' + k + r'["`]|`[a-z_]+\.' + k + r'`',
                                    part) for part in sections)]
    check(f"{where}: {name}: its --json section(s) describe every key of "
          "the document (console/json_*.cpp)", not missing,
          f"not named in every --json section: {missing}")
    shown = [v for part in sections
             for v in re.findall(r'"version": "([^"]*)"', part)]
    check(f"{where}: {name}: the --json example's version is the release's "
          f"({' or '.join(versions)})",
          shown and all(v in versions for v in shown), f"shown: {shown}")


def check_zip(dist, version, epoch, arch, exe, messages, source_dir,
              project_files, keys):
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
    # The zips are named to tell which one to take; every other file of
    # the project it names must be in the zip, beside it.
    zips = {n for n in os.listdir(dist) if n.endswith(".zip")}
    elsewhere = sorted(set(named_files(text, project_files)) - set(names) - zips)
    check(f"{arch}: README.txt names no file that the zip does not hold",
          not elsewhere, f"named, not in the zip: {elsewhere}")
    check_json_docs(arch, "README.txt", text, False, keys, [version])


def project_files(dist, source_dir):
    """The names a reader could take for a file of this project: every
    file of the source tree (its path and its name), every file of the
    release and every file in its tarballs (by name)."""
    try:
        listed = subprocess.run(["git", "-C", source_dir, "ls-files"],
                                check=True, capture_output=True,
                                text=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        listed = []
        for top, dirs, files in os.walk(source_dir):
            dirs[:] = [d for d in dirs if d not in (".git", "build", "dist")]
            listed += [os.path.relpath(os.path.join(top, f), source_dir)
                       for f in files]
    names = set()
    for path in filter(None, listed):
        names.update((path, os.path.basename(path)))
    for name in os.listdir(dist):
        names.add(name)
        if name.endswith(".tar.gz"):
            with tarfile.open(os.path.join(dist, name)) as t:
                names.update(os.path.basename(m.name) for m in t.getmembers()
                             if m.isfile())
    return names


def named_files(text, files):
    """The words of TEXT that name one of FILES: a path (with a /) or a
    file name (with an extension). Bare words ("test", "run") are left
    alone: they are words as often as names."""
    named = []
    for word in re.findall(r"[A-Za-z0-9_][A-Za-z0-9_.+/-]*", text, re.ASCII):
        word = word.rstrip(".-")
        if ("/" in word or re.search(r"\.[A-Za-z0-9]+$", word)) and word in files:
            named.append(word)
    return named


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


def deb_spelling(version):
    """VERSION as a Debian or RPM version: 1.0.0-3-gabc1234 is
    1.0.0+3.gabc1234 (cmake/deb_version.cmake)."""
    return re.sub(r"^(\d+\.\d+\.\d+)-", r"\1+", version).replace("-", ".")


# [words](target) and ![words](target); a target with a scheme is an
# address of the web, one that begins with # a place in the same text.
MARKDOWN_LINK = re.compile(r"!?\[[^\]\n]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
TREE_PATH = re.compile(r"(?<![\w/.])(?:scripts|tools|docs|tests)/[\w./-]+")


def check_readme(where, name, text, present, keys, version):
    """A shipped README: each link to a file leads to one of PRESENT (the
    names beside it), no file of the tree is named, every mention of the
    source tree says how to find it, and its --json section describes
    every key of the document, its example with the release's version."""
    dead = []
    for target in MARKDOWN_LINK.findall(text):
        if re.match(r"^[a-z][a-z0-9+.-]*:", target) or target.startswith("#"):
            continue
        if target.split("#", 1)[0] not in present:
            dead.append(target)
    check(f"{where}: {name}: every link leads to a file beside it", not dead,
          f"dead links: {dead}; beside it: {sorted(present)}")
    named = sorted(set(TREE_PATH.findall(text)))
    check(f"{where}: {name}: names no file of the source tree", not named,
          named)
    # The release holds no source: a reader sent to the source tree is
    # told which tree it is (the one smsprobe --version names).
    vague = [p for p in re.split(r"\n\s*\n", text)
             if re.search(r"source\s+tree|源代码树", p)
             and "smsprobe --version" not in p]
    check(f"{where}: {name}: every mention of the source tree says which it "
          "is (smsprobe --version)", not vague, "\n\n".join(vague))
    check_json_docs(where, name, text, True, keys, [release_numbers(version)])


def ar_members(path):
    """The members of an ar archive (a .deb), by name."""
    members = {}
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"!<arch>\n"):
        return members
    at = 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        name = header[:16].decode().strip().rstrip("/")
        size = int(header[48:58].decode().strip())
        members[name] = data[at + 60:at + 60 + size]
        at += 60 + size + (size % 2)
    return members


def deb_files(path):
    """A .deb's data archive: {path below /: bytes} of its regular files,
    and its control file's text."""
    members = ar_members(path)
    files = {}
    control = ""
    for name, blob in members.items():
        if name.startswith("data.tar"):
            with tarfile.open(fileobj=io.BytesIO(blob)) as t:
                for entry in t.getmembers():
                    if entry.isfile():
                        files[os.path.normpath(entry.name).lstrip("./")] = \
                            t.extractfile(entry).read()
        elif name.startswith("control.tar"):
            with tarfile.open(fileobj=io.BytesIO(blob)) as t:
                for entry in t.getmembers():
                    if os.path.basename(entry.name) == "control":
                        control = t.extractfile(entry).read().decode()
    return files, control


def cpio_newc(data):
    """The regular files of a cpio archive in the newc format (an .rpm's
    payload, from rpm2cpio): {path below /: bytes}."""
    files = {}
    at = 0
    while at + 110 <= len(data):
        header = data[at:at + 110]
        if header[:6] not in (b"070701", b"070702"):
            break
        fields = [int(header[6 + 8 * i:14 + 8 * i], 16) for i in range(13)]
        mode, size, name_size = fields[1], fields[6], fields[11]
        name_at = at + 110
        name = data[name_at:name_at + name_size - 1].decode()
        body_at = (name_at + name_size + 3) & ~3
        if name == "TRAILER!!!":
            break
        if mode & 0o170000 == 0o100000:
            files[os.path.normpath(name).lstrip("./")] = \
                data[body_at:body_at + size]
        at = (body_at + size + 3) & ~3
    return files


def rpm_files(path):
    try:
        payload = subprocess.run(["rpm2cpio", path], check=True,
                                 capture_output=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        check(f"{os.path.basename(path)}: rpm2cpio unpacks it", False, e)
        return {}
    return cpio_newc(payload)


def check_docs(where, files, doc_dir, version, keys, plain_version):
    """A package's documents below DOC_DIR: the READMEs (gzipped) and their
    links, the changelog's first version."""
    beside = {name[len(doc_dir) + 1:] for name in files
              if name.startswith(doc_dir + "/")}
    for readme in ("README.md", "README.zh-CN.md"):
        blob = files.get(f"{doc_dir}/{readme}.gz")
        if not check(f"{where}: {doc_dir}/{readme}.gz is there", blob is not None):
            continue
        check_readme(where, readme, gzip.decompress(blob).decode("utf-8"), beside,
                     keys, plain_version)
    changelog = files.get(f"{doc_dir}/changelog.gz")
    if check(f"{where}: {doc_dir}/changelog.gz is there", changelog is not None):
        first = gzip.decompress(changelog).decode("utf-8").split("\n", 1)[0]
        check(f"{where}: the changelog's first entry is version {version}",
              first.startswith(f"smsprobe ({version}) "), first)


def man_option(page, option):
    """The words of OPTION's entry in a manual page's roff source (.TP,
    then .B OPTION, up to the next .TP, .PP or .SH), the requests' words
    kept, escapes undone."""
    lines = page.splitlines()
    for i in range(len(lines) - 1):
        if lines[i] == ".TP" and lines[i + 1] == ".B " + option.replace("-", "\\-"):
            words = []
            for line in lines[i + 2:]:
                if re.match(r"\.(TP|PP|SH|IP)\b", line):
                    break
                if line.startswith("."):
                    line = line.split(" ", 1)[1] if " " in line else ""
                words.append(line.replace('"', ""))
            text = " ".join(words).replace("\\-", "-").replace("\\e", "\\")
            return re.sub(r"\\f[BIRP]|\\%", "", text)
    return None


def check_man_json(name, program, page):
    """The manual page's --json against the program: where the program
    tells something on standard error with --json (an empty list's hint),
    the page does not say that standard error stays empty."""
    entry = man_option(page, "--json")
    if not check(f"{name}: smsprobe.1 has an entry for --json", entry is not None):
        return
    told = subprocess.run([program, "--json"], capture_output=True,
                          stdin=subprocess.DEVNULL,
                          env={"PATH": "/usr/bin:/bin", "LC_ALL": "C",
                               "SMSPROBE_PORTS": ","}).stderr
    empty = re.search(r"[Ss]tandard error (stays|is|remains) empty", entry)
    check(f"{name}: smsprobe.1's --json says what standard error holds: "
          "not that it stays empty, where the program tells there",
          not (told and empty), f"the program told: {told!r}; the page: {entry}")


def check_linux(dist, version, keys):
    """The Linux half: names, versions and shipped READMEs."""
    deb = deb_spelling(version)
    names = sorted(os.listdir(dist))
    tarballs = [n for n in names if n.endswith(".tar.gz")]
    debs = [n for n in names if n.endswith(".deb")]
    rpms = [n for n in names if n.endswith(".rpm")]
    if not (tarballs or debs or rpms):
        print("note: no Linux files in the release (a tree without its Linux half)")
        return
    spelt = []
    for name in names:
        ok = (re.fullmatch(re.escape(f"smsprobe-{version}-") + r"(windows-x(64|86)\.zip|linux-[a-z0-9_]+\.tar\.gz)", name)
              or re.fullmatch(re.escape(f"smsprobe_{deb}_") + r"[a-z0-9]+\.deb", name)
              or re.fullmatch(re.escape(f"smsprobe_{deb}_") + r"[a-z0-9_-]+\.[ia]pk", name)
              or re.fullmatch(re.escape(f"smsprobe-{deb}-1.") + r"[a-z0-9_]+\.rpm", name)
              or name == "SHA256SUMS")
        if not ok:
            spelt.append(name)
    check(f"every file is named with version {version} as its format spells it"
          f" ({deb} in the .deb, .rpm, .ipk and .apk files)", not spelt, spelt)

    for name in tarballs:
        top = name[:-len(".tar.gz")]
        with tarfile.open(os.path.join(dist, name)) as t:
            files = {os.path.normpath(e.name): e for e in t.getmembers() if e.isfile()}
            beside = {p[len(top) + 1:] for p in files if p.startswith(top + "/")}
            for readme in ("README.md", "README.zh-CN.md"):
                entry = files.get(f"{top}/{readme}")
                if not check(f"{name}: {readme} is there", entry is not None):
                    continue
                check_readme(name, readme,
                             t.extractfile(entry).read().decode("utf-8"), beside,
                             keys, version)
            program = files.get(f"{top}/smsprobe")
            if name.endswith("-linux-x86_64.tar.gz") and program is not None:
                with tempfile.TemporaryDirectory() as work:
                    path = os.path.join(work, "smsprobe")
                    with open(path, "wb") as f:
                        f.write(t.extractfile(program).read())
                    os.chmod(path, 0o755)
                    said = subprocess.run([path, "--version"], capture_output=True,
                                          stdin=subprocess.DEVNULL).stdout
                    check(f"{name}: smsprobe --version says smsprobe {version}",
                          said == f"smsprobe {version}\n".encode(), said)
                    page = files.get(f"{top}/smsprobe.1")
                    if check(f"{name}: smsprobe.1 is there", page is not None):
                        check_man_json(name, path,
                                       t.extractfile(page).read().decode("utf-8"))

    for name in debs:
        files, control = deb_files(os.path.join(dist, name))
        field = re.search(r"^Version: (.*)$", control, re.M)
        check(f"{name}: its Version is {deb}",
              field is not None and field.group(1) == deb, control)
        check_docs(name, files, "usr/share/doc/smsprobe", deb, keys, version)
    for name in rpms:
        check_docs(name, rpm_files(os.path.join(dist, name)),
                   "usr/share/doc/smsprobe", deb, keys, version)


def gzip_members(data):
    """The gzip streams one after the other in data: [(compressed bytes,
    their contents)]; None where data is not gzip streams to its end."""
    members = []
    while data:
        if data[:3] != b"\x1f\x8b\x08":
            return None
        unpacker = zlib.decompressobj(wbits=31)
        try:
            contents = unpacker.decompress(data) + unpacker.flush()
        except zlib.error:
            return None
        if not unpacker.eof:
            return None
        used = len(data) - len(unpacker.unused_data)
        members.append((data[:used], contents))
        data = unpacker.unused_data
    return members


def gzip_clean(compressed):
    """No name stored (FLG without FNAME), no time (MTIME 0)."""
    return compressed[3] & 0x08 == 0 and compressed[4:8] == b"\0\0\0\0"


def tar_entries(data):
    """[(TarInfo, its bytes or None)] of the tar in data."""
    entries = []
    with tarfile.open(fileobj=io.BytesIO(data), mode="r:") as t:
        for info in t:
            content = t.extractfile(info).read() if info.isreg() else None
            entries.append((info, content))
    return entries


def entry_lines(entries):
    """'MODE TYPE NAME' for each entry, as a listing to compare."""
    return [f"{info.mode:04o} {'d' if info.isdir() else '-'} {info.name}"
            for info, _ in entries]


def installed_lines(prefix):
    return [f"0755 d {prefix}" + d for d in ("usr", "usr/bin")] + \
        [f"0755 - {prefix}usr/bin/smsprobe"] + \
        [f"0755 d {prefix}" + d for d in (
            "usr/share", "usr/share/licenses", "usr/share/licenses/smsprobe")] + \
        [f"0644 - {prefix}usr/share/licenses/smsprobe/LICENSE"]


def check_stamps(label, entries, epoch):
    check(f"{label}: every entry owned by 0/0, stamped SOURCE_DATE_EPOCH",
          all(i.uid == 0 and i.gid == 0 and i.mtime == epoch for i, _ in entries),
          [(i.name, i.uid, i.gid, i.mtime) for i, _ in entries
           if (i.uid, i.gid, i.mtime) != (0, 0, epoch)])


def check_installed(label, entries, prefix, binary, licence):
    """The files a package installs, against the tarball's binary and the
    tree's LICENSE; the bytes of its files (what Installed-Size and size
    must say)."""
    check(f"{label}: installs exactly /usr/bin/smsprobe and its LICENSE, "
          "with their folders and modes", entry_lines(entries)
          == (["0755 d ."] if prefix else []) + installed_lines(prefix),
          entry_lines(entries))
    files = {i.name: c for i, c in entries if c is not None}
    check(f"{label}: /usr/bin/smsprobe is the static tarball's binary",
          files.get(prefix + "usr/bin/smsprobe") == binary)
    check(f"{label}: the LICENSE is the tree's",
          files.get(prefix + "usr/share/licenses/smsprobe/LICENSE") == licence)
    return sum(len(c) for c in files.values())


def check_ipk(path, label, arch, deb_version, epoch, binary, licence):
    with open(path, "rb") as f:
        members = gzip_members(f.read())
    if not check(f"{label}: one gzip stream, no name or time in it",
                 members is not None and len(members) == 1
                 and gzip_clean(members[0][0])):
        return
    outer = tar_entries(members[0][1])
    check_stamps(f"{label}: outer tar", outer, epoch)
    names = [i.name for i, _ in outer]
    if not check(f"{label}: ./debian-binary, ./data.tar.gz, ./control.tar.gz, "
                 "in that order", names == ["./debian-binary", "./data.tar.gz",
                                            "./control.tar.gz"], names):
        return
    parts = {i.name[2:]: c for i, c in outer}
    check(f"{label}: debian-binary says 2.0", parts["debian-binary"] == b"2.0\n")
    inner = {}
    for part in ("control.tar.gz", "data.tar.gz"):
        unpacked = gzip_members(parts[part])
        if not check(f"{label}: {part} is one gzip stream, no name or time",
                     unpacked is not None and len(unpacked) == 1
                     and gzip_clean(unpacked[0][0])):
            return
        inner[part] = tar_entries(unpacked[0][1])
        check_stamps(f"{label}: {part}", inner[part], epoch)
    control = inner["control.tar.gz"]
    check(f"{label}: control.tar.gz holds ./ and ./control",
          entry_lines(control) == ["0755 d .", "0644 - ./control"],
          entry_lines(control))
    size = check_installed(label, inner["data.tar.gz"], "./", binary, licence)
    text = control[-1][1] or b""
    fields = {}
    for line in text.decode("utf-8", "replace").splitlines():
        if not line.startswith(" "):
            name, _, value = line.partition(":")
            fields[name] = value.strip()
    check(f"{label}: control has Package, Version, Architecture, Maintainer, "
          "License, Section, Installed-Size, Description",
          list(fields) == ["Package", "Version", "Architecture", "Maintainer",
                           "License", "Section", "Installed-Size", "Description"]
          and all(fields.values()), fields)
    want = {"Package": "smsprobe", "Version": deb_version, "Architecture": arch,
            "License": "MIT", "Installed-Size": str(size)}
    check(f"{label}: control says {want}",
          {k: fields.get(k) for k in want} == want, fields)


def check_apk(path, label, arch, apk_version, epoch, binary, licence):
    with open(path, "rb") as f:
        members = gzip_members(f.read())
    if not check(f"{label}: two gzip streams (control, data), no name or time",
                 members is not None and len(members) == 2
                 and all(gzip_clean(m[0]) for m in members)):
        return
    (_, control_tar), (data_gz, data_tar) = members
    control = tar_entries(control_tar)
    check_stamps(f"{label}: control", control, epoch)
    check(f"{label}: the control tar holds .PKGINFO alone",
          entry_lines(control) == ["0644 - .PKGINFO"], entry_lines(control))
    info = control[0][1] or b""
    check(f"{label}: the control tar has no end blocks (the data goes on from it)",
          len(control_tar) == 512 + len(info) + (-len(info) % 512))
    data = tar_entries(data_tar)
    check_stamps(f"{label}: data", data, epoch)
    size = check_installed(label, data, "", binary, licence)
    sums = [(i.name, i.pax_headers.get("APK-TOOLS.checksum.SHA1"),
             hashlib.sha1(c).hexdigest()) for i, c in data if c is not None]
    check(f"{label}: every file carries its SHA-1", all(a == b for _, a, b in sums),
          sums)
    fields = dict(line.split(" = ", 1) for line in
                  info.decode("utf-8", "replace").splitlines() if " = " in line)
    want = {"pkgname": "smsprobe", "pkgver": apk_version, "arch": arch,
            "size": str(size), "license": "MIT", "builddate": str(epoch),
            "datahash": hashlib.sha256(data_gz).hexdigest()}
    check(f"{label}: .PKGINFO says {dict(want, datahash='(the data stream)')}",
          {k: fields.get(k) for k in want} == want, fields)
    check(f"{label}: .PKGINFO has a pkgdesc and a maintainer",
          bool(fields.get("pkgdesc")) and bool(fields.get("maintainer")), fields)


def check_openwrt(dist, version, epoch, source_dir):
    sys.path.insert(0, os.path.join(source_dir, "scripts", "lib"))
    import openwrt_packages
    deb_version = deb_spelling(version)
    apk_version = openwrt_packages.apk_version(version)
    arches = openwrt_packages.read_architectures(
        os.path.join(source_dir, "packaging", "openwrt", "architectures"))
    with open(os.path.join(source_dir, "LICENSE"), "rb") as f:
        licence = f.read()
    want = sorted(f"smsprobe_{deb_version}_{a}.{kind}"
                  for names in arches.values() for a in names
                  for kind in ("ipk", "apk"))
    have = sorted(n for n in os.listdir(dist) if n.endswith((".ipk", ".apk")))
    check(f"OpenWrt: an .ipk and an .apk for each of the {len(want) // 2} "
          "architectures, and no other", have == want,
          f"missing {sorted(set(want) - set(have))}, "
          f"extra {sorted(set(have) - set(want))}")
    for static_arch, names in arches.items():
        top = f"smsprobe-{version}-linux-{static_arch}"
        try:
            with tarfile.open(os.path.join(dist, top + ".tar.gz")) as t:
                binary = t.extractfile(f"{top}/smsprobe").read()
        except (OSError, KeyError, tarfile.TarError) as e:
            check(f"OpenWrt: {top}.tar.gz holds the {static_arch} binary", False, e)
            continue
        for arch in names:
            stem = os.path.join(dist, f"smsprobe_{deb_version}_{arch}")
            if os.path.isfile(stem + ".ipk"):
                check_ipk(stem + ".ipk", f"{arch}.ipk", arch, deb_version,
                          epoch, binary, licence)
            if os.path.isfile(stem + ".apk"):
                check_apk(stem + ".apk", f"{arch}.apk", arch, apk_version,
                          epoch, binary, licence)


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    dist, version, epoch, source_dir = sys.argv[1:5]
    exes = dict(arg.split("=", 1) for arg in sys.argv[5:])
    messages = tool_messages(source_dir)
    check("the tool's messages were found in serial/ (filure among them)",
          "filure" in messages and len(messages) >= 3, messages)
    keys = json_keys(source_dir)
    check("the --json document's keys were found in console/json_*.cpp "
          "(usb's vendor and --details' imsi among them)",
          "vendor" in keys and "iccid" in keys and "imsi" in keys, keys)
    files = project_files(dist, source_dir)
    for arch in ("x64", "x86"):
        check_zip(dist, version, int(epoch), arch, exes[arch], messages,
                  source_dir, files, keys)
    check_linux(dist, version, keys)
    check_openwrt(dist, version, int(epoch), source_dir)
    check_sums(dist)
    print("check_dist: " + (f"{failures} check(s) failed" if failures
                            else "all checks passed"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
