#!/usr/bin/env python3
"""The WebAssembly renderer against the native one: the same options must
give byte-identical files.

usage: wasm_identical.py NATIVE-MLSTIM-RENDER WASM-MLSTIM-RENDER.js

Runs both on the worked examples (every figure kind with the initial field
values), on cases whose pixels hang on the last bits of the arithmetic, and
on a fixed-seed random set of parameters. Exits 77 (skipped) when the
WebAssembly build is missing, 1 on the first difference.
"""

import os
import random
import subprocess
import sys
import tempfile

INT_MIN, INT_MAX = -2**31, 2**31 - 1

# Typical values of each option, as a user would type them.
TYPICAL = {
    "--main-length": (0, 400), "--main-width": (-3, 40), "--frame-gray": (0, 255), "--fill-gray": (0, 255),
    "--fin-gray": (0, 255), "--frame-thickness": (-2, 16), "--fin-thickness": (-2, 16),
    "--fin-length": (-120, 200), "--fin-angle": (-720, 720), "--pair-gap": (-50, 300),
    "--comp-length": (0, 400), "--comp-width": (-3, 40),
}


def random_case(rng):
    args = []
    for option, (low, high) in TYPICAL.items():
        roll = rng.random()
        if roll < 0.25:
            continue  # the field keeps its initial text
        if roll < 0.85:
            value = rng.randint(low, high)
        elif roll < 0.95:
            value = rng.randint(INT_MIN, INT_MAX)
        else:
            value = rng.choice([INT_MIN, INT_MAX, 0, 1, -1, 2**30, 46341])
        args += [option, str(value)]
    args += ["--kind", str(rng.choice([0, 1, 2, 3, 0, 1, 2, 3, 4, -1]))]
    return args


def cases():
    for kind in ("inward", "outward", "stacked", "brentano"):
        yield ["--kind", kind]
    # A product length * sine that is a half in exact arithmetic, decided by
    # the last bits; wide frames and fins, whose band edges pass close to
    # pixel centres; and values at the ends of the 32-bit range.
    yield ["--kind", "outward", "--fin-length", "51"]
    yield ["--kind", "stacked", "--fin-length", "3", "--fin-angle", "60", "--fin-thickness", "5"]
    yield ["--kind", "brentano", "--frame-thickness", "7", "--fin-thickness", "12", "--fin-angle", "37"]
    yield ["--kind", "inward", "--main-width", "30", "--frame-thickness", "6", "--fin-length", "120",
           "--fin-angle", "-2147483648"]
    yield ["--kind", "stacked", "--main-length", "2147483647", "--fin-thickness", "1000000",
           "--fin-angle", "47", "--pair-gap", "-2147483648"]
    rng = random.Random(20261215)
    for _ in range(60):
        yield random_case(rng)


def render(command, args, folder, name):
    test, comparison = os.path.join(folder, name + ".bmp"), os.path.join(folder, name + "-comparison.bmp")
    result = subprocess.run(command + args + ["-o", test, "--comparison-output", comparison],
                            capture_output=True, timeout=120)
    files = []
    for path in (test, comparison):
        files.append(open(path, "rb").read() if os.path.exists(path) else None)
    return result.returncode, result.stderr, files


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    native, wasm = sys.argv[1], sys.argv[2]
    if not os.path.exists(wasm):
        print(f"{wasm} is missing: run scripts/build-wasm.sh first")
        sys.exit(77)
    wasm_command = ["node", "--no-experimental-fetch", wasm]
    count = 0
    with tempfile.TemporaryDirectory() as folder:
        for args in cases():
            expected = render([native], args, folder, "native")
            got = render(wasm_command, args, folder, "wasm")
            if got != expected:
                print("differs for: mlstim-render " + " ".join(args))
                print(f"  native: status {expected[0]}, {expected[1]!r}")
                print(f"  wasm:   status {got[0]}, {got[1]!r}")
                for which, a, b in zip(("test", "comparison"), expected[2], got[2]):
                    if a != b:
                        print(f"  the {which} files differ")
                sys.exit(1)
            if expected[2][0] is None:
                print("no file written for: mlstim-render " + " ".join(args) + f" ({expected[1]!r})")
                sys.exit(1)
            count += 1
    print(f"{count} renderings byte-identical")


if __name__ == "__main__":
    main()
