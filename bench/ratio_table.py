#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the README's table of one arith_bench run: every row the README
shows, in its order and under the public names, with the latency and the
throughput in nanoseconds per operation and, in brackets, the ratio that the
row is judged by, taken in the same run:

  - Float48 add, subtract, multiply: to the latency (or throughput) of a
    `double` add chain; divide: to a `double` divide chain;
  - software Float80: to the x87 public operation (on an x87 host);
  - the x87 Float80 operations: to `long double` (the same instruction
    without the library around it).

Repeated, interleaved runs give steadier ratios on a shared machine, where a
row timed alone may meet a slow moment the other row did not:

    build/bin/arith_bench --benchmark_repetitions=10 \\
        --benchmark_enable_random_interleaving=true --benchmark_min_time=0.05 \\
        --benchmark_report_aggregates_only=true --benchmark_format=json > run.json
    python3 bench/ratio_table.py run.json

Rows the run does not have (software beside x87 on another host, __float128
where the compiler lacks it) are left out.
"""
import json
import sys

# "own" as a base: the throughput against the same row's latency.
OWN = "own"

# (row label, benchmark name without /latency or /throughput, base for the ratio)
ROWS = [
    ("`f48_add`", "f48_add", ("double_add", OWN)),
    ("`f48_sub` (cancelling)", "f48_sub_cancel", ("double_add", OWN)),
    ("`f48_mul`", "f48_mul", ("double_add", OWN)),
    ("`f48_div`", "f48_div", ("double_div", OWN)),
    ("`f80_add`, x87", "f80_x87_add", "long_double_add"),
    ("`f80_mul`, x87", "f80_x87_mul", "long_double_mul"),
    ("`f80_div`, x87", "f80_x87_div", "long_double_div"),
    ("`f80_add`, software", "f80_software_add", "f80_x87_add"),
    ("`f80_mul`, software", "f80_software_mul", "f80_x87_mul"),
    ("`f80_div`, software", "f80_software_div", "f80_x87_div"),
    ("`double` add", "double_add", None),
    ("`double` mul", "double_mul", None),
    ("`double` div", "double_div", None),
    ("`long double` add", "long_double_add", None),
    ("`long double` mul", "long_double_mul", None),
    ("`long double` div", "long_double_div", None),
    ("`__float128` add", "float128_add", None),
    ("`__float128` mul", "float128_mul", None),
    ("`__float128` div", "float128_div", None),
    ("`f48_from_int`", "f48_from_int", None),
    ("`f48_to_f80`", "f48_to_f80", None),
    ("`f80_to_f48`", "f80_to_f48", None),
    ("`f48_sin`", "f48_sin", None),
    ("`f48_cos`", "f48_cos", None),
    ("`f48_exp`", "f48_exp", None),
    ("`f48_to_text`, 4", "f48_to_text/form:4", None),
    ("`f80_to_text`, 4", "f80_to_text/form:4", None),
    ("`f48_to_text`, -11", "f48_to_text/form:-11", None),
    ("`f80_to_text`, -11", "f80_to_text/form:-11", None),
    ("`text_to_f48`", "text_to_f48", None),
]


def per_op_times(run):
    """Nanoseconds per operation by benchmark name (medians when repeated)."""
    times = {}
    for b in run["benchmarks"]:
        if "per_op" not in b:
            continue
        name = b["name"]
        if "aggregate_name" in b:
            if b["aggregate_name"] != "median":
                continue
            name = b["run_name"]
        times[name] = b["per_op"] * 1e9
    return times


def full_name(base, kind):
    """The benchmark's name: the kind goes before a /form: argument."""
    if "/" in base:
        head, tail = base.split("/", 1)
        return "%s/%s/%s" % (head, kind, tail)
    return "%s/%s" % (base, kind)


def cell(times, name, base, kind):
    value = times.get(full_name(name, kind))
    if value is None:
        return "–"
    text = "%.1f" % value
    if isinstance(base, tuple):
        base = base[0] if kind == "latency" else base[1]
    if base is not None:
        reference = times.get(full_name(name, "latency") if base == OWN else full_name(base, kind))
        if reference:
            text += " (%.2f×)" % (value / reference)
    return text


def main(path):
    with open(path) as f:
        times = per_op_times(json.load(f))
    print("| operation | latency ns | throughput ns |")
    print("|---|---:|---:|")
    for label, name, base in ROWS:
        if full_name(name, "latency") not in times and full_name(name, "throughput") not in times:
            continue
        print("| %s | %s | %s |" % (label, cell(times, name, base, "latency"),
                                    cell(times, name, base, "throughput")))


if __name__ == "__main__":
    main(sys.argv[1])
