#!/usr/bin/env python3
"""Prints the per-operation times of one arith_bench run as a Markdown table,
each arithmetic operation beside its ratio to __float128 in the same run.
Repeated, interleaved runs give steadier ratios on a shared machine, where a
row timed alone may meet a slow moment the other row did not:

    build/bin/arith_bench --benchmark_repetitions=10 \
        --benchmark_enable_random_interleaving=true --benchmark_min_time=0.05 \
        --benchmark_report_aggregates_only=true --benchmark_format=json > run.json
    python3 bench/ratio_table.py run.json
"""
import json
import re
import sys


def main(path):
    with open(path) as f:
        run = json.load(f)
    per_op = {}
    order = []
    for b in run["benchmarks"]:
        if "per_op" not in b:
            continue
        name = b["name"]
        # With repetitions, the medians stand for their benchmarks.
        if "aggregate_name" in b:
            if b["aggregate_name"] != "median":
                continue
            name = b["run_name"]
        per_op[name] = b["per_op"] * 1e9  # seconds to ns
        order.append(name)
    print("| benchmark | ns per op | x float128 |")
    print("|---|---:|---:|")
    for name in order:
        ratio = ""
        m = re.match(r"(.*?)_(add|sub_cancel|mul|div)/(latency|throughput)$", name)
        if m and not name.startswith("float128_"):
            base = "float128_%s/%s" % (m.group(2), m.group(3))
            if base in per_op:
                ratio = "%.2f" % (per_op[name] / per_op[base])
        print("| %s | %.2f | %s |" % (name, per_op[name], ratio))


if __name__ == "__main__":
    main(sys.argv[1])
