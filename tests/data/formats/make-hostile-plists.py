#!/usr/bin/env python3
"""Writes the hostile binary and XML property lists used by the import tests and as fuzzing seeds.

Each file is small but describes something a careless reader would choke on. Run from this folder.

library-export.binary.plist itself is library-export.xml.plist converted by libplist:
    plistutil -i library-export.xml.plist -o library-export.binary.plist -f bin
"""
import struct


def bplist(objects, top=0, ref_size=1, offset_size=2, count=None, table=None):
    out = bytearray(b"bplist00")
    offsets = []
    for o in objects:
        offsets.append(len(out))
        out += o
    table_at = len(out)
    for off in offsets:
        out += off.to_bytes(offset_size, "big")
    out += bytes(6) + bytes([offset_size, ref_size])
    out += struct.pack(">QQQ", len(objects) if count is None else count, top, table_at if table is None else table)
    return bytes(out)


def array(refs, ref_size=1):
    n = len(refs)
    head = bytes([0xA0 | n]) if n < 15 else bytes([0xAF, 0x11]) + n.to_bytes(2, "big")
    return head + b"".join(r.to_bytes(ref_size, "big") for r in refs)


def write(name, data):
    with open(name, "wb") as f:
        f.write(data)


# Forty levels of arrays that each reference the next level twice: 2^40 nodes once expanded.
write("hostile-shared-references.binary.plist", bplist([array([i + 1, i + 1]) for i in range(40)] + [b"\x51a"]))
# Two arrays that hold each other.
write("hostile-cycle.binary.plist", bplist([array([1]), array([0])]))
# A chain of arrays far deeper than any library.
write("hostile-deep-chain.binary.plist",
      bplist([array([i + 1], 2) for i in range(3000)] + [b"\x51a"], ref_size=2))
# An array that declares 2^40 elements.
write("hostile-huge-count.binary.plist", bplist([b"\xAF\x13" + (2 ** 40).to_bytes(8, "big") + b"\x01"]))
# A trailer that declares 2^60 objects.
write("hostile-huge-object-count.binary.plist", bplist([b"\x51a"], count=2 ** 60))
# An offset table far beyond the end of the file.
write("hostile-bad-table-offset.binary.plist", bplist([b"\x51a"], table=2 ** 62))
# An object offset that points into the trailer.
good = bytearray(bplist([array([1]), b"\x51a"]))
good[-32 - 4:-32 - 2] = (len(good) - 8).to_bytes(2, "big")
write("hostile-bad-object-offset.binary.plist", bytes(good))
# A reference to an object that does not exist.
write("hostile-dangling-reference.binary.plist", bplist([array([7])]))
# The library export cut off in the middle.
with open("library-export.binary.plist", "rb") as f:
    whole = f.read()
write("hostile-truncated.binary.plist", whole[: len(whole) // 2])
# Deeply nested XML.
depth = 1000
write("hostile-deep-nesting.xml.plist",
      b'<?xml version="1.0"?><plist version="1.0">' + b"<array>" * depth + b"</array>" * depth + b"</plist>")
# A root that is an array, not a dictionary.
write("root-array.xml.plist", b'<?xml version="1.0"?><plist version="1.0"><array><dict/></array></plist>')
