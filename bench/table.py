#!/usr/bin/env python3
"""Prints the benchmark table from bench_readers' JSON and the peak-memory
lines ("reader label baseline_kb peak_kb") of bench/run.sh; given bench_dll's
lines ("label files bytes reads import release fresh replay load", seconds),
the DLL's peak lines and its first-import lines ("label import release") too,
the DLL's table after it."""
import json
import os
import sys

READERS = ["import_mem", "replay_mem", "load_mem", "import_file", "replay_file",
           "lib3ds_mem", "lib3ds_file", "assimp_mem", "assimp_file"]


def main(results_path, peak_path, dll_path=None, dll_peak_path=None, dll_first_path=None):
    with open(results_path) as f:
        results = json.load(f)
    times = {}  # (reader, label) -> median seconds
    single = {}  # the same for benchmarks run once (no aggregates)
    sizes = {}  # label -> bytes read by one reading (all files of the corpus)
    files = {}  # label -> number of files
    for b in results["benchmarks"]:
        reader, label = b["run_name"].split("/")[:2]
        if "file_bytes" in b and b.get("aggregate_name", "median") == "median":
            sizes[label] = int(b["file_bytes"])
            files[label] = int(b.get("files", 1))
        unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
        if b.get("aggregate_name") == "median":
            times[(reader, label)] = b["real_time"] * unit
        elif b.get("run_type") == "iteration" and b.get("repetitions", 1) == 1:
            single[(reader, label)] = b["real_time"] * unit
    for key, seconds in single.items():
        times.setdefault(key, seconds)
    data_dir = os.path.dirname(results_path)
    for (_, label) in times:
        if label not in sizes:
            sizes[label] = os.path.getsize(os.path.join(data_dir, label + ".3ds"))
    peaks = {}
    with open(peak_path) as f:
        for line in f:
            reader, label, base, peak = line.split()
            peaks[(reader, label)] = (int(base) * 1024, int(peak) * 1024)

    def order(label):
        if label == "corpus":
            return (3, 0)
        profile, size = label.rsplit("-", 1)
        return (["typical", "large", "chunks"].index(profile), int(size))

    labels = sorted(sizes, key=order)
    missing = "-"

    def cell(key, fmt, value):
        return fmt % value(key) if all(k in times for k in key) else missing

    mbps = lambda r, l: cell([(r, l)], "%.0f", lambda k: sizes[l] / 1e6 / times[k[0]])
    ratio = lambda a, b, l: cell([(a, l), (b, l)], "%.2f", lambda k: times[k[0]] / times[k[1]])
    head = ["file", "MB", "import mem", "replay mem", "replay+load mem", "import file", "replay file", "lib3ds mem",
            "lib3ds file", "assimp mem", "assimp file", "import/replay mem", "import/replay+load mem", "import/replay file",
            "vs lib3ds mem", "vs lib3ds file", "vs assimp mem", "vs assimp file",
            "peak/size import3ds", "peak/size lib3ds", "peak/size assimp"]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for l in labels:
        row = [l, "%.1f" % (sizes[l] / 1e6)]
        row += [mbps(r, l) for r in READERS]
        row.append(ratio("import_mem", "replay_mem", l))
        row.append(ratio("import_mem", "load_mem", l))
        row.append(ratio("import_file", "replay_file", l))
        for peer in ["lib3ds", "assimp"]:
            for kind in ["mem", "file"]:
                row.append(ratio(peer + "_" + kind, "import_" + kind, l))
        for reader in ["import3ds", "lib3ds", "assimp"]:
            if (reader, l) in peaks:
                base, peak = peaks[(reader, l)]
                row.append("%.2f (%.2f)" % ((peak - base) / sizes[l], peak / sizes[l]))
            else:
                row.append(missing)
        print("| " + " | ".join(row) + " |")
    print()
    print("Speeds in MB/s (1 MB = 1e6 bytes, median of the repetitions; the peers on files of 100 MB "
          "and more: one reading). import/replay: time ratio of the "
          "import to its replay floor on the same stream; replay+load: that replay also loading each value "
          "it was given. vs peer: the peer's time over the import's "
          "(above 1: the import is faster). peak/size: growth of the peak resident size over the "
          "reading, reading from the file, per byte of file; in parentheses the whole process's peak.")
    if "corpus" in sizes:
        print("corpus: the %d files of the real corpus (%.1f MB) read back to back, each in a fresh importer; "
              "the time is the sum of the readings. Only the import and its replays read them; no peak "
              "memory (one figure per file would be needed)." % (files["corpus"], sizes["corpus"] / 1e6))
    for profile in ["typical", "large", "chunks"]:
        a, b = profile + "-30", profile + "-300"
        if ("import_mem", a) in times and ("import_mem", b) in times:
            print("%s: 300 MB import takes %.2f times the 30 MB one (files of %.1f and %.1f MB)" % (
                profile, times[("import_mem", b)] / times[("import_mem", a)], sizes[b] / 1e6, sizes[a] / 1e6))
    if dll_path:
        dll_table(dll_path, dll_peak_path, dll_first_path, times, order)


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def dll_table(times_path, peak_path, first_path, so_times, order):
    rows = {}
    with open(times_path) as f:
        for line in f:
            label, files, size, reads, imp, release, fresh, replay, load = line.split()
            rows[label] = (int(files), int(size), int(reads), float(imp), float(release), float(fresh),
                           float(replay), float(load))
    peaks = {}
    with open(peak_path) as f:
        for line in f:
            _, label, base, peak = line.split()
            peaks[label] = (int(base) * 1024, int(peak) * 1024)
    first = {}
    if first_path:
        with open(first_path) as f:
            for line in f:
                label, imp, release = line.split()
                first.setdefault(label, []).append((float(imp), float(release)))
    head = ["file", "MB", "import ms", "release ms", "replay ms", "import/replay", "(import+release)/replay",
            "import/replay+load", "fresh importer/replay", "first import + release ms", ".so import/replay",
            "peak/size"]
    print()
    print("import3ds.dll under Wine (bench_dll):")
    print()
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for label in sorted(rows, key=order):
        files, size, reads, imp, release, fresh, replay, load = rows[label]
        row = [label, "%.1f" % (size / 1e6), "%.2f" % (imp * 1e3), "%.2f" % (release * 1e3),
               "%.2f" % (replay * 1e3), "%.3f" % (imp / replay), "%.3f" % ((imp + release) / replay),
               "%.3f" % (imp / load), "%.3f" % (fresh / replay)]
        if label in first:
            row.append("%.2f + %.2f" % (median([i for i, _ in first[label]]) * 1e3,
                                         median([r for _, r in first[label]]) * 1e3))
        else:
            row.append("-")
        so_import, so_replay = so_times.get(("import_mem", label)), so_times.get(("replay_mem", label))
        row.append("%.2f" % (so_import / so_replay) if so_import and so_replay else "-")
        if label in peaks:
            base, peak = peaks[label]
            row.append("%.2f (%.2f)" % ((peak - base) / size, peak / size))
        else:
            row.append("-")
        print("| " + " | ".join(row) + " |")
    print()
    print("The DLL built by the windows-msvc preset, loaded from a plug-in folder by a Microsoft-ABI host "
          "with no C++ library, under Wine on one core; its in-memory stream's Read is one msvcrt memcpy. "
          "import and release: on one importer that lives through the row (file after file), the Import "
          "and the release of its scene (the Import of an empty main chunk after it); fresh importer: "
          "created, used and released inside the clock, nothing of the module alive between them; first: "
          "the first import of a process and its importer's release, median of five processes. "
          "Imports and replays alternate, each round repeating a reading for at least 0.1 s; medians of 11 "
          "rounds (3 for files of 100 MB and more). peak/size: growth of the process's peak working set "
          "over one import from the file, per byte of file; in parentheses the whole process's peak.")


if __name__ == "__main__":
    main(*sys.argv[1:])
