#!/usr/bin/env python3
"""Prints the benchmark table from bench_readers' JSON and the peak-memory
lines ("reader label baseline_kb peak_kb") of bench/run.sh."""
import json
import os
import sys

READERS = ["import_mem", "replay_mem", "load_mem", "import_file", "replay_file",
           "lib3ds_mem", "lib3ds_file", "assimp_mem", "assimp_file"]


def main(results_path, peak_path):
    with open(results_path) as f:
        results = json.load(f)
    times = {}  # (reader, label) -> median seconds
    single = {}  # the same for benchmarks run once (no aggregates)
    for b in results["benchmarks"]:
        reader, label = b["run_name"].split("/")[:2]
        unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        if b.get("aggregate_name") == "median":
            times[(reader, label)] = b["real_time"] * unit
        elif b.get("run_type") == "iteration" and b.get("repetitions", 1) == 1:
            single[(reader, label)] = b["real_time"] * unit
    for key, seconds in single.items():
        times.setdefault(key, seconds)
    data_dir = os.path.dirname(results_path)
    sizes = {}
    for (_, label) in times:
        sizes[label] = os.path.getsize(os.path.join(data_dir, label + ".3ds"))
    peaks = {}
    with open(peak_path) as f:
        for line in f:
            reader, label, base, peak = line.split()
            peaks[(reader, label)] = (int(base) * 1024, int(peak) * 1024)

    def order(label):
        profile, size = label.rsplit("-", 1)
        return (["typical", "large", "chunks"].index(profile), int(size))

    labels = sorted(sizes, key=order)
    mbps = lambda r, l: sizes[l] / 1e6 / times[(r, l)]
    head = ["file", "MB", "import mem", "replay mem", "replay+load mem", "import file", "replay file", "lib3ds mem",
            "lib3ds file", "assimp mem", "assimp file", "import/replay mem", "import/replay+load mem", "import/replay file",
            "vs lib3ds mem", "vs lib3ds file", "vs assimp mem", "vs assimp file",
            "peak/size import3ds", "peak/size lib3ds", "peak/size assimp"]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for l in labels:
        row = [l, "%.1f" % (sizes[l] / 1e6)]
        row += ["%.0f" % mbps(r, l) for r in READERS]
        row.append("%.2f" % (times[("import_mem", l)] / times[("replay_mem", l)]))
        row.append("%.2f" % (times[("import_mem", l)] / times[("load_mem", l)]))
        row.append("%.2f" % (times[("import_file", l)] / times[("replay_file", l)]))
        for peer in ["lib3ds", "assimp"]:
            for kind in ["mem", "file"]:
                row.append("%.2f" % (times[(peer + "_" + kind, l)] / times[("import_" + kind, l)]))
        for reader in ["import3ds", "lib3ds", "assimp"]:
            base, peak = peaks[(reader, l)]
            row.append("%.2f (%.2f)" % ((peak - base) / sizes[l], peak / sizes[l]))
        print("| " + " | ".join(row) + " |")
    print()
    print("Speeds in MB/s (1 MB = 1e6 bytes, median of the repetitions; the peers on files of 100 MB "
          "and more: one reading). import/replay: time ratio of the "
          "import to its replay floor on the same stream; replay+load: that replay also loading each value "
          "it was given. vs peer: the peer's time over the import's "
          "(above 1: the import is faster). peak/size: growth of the peak resident size over the "
          "reading, reading from the file, per byte of file; in parentheses the whole process's peak.")
    for profile in ["typical", "large", "chunks"]:
        a, b = profile + "-30", profile + "-300"
        if ("import_mem", a) in times and ("import_mem", b) in times:
            print("%s: 300 MB import takes %.2f times the 30 MB one (files of %.1f and %.1f MB)" % (
                profile, times[("import_mem", b)] / times[("import_mem", a)], sizes[b] / 1e6, sizes[a] / 1e6))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
