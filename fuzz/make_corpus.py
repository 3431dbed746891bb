#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

Each seed follows its target's input layout (see the comment at the top of each fuzz_*.cc and
FuzzFile / FuzzCommandLine in fuzz_door.h): pieces read front to back, lengths little-endian.
Run it again after changing a layout; the seeds are small and kept in the repository.
"""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def u16(n):
    return struct.pack("<H", n & 0xFFFF)


def log_record(direction, path, abort=b"N", description=b"", day=7, month=3, year=1994):
    record = bytearray(b"\xEE" * 236)
    record[0] = day
    record[1] = month
    record[2:4] = struct.pack("<h", year)
    record[8] = ord(direction)
    record[9:88] = path.ljust(79, b"\0")[:79]
    record[88] = ord(abort)
    record[89:134] = description.ljust(45, b"\0")[:45]
    return bytes(record)


def command_line(text, upload_dir=0):
    return bytes([len(text)]) + text + bytes([upload_dir])


# FuzzFile modes.
def keep():
    return b"\0"


def raw(data):
    return b"\x01" + u16(len(data)) + data


def resize(size, fill=0):
    return b"\x02" + u16(size) + bytes([fill])


def patches(*pieces):
    out = b"\x03" + bytes([len(pieces)])
    for offset, data in pieces:
        out += u16(offset) + bytes([len(data)]) + data
    return out


def absent():
    return b"\x04"


def read_only():
    return b"\x05"


def dir_entry(name, points=0, blocks=0, times=0):
    entry = bytearray(146)
    entry[0] = len(name)
    entry[1:1 + len(name)] = name
    entry[74:76] = struct.pack("<h", points)
    entry[76:78] = struct.pack("<h", times)
    entry[79:81] = struct.pack("<H", blocks)
    entry[131:135] = b"\xFF\xFF\xFF\xFF"
    return bytes(entry)


def dir_header(count):
    header = bytearray(b"\xA5" * 146)
    header[79:81] = struct.pack("<h", count)
    return bytes(header)


MIXED = (log_record("R", b"D:\\CALLER\\new.zip", description=b"A new file")
         + log_record("R", b"alt.txt")
         + log_record("R", b"new.zip", abort=b"A")
         + log_record("S", b"C:\\FILES\\GAME.ZIP")
         + log_record("S", b"readme.txt")
         + log_record("S", b"DOC.TXT", abort=b"A")
         + log_record("S", b"NOWHERE.ARC")
         + log_record("S", b"NEW.ZIP")
         + log_record("X", b"C:\\FILES\\DOC.TXT"))

def node_request(tail, bbs, kvcfg):
    """A request as KOVARN.COM writes it: sequence 0x1234, the tail, BBS and KVCFG (None: unset)."""
    def variable(value):
        return b"\0\0" if value is None else b"\x01" + bytes([len(value)]) + value
    return b"KVRQ\x01" + u16(0x1234) + bytes([len(tail)]) + tail + variable(bbs) + variable(kvcfg)


SEEDS = {
    "fuzz_bilog": {
        "mixed": command_line(b"") + b"\0\0" + MIXED,
        "uploads-sized": command_line(b"A 1 C:\\UP\\ x 60 JANE Q PUBLIC", 1)
        + b"\x07" + u16(40000) + b"\x01" + u16(1023)
        + log_record("R", b"new.zip", description=b"x" * 45)
        + log_record("R", b"\0alt.txt", year=2024, month=12, day=31),
        "odd-records": command_line(b"Q\t0 u x 45 SYSOP", 2) + b"\0\0"
        + log_record("S", b"A" * 79) + log_record("r", b"new.zip")
        + log_record("S", b"C:\\x\\GAME .ZIP\0trailing") + b"S" * 100,
        "empty-log": command_line(b"") + b"\0\0",
    },
    "fuzz_bbsfiles": {
        "as-laid": b"\0\0" + keep() * 6,
        "odd-counts": b"\x01\x02" + keep() + keep()
        + resize(100)
        + patches((79, struct.pack("<h", -1)))
        + resize(3 * 893 + 500) + resize(20),
        "settings": b"\x04\x01"
        + patches((0, b"\x12C:\\BBS\\DATA\\STATUS"), (2710, b"\0"), (2713, b"\x01"))
        + raw(b"   \x03\x03old line\r\n\x1a" + b"x" * 200 + b"\x1amore")
        + raw(dir_header(1) + dir_entry(b"GAME    .ZIP", 3, 64, 32767))
        + raw(dir_header(40) + dir_entry(b"NEW     .ZIP") + b"part")
        + keep() + keep(),
        "missing": b"\x02\0" + keep() + keep() + keep() + read_only() + keep() + absent(),
    },
    "fuzz_config": {
        "kept": b"\0\0\x0c\0" + command_line(b"") + keep(),
        "patched-alarm": b"\x81\0\x17\x1e"
        + command_line(b"A 2 C:\\UP\\" + b"d" * 90 + b" x 45 JOHN JOHN") + keep(),
        "short-config": b"\x18\x04\x02\0" + command_line(b"a 2 C:\\UP\\ x") + resize(300),
        "long-config": b"\xe2\0\x0c\0" + command_line(b"Q 2 C:\\ALT\\ x 45 BOB", 1)
        + patches((120, b"\xff" + b"y" * 30), (473, b"\x00"), (600, b"tail")),
        # A run killed while patched left KO-VARN.SAV; this one's program leaves the log alone.
        "cut-short": b"\0\0\x0c\0" + command_line(b"Q 2 C:\\UP\\ x") + keep() + b"\x05",
        "cut-short-torn": b"\0\0\x0c\0" + command_line(b"Q 2 U x") + keep() + b"\x02"
        + resize(300),
    },
    "fuzz_node_spool": {
        "request": node_request(b" Q 2 C:\\UP\\ C:\\BBS\\DATA\\UPLOADS.DIR 45 JOHN DOE",
                                b"C:\\BBS", b"C:\\BIM"),
        "request-unset": node_request(b"", None, None),
        "report": b"R\x34\x12\x00\x00",
        "handoff": b"/srv/c/bim/BIMODEM.COM\0/T45 /\x10C:\\BIM\\BILOG.BIN",
    },
}


def main():
    for target, seeds in SEEDS.items():
        directory = os.path.join(HERE, "corpus", target)
        os.makedirs(directory, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(directory, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
