#!/usr/bin/env python3
"""OpenWrt's packages of a static binary: an .ipk (opkg, OpenWrt up to
24.10) and an .apk (apk-tools 3, OpenWrt from 25.12) for each OpenWrt
architecture the binary serves.

    openwrt_packages.py make DIST FIELDS BINARY LICENSE EPOCH VERSION ARCHES STATIC_ARCH
    openwrt_packages.py apk-version VERSION

make: for every architecture that the file ARCHES (packaging/openwrt/
architectures) lists for STATIC_ARCH, writes into DIST

    smsprobe_DEBVERSION_ARCH.ipk   a gzipped tar of ./debian-binary,
                                   ./data.tar.gz and ./control.tar.gz, as
                                   OpenWrt's own packages are (opkg reads no
                                   ar archive)
    smsprobe_DEBVERSION_ARCH.apk   apk's v2 package: two gzip streams, the
                                   control tar (.PKGINFO, no end blocks) and
                                   the data tar, whose sha256 .PKGINFO holds
                                   as datahash; unsigned

and prints their paths. Both install /usr/bin/smsprobe (BINARY, 0755) and
/usr/share/licenses/smsprobe/LICENSE (LICENSE, 0644). FIELDS is the
build's smsprobe-package-fields (Version, the Debian version; Maintainer;
Description), VERSION the tool's version, from which apk's is made
(apk-version prints it). Every entry is owned by 0/0 and stamped EPOCH,
in a fixed order; gzip stores no name and no time: the same inputs give
the same bytes.
"""
import gzip
import hashlib
import io
import re
import sys
import tarfile

PACKAGE = "smsprobe"
LICENSE_NAME = "MIT"
SECTION = "utils"
BINARY_PATH = "usr/bin/smsprobe"
LICENSE_PATH = "usr/share/licenses/smsprobe/LICENSE"
DIRECTORIES = ["usr/", "usr/bin/", "usr/share/", "usr/share/licenses/",
               "usr/share/licenses/smsprobe/"]


def apk_version(version):
    """apk's spelling of the tool's version: 1.0.0 stays 1.0.0; git
    describe's 1.0.0-3-gabc1234 becomes 1.0.0_p3~abc1234 (_p: a build after
    the release, sorted by its commit count; ~: the commit), since apk takes
    no hyphen but that of its own revision (-rN)."""
    m = re.fullmatch(r"([0-9]+\.[0-9]+\.[0-9]+)(?:-([0-9]+)-g([0-9a-f]+))?",
                     version)
    if not m:
        raise ValueError(f"'{version}' makes no apk version")
    if m.group(2) is None:
        return m.group(1)
    return f"{m.group(1)}_p{m.group(2)}~{m.group(3)}"


def read_architectures(path):
    """{static build: [OpenWrt architecture, ...]} from ARCHES."""
    arches = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if words:
                arches[words[0]] = words[1:]
    return arches


def read_fields(path):
    """The fields of FIELDS, Debian's control syntax: {name: value}, a
    value's continuation lines kept as they are."""
    fields, name = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if line.startswith(" ") and name:
                fields[name] += "\n" + line
            elif line:
                name, value = line.split(":", 1)
                fields[name] = value.strip()
    return fields


def tar_entry(name, epoch, data=None, mode=0o644, pax=None,
              fmt=tarfile.GNU_FORMAT):
    """One tar entry (its header and its data, padded): a folder when data
    is None."""
    info = tarfile.TarInfo(name)
    info.uid = info.gid = 0
    info.uname = info.gname = ""
    info.mtime = epoch
    if data is None:
        info.type = tarfile.DIRTYPE
        info.mode = 0o755
    else:
        info.type = tarfile.REGTYPE
        info.mode = mode
        info.size = len(data)
    if pax:
        info.pax_headers = pax
    out = info.tobuf(fmt, "utf-8", "strict")
    if data:
        out += data + b"\0" * (-len(data) % tarfile.BLOCKSIZE)
    return out


