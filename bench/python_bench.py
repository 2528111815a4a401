#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The figures of the Python package, each a ratio from one run.

  a.astype(np.float64) on 10^7 float48 records, in GB/s of input, beside
  `f48conv decode --to f64le` on the same file and ml_dtypes' bfloat16 ->
  float32 on 10^7 values; the casts to float32 and from float64 back; np.add
  on two float48 arrays of 10^6, beside the C++ f48_add over the same
  operands (bench/f48_add_arrays.cpp).

Run with the package installed (pip install .) and a build tree with the two
programs:

  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DNUMCON_BUILD_BENCH=ON
  cmake --build build --target f48conv f48_add_arrays
  python bench/python_bench.py --build build

Each time is the best of several runs (timeit's repeat, the programs' own
best), so that a busy moment of the machine does not count.
"""
import argparse
import json
import os
import subprocess
import tempfile
import timeit

import numpy as np

import numcon

F48 = numcon.float48


def best(run, repeat=9):
    return min(timeit.repeat(run, number=1, repeat=repeat))


def records(rng, n, low, high):
    raw = rng.integers(0, 256, size=(n, 6), dtype=np.uint8)
    raw[:, 0] = rng.integers(low, high, size=n)
    return raw.reshape(-1).view(F48)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build", help="build tree with bin/f48conv and "
                        "bin/f48_add_arrays (default: build)")
    args = parser.parse_args()
    f48conv = os.path.join(args.build, "bin", "f48conv")
    add_arrays = os.path.join(args.build, "bin", "f48_add_arrays")
    rng = np.random.default_rng(1)
    rows = []

    with tempfile.TemporaryDirectory() as folder:
        n = 10**7
        a = records(rng, n, 1, 256)
        path = os.path.join(folder, "records.f48")
        a.tofile(path)
        m = np.memmap(path, dtype=F48, mode="r")
        m.astype(np.float64)  # the file in the page cache
        t_astype = best(lambda: m.astype(np.float64))
        rows.append(("a.astype(np.float64), 10^7 float48", t_astype, a.nbytes))
        rows.append(("a.astype(np.float32), same records",
                     best(lambda: m.astype(np.float32)), a.nbytes))
        x = m.astype(np.float64)
        rows.append(("x.astype(float48), their 10^7 float64", best(lambda: x.astype(F48)),
                     x.nbytes))

        def decode():
            with open(os.devnull, "wb") as null:
                subprocess.run([f48conv, "decode", "--to", "f64le", path], stdout=null,
                               check=True)
        t_f48conv = best(decode, repeat=5)
        rows.append(("f48conv decode --to f64le, same file", t_f48conv, a.nbytes))

        try:
            import ml_dtypes
            b = np.asarray(rng.standard_normal(n), dtype=ml_dtypes.bfloat16)
            t_bf16 = best(lambda: b.astype(np.float32))
            rows.append(("bfloat16.astype(np.float32), 10^7 (ml_dtypes)", t_bf16, b.nbytes))
        except ImportError:
            pass

        # Operands whose sums neither overflow nor vanish, exponents close
        # enough that the additions align.
        k = 10**6
        x = records(rng, k, 100, 160)
        y = records(rng, k, 100, 160)
        out = np.empty(k, dtype=F48)
        t_add = best(lambda: np.add(x, y, out=out), repeat=21)
        x.tofile(os.path.join(folder, "x.f48"))
        y.tofile(os.path.join(folder, "y.f48"))
        result = subprocess.run([add_arrays, os.path.join(folder, "x.f48"),
                                 os.path.join(folder, "y.f48"), "--benchmark_format=json",
                                 "--benchmark_repetitions=5"],
                                check=True, stdout=subprocess.PIPE, text=True)
        runs = [r for r in json.loads(result.stdout)["benchmarks"] if r.get("run_type") != "aggregate"]
        cxx_per_second = max(r["items_per_second"] for r in runs)

    print(f"{'':52} {'time':>10} {'input GB/s':>11}")
    for name, t, nbytes in rows:
        print(f"{name:52} {t * 1e3:8.2f} ms {nbytes / t / 1e9:11.2f}")
    print(f"astype against f48conv: {t_f48conv / t_astype:.2f}x its throughput "
          f"(the issue asks for at least 1/1.5 = 0.67x)")
    numpy_per_second = k / t_add
    print(f"np.add, 10^6 float48:      {numpy_per_second / 1e6:8.1f} M additions/s")
    print(f"C++ f48_add, same operands: {cxx_per_second / 1e6:8.1f} M additions/s")
    print(f"np.add against f48_add: {numpy_per_second / cxx_per_second:.2f}x")


if __name__ == "__main__":
    main()
