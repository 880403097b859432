#!/usr/bin/env python3
"""Checks the Windows half of a release directory that scripts/release made,
and OpenWrt's packages in it.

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
import hashlib
import io
import os
import re
import subprocess
import sys
import tarfile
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
    deb_version = subprocess.run(
        ["cmake", f"-DVERSION={version}", "-P",
         os.path.join(source_dir, "cmake", "deb_version.cmake")],
        capture_output=True, text=True, check=True).stdout.strip()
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
    for arch in ("x64", "x86"):
        check_zip(dist, version, int(epoch), arch, exes[arch], messages,
                  source_dir)
    check_openwrt(dist, version, int(epoch), source_dir)
    check_sums(dist)
    print("check_dist: " + (f"{failures} check(s) failed" if failures
                            else "all checks passed"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
