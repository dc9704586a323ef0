#!/usr/bin/env python3
"""Writes the seed corpora of the two archive fuzz targets, the text target's
regression inputs and its dictionary: binary object records (tagged and
untagged) in corpus-binary/, text archive files in corpus-text/ and
regressions-text/, each behind the targets' 3-byte header (flags, static type
code), and text.dict.

A seed is a format example that the fuzzing mutates. A regression input
proves a fault that an earlier round found: scripts/test runs each once, and
it stays out of the seeds, whose mutants would cost what it costs (a large
load) again and again."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
BLOB, DELIMIT = 0xD731, 0xD733
TAGGED, UNTAGGED, V19 = 1, 0, 2


def u16(v):
    return struct.pack(">H", v & 0xFFFF)


def u32(v):
    return struct.pack(">I", v & 0xFFFFFFFF)


def header(flags, code):
    return bytes([flags]) + u16(code)


# ---- Binary -----------------------------------------------------------------


class Binary:
    """The payload forms of one stream kind."""

    def __init__(self, tagged):
        self.tagged = tagged

    def skip(self, payload):
        return u32(len(payload)) + payload if self.tagged else payload

    def record(self, code, payload):
        return u16(BLOB) + u16(code) + self.skip(payload)

    def delimit(self):
        return u16(DELIMIT) if self.tagged else b""

    def member(self, code, data, payload):
        if not self.tagged:
            return payload
        return u16(BLOB) + u16(code) + u16(data) + self.skip(payload)

    def klass(self, *members):
        return b"".join(self.member(*m) for m in members) + self.delimit()

    def vector(self, fmt, values):
        return u32(len(values)) + b"".join(struct.pack(">" + fmt, v) for v in values) + self.delimit()

    def records(self, code, values, pack):
        return u32(len(values)) + b"".join(self.record(code, pack(v)) for v in values) + self.delimit()

    def universe(self, subnet, universe):
        return self.klass((20, 2388, u16(subnet)), (20, 2389, u16(universe)))

    def date(self, day, month, year):
        return self.klass((37, 17, u32(day)), (39, 18, u32(month)), (38, 19, u32(year)))


def wide(text):
    return u32(len(text)) + b"".join(u16(ord(c)) for c in text)


def binary_seeds():
    seeds = {}
    for name, kind, flags in (("tagged", Binary(True), TAGGED), ("untagged", Binary(False), UNTAGGED)):
        b = kind
        records = {
            "universe-address": (1124, b.record(1124, b.universe(1, 2))),
            "address": (1125, b.record(1125, b.klass((1123, 2390, u32(0x0A000001)),
                                                      (1124, 2391, b.universe(1, 2))))),
            "guid": (1149, b.record(1149, b.klass((1147, 2440, u32(35)), (1148, 2441, u32(0)),
                                                  (1177, 2498, bytes(6))))),
            "guid-device": (1149, b.record(1149, b.klass((1147, 2440, u32(7)), (1148, 2441, u32(2)),
                                                         (1177, 2498, bytes([0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E]))))),
            # A Date is never a record of its own; the fuzz target's Booking holds one.
            "date": (40, b.record(40, b.date(14, 3, 2021))),
            "booking": (1700, b.record(1700, b.klass((40, 1, b.date(14, 3, 2021)), (22, 2, u32(7))))),
            "vector-short": (368, b.record(368, b.vector("h", [1, -2]))),
            "vector-int": (491, b.record(491, b.vector("i", [-1, 0x7FFFFFFF]))),
            "vector-unsigned-int": (233, b.record(233, b.vector("I", [5, 6]))),
            "vector-unsigned-short": (487, b.record(487, b.vector("H", [65535]))),
            "vector-empty": (491, b.record(491, b.vector("i", []))),
            "std-vector": (1313, b.record(1313, b.records(22, [5, 6], u32))),
            "std-set": (1311, b.record(1311, b.records(22, [3, 1, 2], u32))),
            "std-list-null": (1312, b.record(1312, u32(3) + b.record(22, u32(1)) + u16(BLOB) + u16(0)
                                             + b.record(22, u32(2)) + b.delimit())),
            "byte-vector": (1349, b.record(1349, b.records(17, [0, 0x80, 0xFF], lambda v: bytes([v])))),
            "byte-buffer": (1350, b.record(1350, u32(3) + bytes([1, 2, 3]) + b.delimit())),
            "qstring": (1645, b.record(1645, wide("A\u20AC"))),
            "wstring": (42, b.record(42, wide("Loading"))),
            "cstring": (30, b.record(30, u32(3) + b"abc")),
            "bitvec": (26, b.record(26, u32(5) + u32(0b01101))),
            "software-id": (773, b.record(773, bytes([3, 16, 0]) + u16(3306) + bytes([0]))),
            "circ": (32, b.record(32, u32(0xFFFFFFFF))),
            "decimal": (31, b.record(31, u32(3 << 16 | 50))),
            "percentage": (41, b.record(41, u32(50 << 16))),
            "month": (39, b.record(39, u32(3))),
            "double": (1650, b.record(1650, struct.pack(">d", 2.5))),
            "float": (25, b.record(25, struct.pack(">f", 1.0))),
            "bool": (18, b.record(18, bytes([2]))),
            "int": (21, b.record(21, u32(-5))),
            "null": (22, u16(BLOB) + u16(0)),
        }
        for seed, (code, record) in records.items():
            seeds[name + "-" + seed] = header(flags, code) + record
    seeds["tagged-v19-booking"] = header(TAGGED | V19, 1700) + Binary(True).record(
        1700, Binary(True).klass((40, 1, Binary(True).date(1, 12, 1999)), (22, 2, u32(0))))
    return seeds


# ---- Text -------------------------------------------------------------------


def attrs(pairs):
    return "".join(' %s="%s"' % pair for pair in pairs)


def value(name, code, content, depth=0, extra=()):
    return "    " * depth + "<%s%s>%s</%s>\n" % (name, attrs(list(extra) + [("type", code)]), content, name)


def nested(name, code, children, depth=0, extra=(), after=()):
    pad = "    " * depth
    return (pad + "<%s%s>\n" % (name, attrs(list(extra) + [("type", code)] + list(after)))
            + "".join(children) + pad + "</%s>\n" % name)


def member(data, member_name):
    return (("data", data), ("name", member_name))


def date(depth, extra=()):
    return nested("Date", 40, [
        value("unsigned_int", 22, "14", depth + 1, member(17, "day")),
        "    " * (depth + 1) + '<Month data="18" name="month" type="39" val="3">March</Month>\n',
        value("unsigned_int", 22, "2021", depth + 1, member(19, "year")),
    ], depth, extra)


def universe(depth, extra=()):
    return nested("ArtNet_UniverseAddress", 1124, [
        value("unsigned_short", 20, "1", depth + 1, member(2388, "m_subNetIndex")),
        value("unsigned_short", 20, "2", depth + 1, member(2389, "m_universeIndex")),
    ], depth, extra)


def elements(container, code, element, element_code, values):
    return nested(container, code, [value(element, element_code, v, 1) for v in values], after=[("size", len(values))])


def text_files(files):
    return {name: header(0, code) + text.encode("utf-16-le") for name, (code, text) in files.items()}


def text_seeds():
    files = {
        "date-in-booking": (1700, nested("Booking", 1700, [
            date(1, member(1, "when")),
            value("unsigned_int", 22, "7", 1, member(2, "room")),
        ])),
        # Day and year swapped: found through the data code.
        "date-swapped": (1700, nested("Booking", 1700, [
            nested("Date", 40, [
                value("unsigned_int", 22, "2021", 2, member(19, "year")),
                '        <Month data="18" name="month" type="39">march</Month>\n',
                value("unsigned_int", 22, "14", 2, member(17, "day")),
            ], 1, member(1, "when")),
        ])),
        # An element that matches no member goes to the conversion table.
        "booking-conversion": (1700, nested("Booking", 1700, [
            value("kiv_wstring", 42, "old room", 1, member(9, "label")),
            value("unsigned_int", 22, "7", 1, member(2, "room")),
        ])),
        "guid": (1149, nested("Vek_Guid", 1149, [
            value("unsigned_int", 22, "35", 1, member(2440, "m_nodeType")),
            value("unsigned_int", 22, "0", 1, member(2441, "m_nodeIndex")),
            '    <Vek_DeviceId data="2498" name="m_deviceId" type="1177" address="000000000000"></Vek_DeviceId>\n',
        ])),
        "universe-address": (1124, universe(0)),
        "address": (1125, nested("ArtNet_Address", 1125, [
            value("unsigned_int", 22, "167772161", 1, member(2390, "m_nodeAddress")),
            universe(1, member(2391, "m_universeAddress")),
        ])),
        "std-set": (1311, elements("std_setTunsigned_intT", 1311, "unsigned_int", 22, ["1", "2", "3"])),
        "std-list": (1312, elements("std_listTunsigned_intT", 1312, "unsigned_int", 22, ["4294967295", "0"])),
        "std-vector": (1313, elements("std_vectorTunsigned_intT", 1313, "unsigned_int", 22, ["5", "6"])),
        "byte-vector": (1349, elements("std_vectorTunsigned_charT", 1349, "unsigned_char", 17, ["A", "z"])),
        "byte-buffer": (1350, nested("ByteBuffer", 1350, [
            nested("std_vectorTunsigned_charT", 1349, [value("unsigned_char", 17, "A", 2)], 1,
                   [("data", 2851)], [("size", 1)]),
        ])),
        "vector-short": (368, elements("kiv_vectorTshortT", 368, "short", 19, ["7", "-2"])),
        "vector-int": (491, elements("kiv_vectorTintT", 491, "int", 21, ["-5"])),
        "vector-unsigned-int": (233, elements("kiv_vectorTunsigned_intT", 233, "unsigned_int", 22, ["9"])),
        "null": (22, '<null_element type="0"></null_element>\n'),
        "month": (39, '<Month type="39" val="3">March</Month>\n'),
        "month-by-name": (39, '<Month type="39">march</Month>\n'),
        "month-out-of-range": (39, '<Month type="39" val="13">March</Month>\n'),
        "wstring-escapes": (42, value("kiv_wstring", 42, "&lt;a&amp;b&gt; &quot;c&apos;")),
        "cstring": (30, value("kiv_cstring", 30, "abc")),
        "bitvec": (26, value("kiv_bitvec", 26, "bitvec(5){10110}")),
        "software-id": (773, value("software_id", 773, "v3.16.0 beta (b 3306)")),
        "circ": (32, value("circ", 32, "4294967295")),
        "decimal": (31, value("decimal", 31, "3.005")),
        "percentage": (41, value("Percentage", 41, "50%")),
        "double": (1650, value("double", 1650, "2.500000")),
        # Past 63 units: saved cut, so it comes back as another number.
        "double-cut": (1650, value("double", 1650, "1" + "0" * 80)),
        "float": (25, value("float", 25, "-1.000000")),
        "bool": (18, value("bool", 18, "true")),
        "char": (14, value("char", 14, "A")),
        "device-id": (1177, '<Vek_DeviceId type="1177" address="001a2b3c4d5e"></Vek_DeviceId>\n'),
    }
    seeds = text_files(files)
    code, text = files["date-in-booking"]
    seeds["date-in-booking-v19"] = header(V19, code) + text.encode("utf-16-le")
    return seeds


def text_regressions():
    return text_files({
        # The type attribute is looked up as three searches (a blank, "type",
        # then '="'), so it reads 34 from typeX name="34": an alias of
        # kiv::wstring, whose loader reads type="42". The save writes 42, which
        # the target once took for another type than the 34 it loaded.
        "wstring-through-alias": (42, '<kiv_wstring typeX name="34" type="42">x</kiv_wstring>'),
        # 55 units that ask for 134 million bits, a quarter gigabyte of text
        # when saved, which the target once did: it loads it but does not
        # round-trip it. Each load fills 16 MiB.
        "bitvec-outsized": (26, '<kiv_bitvec type="26">bitvec(134217696){1}</kiv_bitvec>'),
    })


# The text archive's tokens, each as UTF-16 low byte first.
TOKENS = [
    "<", ">", "</", "=\"", "\"", " type=\"", " data=\"", " name=\"", " size=\"", " val=\"", " address=\"",
    "&lt;", "&gt;", "&amp;", "&quot;", "&apos;", "\n", "    ",
    "null_element", "unsigned_int", "unsigned_short", "unsigned_char", "Month", "Date", "Booking",
    "Vek_Guid", "Vek_DeviceId", "ArtNet_UniverseAddress", "ArtNet_Address", "ByteBuffer",
    "std_setTunsigned_intT", "std_listTunsigned_intT", "std_vectorTunsigned_intT", "std_vectorTunsigned_charT",
    "kiv_vectorTshortT", "kiv_vectorTintT", "kiv_wstring", "kiv_cstring", "kiv_bitvec", "QString",
    "bitvec(", "){", "}", "beta", "(b ", "%", "4294967295",
    "\"0\"", "\"22\"", "\"40\"", "\"1311\"", "\"1349\"", "\"1645\"", "\"1700\"",
]


def dictionary():
    lines = []
    for token in TOKENS:
        units = token.encode("utf-16-le")
        lines.append('"' + "".join("\\x%02X" % b for b in units) + '"')
    return "\n".join(lines) + "\n"


def write(folder, inputs):
    """The folder holds the inputs and nothing else: one that moved or went
    stays no longer."""
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    for name in set(os.listdir(path)) - set(inputs):
        os.remove(os.path.join(path, name))
    for name, data in inputs.items():
        with open(os.path.join(path, name), "wb") as out:
            out.write(data)


write("corpus-binary", binary_seeds())
write("corpus-text", text_seeds())
write("regressions-text", text_regressions())
with open(os.path.join(HERE, "text.dict"), "w") as out:
    out.write(dictionary())