END_OF_ARCHIVE = b"\0" * (2 * tarfile.BLOCKSIZE)


def gz(data):
    return gzip.compress(data, compresslevel=9, mtime=0)


def installed_files(binary, licence):
    return [(BINARY_PATH, binary, 0o755), (LICENSE_PATH, licence, 0o644)]


def data_tar(files, epoch, prefix, fmt, pax_checksums):
    """The installed tree: its folders, then its files, in path order."""
    entries = [(d, None, 0o755) for d in DIRECTORIES] + files
    entries.sort(key=lambda e: e[0].rstrip("/"))
    out = tar_entry("./", epoch) if prefix else b""
    for path, data, mode in entries:
        pax = None
        if pax_checksums and data is not None:
            pax = {"APK-TOOLS.checksum.SHA1": hashlib.sha1(data).hexdigest()}
        out += tar_entry(prefix + path, epoch, data, mode, pax, fmt)
    return out + END_OF_ARCHIVE


def ipk(fields, arch, files, epoch):
    size = sum(len(data) for _, data, _ in files)
    control = "".join(f"{name}: {value}\n" for name, value in [
        ("Package", PACKAGE), ("Version", fields["Version"]),
        ("Architecture", arch), ("Maintainer", fields["Maintainer"]),
        ("License", LICENSE_NAME), ("Section", SECTION),
        ("Installed-Size", str(size)), ("Description", fields["Description"])])
    control_gz = gz(tar_entry("./", epoch)
                    + tar_entry("./control", epoch, control.encode())
                    + END_OF_ARCHIVE)
    data_gz = gz(data_tar(files, epoch, "./", tarfile.GNU_FORMAT, False))
    outer = (tar_entry("./debian-binary", epoch, b"2.0\n")
             + tar_entry("./data.tar.gz", epoch, data_gz)
             + tar_entry("./control.tar.gz", epoch, control_gz)
             + END_OF_ARCHIVE)
    return gz(outer)


def apk(fields, version, arch, files, epoch):
    size = sum(len(data) for _, data, _ in files)
    data_gz = gz(data_tar(files, epoch, "", tarfile.PAX_FORMAT, True))
    summary = fields["Description"].split("\n", 1)[0]
    pkginfo = "".join(f"{name} = {value}\n" for name, value in [
        ("pkgname", PACKAGE), ("pkgver", apk_version(version)),
        ("pkgdesc", summary), ("builddate", str(epoch)),
        ("packager", fields["Maintainer"]), ("size", str(size)),
        ("arch", arch), ("origin", PACKAGE),
        ("maintainer", fields["Maintainer"]), ("license", LICENSE_NAME),
        ("datahash", hashlib.sha256(data_gz).hexdigest())])
    # The control part ends without the tar's end blocks: apk reads the
    # data part's entries on from it as one tar.
    control_gz = gz(tar_entry(".PKGINFO", epoch, pkginfo.encode(),
                              fmt=tarfile.USTAR_FORMAT))
    return control_gz + data_gz


def make(dist, fields_path, binary_path, licence_path, epoch, version,
         arches_path, static_arch):
    arches = read_architectures(arches_path).get(static_arch, [])
    fields = read_fields(fields_path)
    with open(binary_path, "rb") as f:
        binary = f.read()
    with open(licence_path, "rb") as f:
        licence = f.read()
    files = installed_files(binary, licence)
    epoch = int(epoch)
    for arch in arches:
        stem = f"{dist}/{PACKAGE}_{fields['Version']}_{arch}"
        for suffix, content in ((".ipk", ipk(fields, arch, files, epoch)),
                                (".apk", apk(fields, version, arch, files,
                                             epoch))):
            with open(stem + suffix, "wb") as f:
                f.write(content)
            print(stem + suffix)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "apk-version":
        try:
            print(apk_version(sys.argv[2]))
        except ValueError as e:
            sys.exit(f"openwrt_packages: {e}")
    elif len(sys.argv) == 10 and sys.argv[1] == "make":
        make(*sys.argv[2:])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
