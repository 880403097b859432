#!/usr/bin/env python3
"""A text kept inside a PNG file, as an iTXt chunk (UTF-8, uncompressed):

    png_text.py put PNG KEYWORD TEXTFILE   the chunk KEYWORD holds TEXTFILE's text
    png_text.py get PNG KEYWORD            prints the chunk's text; status 1
                                           where the picture has no such chunk

tools/screenshot.sh keeps in each picture the screen it shows, as text
(tmux's copy of the pane the picture was taken of), so that
tests/release/picture_test.sh can compare it with the table the tool prints
now. A chunk of the same keyword is replaced; every other chunk is kept as
it is.
"""
import os
import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunks(data):
    """[(type, body)] of a PNG file's bytes; ValueError if it is none."""
    if not data.startswith(SIGNATURE):
        raise ValueError("not a PNG file")
    found = []
    at = len(SIGNATURE)
    while at < len(data):
        if at + 12 > len(data):
            raise ValueError("a chunk is cut off")
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if len(body) != length or zlib.crc32(kind + body) != crc:
            raise ValueError(f"chunk {kind!r} is damaged")
        found.append((kind, body))
        at += 12 + length
    if not found or found[-1][0] != b"IEND":
        raise ValueError("no IEND chunk at the end")
    return found


def chunk_bytes(kind, body):
    return (struct.pack(">I", len(body)) + kind + body
            + struct.pack(">I", zlib.crc32(kind + body)))


def itxt_keyword(body):
    return body.split(b"\0", 1)[0]


def itxt_text(body):
    """The text of an uncompressed iTXt chunk: keyword, NUL, compression
    flag and method, language tag, NUL, translated keyword, NUL, text."""
    keyword, rest = body.split(b"\0", 1)
    if rest[0] != 0:
        raise ValueError(f"iTXt {keyword!r} is compressed")
    _language, _translated, text = rest[2:].split(b"\0", 2)
    return text.decode("utf-8")


def put(path, keyword, text):
    with open(path, "rb") as f:
        kept = [c for c in chunks(f.read())
                if not (c[0] == b"iTXt" and itxt_keyword(c[1]) == keyword)]
    body = keyword + b"\0\0\0" + b"\0" + b"\0" + text.encode("utf-8")
    kept.insert(len(kept) - 1, (b"iTXt", body))
    with open(path + ".part", "wb") as f:
        f.write(SIGNATURE + b"".join(chunk_bytes(k, b) for k, b in kept))
    os.replace(path + ".part", path)


def get(path, keyword):
    with open(path, "rb") as f:
        for kind, body in chunks(f.read()):
            if kind == b"iTXt" and itxt_keyword(body) == keyword:
                return itxt_text(body)
    return None


def main():
    args = sys.argv[1:]
    try:
        if len(args) == 4 and args[0] == "put":
            with open(args[3], encoding="utf-8") as f:
                put(args[1], args[2].encode("latin-1"), f.read())
            return 0
        if len(args) == 3 and args[0] == "get":
            text = get(args[1], args[2].encode("latin-1"))
            if text is None:
                print(f"png_text: {args[1]} has no text {args[2]!r}",
                      file=sys.stderr)
                return 1
            sys.stdout.write(text)
            return 0
    except (OSError, ValueError) as e:
        print(f"png_text: {e}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
