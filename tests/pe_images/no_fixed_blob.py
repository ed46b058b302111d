#!/usr/bin/env python3
"""Writes a VS_VERSIONINFO block without a fixed part (wValueLength 0):
two StringTables and no VarFileInfo, so that the first table is the one
read.

    no_fixed_blob.py OUTPUT
"""
import struct
import sys


def pad(data, start=0):
    """`data` and the zeros that bring `start` + its length to a multiple of 4."""
    return data + b"\0" * (-(start + len(data)) % 4)


def block(key, value=b"", children=b"", value_length=None, text=False):
    """A block: header, key, padding, value, padding, children."""
    if value_length is None:
        value_length = len(value) // 2 if text else len(value)
    body = pad((key + "\0").encode("utf-16-le"), 6)
    body += pad(value) if children else value
    body += children
    return struct.pack("<HHH", 6 + len(body), value_length, 1 if text else 0) + body


def string(key, value):
    return pad(block(key, (value + "\0").encode("utf-16-le"), text=True))


def table(key, strings):
    return pad(block(key, children=b"".join(string(k, v) for k, v in strings), text=True))


def main():
    tables = table("000004b0", [("CompanyName", "Neutral Company"),
                                ("ProductName", "Neutral Product")])
    tables += table("040904b0", [("CompanyName", "Second Company"),
                                 ("ProductName", "Second Product")])
    info = block("VS_VERSION_INFO", children=pad(block("StringFileInfo", children=tables,
                                                       text=True)))
    with open(sys.argv[1], "wb") as out:
        out.write(info)


main()
