#!/usr/bin/env python3
"""Compares two moravel-sim traces (JSON lines) of the same run on two systems.

Prints "identical" when the files are byte for byte the same. Otherwise the traces must hold the
same records in the same order, with the same keys and texts, and numbers that differ by at most
1e-9 (absolute, or relative for large magnitudes); it prints "same within 1e-9" with the largest
difference, or the first record that differs and fails.
"""
import json
import sys

TOLERANCE = 1e-9


def compare(a, b, where, worst):
    if isinstance(a, bool) or isinstance(b, bool):
        if a is not b:
            raise ValueError(f"{where}: {a!r} against {b!r}")
        return
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        difference = abs(a - b)
        if difference > TOLERANCE * max(1.0, abs(a), abs(b)):
            raise ValueError(f"{where}: {a!r} against {b!r}")
        worst[0] = max(worst[0], difference)
        return
    if type(a) is not type(b):
        raise ValueError(f"{where}: {a!r} against {b!r}")
    if isinstance(a, dict):
        if list(a.keys()) != list(b.keys()):
            raise ValueError(f"{where}: keys {list(a)} against {list(b)}")
        for key in a:
            compare(a[key], b[key], f"{where}.{key}", worst)
    elif isinstance(a, list):
        if len(a) != len(b):
            raise ValueError(f"{where}: {len(a)} items against {len(b)}")
        for i, (x, y) in enumerate(zip(a, b)):
            compare(x, y, f"{where}[{i}]", worst)
    elif a != b:
        raise ValueError(f"{where}: {a!r} against {b!r}")


def main():
    first, second = sys.argv[1], sys.argv[2]
    with open(first, "rb") as f:
        a_bytes = f.read()
    with open(second, "rb") as f:
        b_bytes = f.read()
    name = second.rsplit("/", 1)[-1]
    if a_bytes == b_bytes:
        records = a_bytes.count(b"\n")
        print(f"{name}: identical ({records} records)")
        return 0
    a_lines = a_bytes.decode("utf-8").splitlines()
    b_lines = b_bytes.decode("utf-8").splitlines()
    worst = [0.0]
    try:
        if len(a_lines) != len(b_lines):
            raise ValueError(f"{len(a_lines)} records against {len(b_lines)}")
        for number, (x, y) in enumerate(zip(a_lines, b_lines), 1):
            compare(json.loads(x), json.loads(y), f"record {number}", worst)
    except ValueError as error:
        print(f"{name}: DIFFERENT: {error}")
        return 1
    print(f"{name}: same within 1e-9 ({len(a_lines)} records, largest difference {worst[0]:.3g})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
