#!/usr/bin/env python3
"""Reads a Windows .exe's header, version resource and manifest back.

    pe_resources.py EXE

prints, one fact a line, what the file itself holds:

    format PE32+ | PE32          the optional header's magic
    machine x64 | x86            the COFF machine
    timestamp N                  the COFF header's link time
    resource TYPE/NAME/LANG      every leaf of the resource tree
    fixed KEY VALUE              VS_FIXEDFILEINFO: versions, flags, OS, type
    string BLOCK KEY VALUE       each StringFileInfo string (UTF-8)
    translation LANG CODEPAGE    VarFileInfo's Translation pairs
    manifest identity KEY VALUE  the manifest's assemblyIdentity
    manifest level L uiAccess U  its requestedExecutionLevel
    manifest supportedOS GUID    each supportedOS, in the file's order

It parses the PE and resource structures itself, by their published
layouts, rather than asking the toolchain that wrote them. A malformed file
ends it with a message and status 1.
"""
import struct
import sys
import xml.etree.ElementTree as ET

RT_VERSION = 16
RT_MANIFEST = 24
MACHINES = {0x8664: "x64", 0x14C: "x86"}


class Malformed(Exception):
    pass


def unpack(fmt, data, offset):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise Malformed(f"read of {size} bytes at {offset:#x} is past the end")
    return struct.unpack_from(fmt, data, offset)


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise Malformed("no MZ header")
        (pe_offset,) = unpack("<I", data, 0x3C)
        if data[pe_offset:pe_offset + 4] != b"PE\0\0":
            raise Malformed("no PE signature")
        coff = pe_offset + 4
        (self.machine, sections, self.timestamp, _, _, optional_size,
         _) = unpack("<HHIIIHH", data, coff)
        optional = coff + 20
        (magic,) = unpack("<H", data, optional)
        if magic == 0x10B:
            self.format, dirs_at = "PE32", 96
        elif magic == 0x20B:
            self.format, dirs_at = "PE32+", 112
        else:
            raise Malformed(f"unknown optional header magic {magic:#x}")
        (dir_count,) = unpack("<I", data, optional + dirs_at - 4)
        self.resource_rva = 0
        if dir_count > 2:
            self.resource_rva, _ = unpack("<II", data, optional + dirs_at + 2 * 8)
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            (_, vsize, vaddr, raw_size, raw_at) = unpack(
                "<8sIIII", data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, raw_size), raw_at, raw_size))

    def offset(self, rva):
        for vaddr, size, raw_at, raw_size in self.sections:
            if vaddr <= rva < vaddr + size:
                if rva - vaddr >= raw_size:
                    raise Malformed(f"RVA {rva:#x} lies in no file bytes")
                return raw_at + rva - vaddr
        raise Malformed(f"RVA {rva:#x} lies in no section")

    def resources(self):
        """(type, name, lang, bytes) for every leaf of the resource tree."""
        if not self.resource_rva:
            return []
        root = self.offset(self.resource_rva)
        leaves = []

        def entry_id(word):
            if word & 0x80000000:  # a name: counted UTF-16 string
                at = root + (word & 0x7FFFFFFF)
                (length,) = unpack("<H", self.data, at)
                return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            return word

        def walk(directory, path, depth):
            if depth > 3:
                raise Malformed("resource tree deeper than type/name/language")
            (_, _, _, _, named, ids) = unpack("<IIHHHH", self.data, directory)
            for i in range(named + ids):
                word, target = unpack("<II", self.data, directory + 16 + 8 * i)
                here = path + [entry_id(word)]
                if target & 0x80000000:
                    walk(root + (target & 0x7FFFFFFF), here, depth + 1)
                else:
                    if len(here) != 3:
                        raise Malformed(f"resource leaf at depth {len(here)}")
                    rva, size, _, _ = unpack("<IIII", self.data, root + target)
                    at = self.offset(rva)
                    if at + size > len(self.data):
                        raise Malformed("resource data past the end")
                    leaves.append((*here, self.data[at:at + size]))

        walk(root, [], 1)
        return leaves


def version_node(data, at):
    """One VS_VERSIONINFO-style node: (key, type, value bytes, children, end)."""
    length, value_length, kind = unpack("<HHH", data, at)
    end = at + length
    if length < 6 or end > len(data):
        raise Malformed(f"version node at {at:#x} has length {length}")
    key_at = at + 6
    key_end = key_at
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
        if key_end >= end:
            raise Malformed("unterminated version key")
    key = data[key_at:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    # Text values count UTF-16 units, binary ones bytes.
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        node = version_node(data, child)
        children.append(node)
        child = (node[4] + 3) & ~3
    return key, kind, value, children, end


def version_lines(data):
    key, _, fixed, children, _ = version_node(data, 0)
    if key != "VS_VERSION_INFO":
        raise Malformed(f"version resource keyed {key!r}")
    (signature, _, file_ms, file_ls, product_ms, product_ls, _, flags, os_,
     file_type, _, _, _) = unpack("<13I", fixed, 0)
    if signature != 0xFEEF04BD:
        raise Malformed(f"VS_FIXEDFILEINFO signature {signature:#x}")

    def numbers(ms, ls):
        return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"

    lines = [f"fixed FileVersion {numbers(file_ms, file_ls)}",
             f"fixed ProductVersion {numbers(product_ms, product_ls)}",
             f"fixed FileFlags {flags:#x}", f"fixed FileOS {os_:#x}",
             f"fixed FileType {file_type:#x}"]
    for name, _, _, tables, _ in children:
        if name == "StringFileInfo":
            for block, _, _, strings, _ in tables:
                for key, _, value, _, _ in strings:
                    text = value.decode("utf-16-le").rstrip("\0")
                    lines.append(f"string {block} {key} {text}")
        elif name == "VarFileInfo":
            for key, _, value, _, _ in tables:
                if key == "Translation":
                    for i in range(0, len(value) - 3, 4):
                        lang, codepage = struct.unpack_from("<HH", value, i)
                        lines.append(f"translation {lang:#06x} {codepage}")
    return lines


def manifest_lines(data):
    root = ET.fromstring(data)
    asm = "{urn:schemas-microsoft-com:asm.v1}"
    lines = []
    identity = root.find(asm + "assemblyIdentity")
    if identity is not None:
        for key in sorted(identity.attrib):
            lines.append(f"manifest identity {key} {identity.attrib[key]}")
    for level in root.iter("{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel"):
        lines.append(f"manifest level {level.get('level')} "
                     f"uiAccess {level.get('uiAccess')}")
    for os_ in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS"):
        lines.append(f"manifest supportedOS {os_.get('Id')}")
    return lines


def describe(path):
    with open(path, "rb") as f:
        pe = Pe(f.read())
    lines = [f"format {pe.format}",
             f"machine {MACHINES.get(pe.machine, hex(pe.machine))}",
             f"timestamp {pe.timestamp}"]
    leaves = pe.resources()
    for kind, name, lang, _ in leaves:
        lines.append(f"resource {kind}/{name}/{lang}")
    for kind, _, _, data in leaves:
        if kind == RT_VERSION:
            lines += version_lines(data)
    for kind, _, _, data in leaves:
        if kind == RT_MANIFEST:
            lines += manifest_lines(data)
    return lines


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: pe_resources.py EXE")
    try:
        lines = describe(sys.argv[1])
    except (Malformed, ET.ParseError, UnicodeDecodeError, struct.error) as e:
        sys.exit(f"{sys.argv[1]}: {e}")
    sys.stdout.write("".join(line + "\n" for line in lines))


if __name__ == "__main__":
    main()
