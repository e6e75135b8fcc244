#!/usr/bin/env python3
"""Plots a cuctl bias sweep: counts and bias voltage against the bias current.

usage: tools/plotsweep.py SWEEP.csv OUT.png [--title TEXT]

SWEEP.csv is what "cuctl sspd ADDR sweep" writes (point, setpoint_uA, current_uA,
voltage_mV, counts, elapsed_s). Needs matplotlib (Debian: python3-matplotlib).
"""
import argparse
import csv
import sys

import matplotlib

matplotlib.use("Agg")  # files only, no display needed
import matplotlib.pyplot as plt  # noqa: E402


def read_sweep(path):
    with open(path, newline="") as f:
        # The # lines above the header say when and from which settings.
        rows = list(csv.DictReader(line for line in f if not line.startswith("#")))
    if not rows or "setpoint_uA" not in rows[0]:
        sys.exit(f"{path}: not a cuctl sweep (no setpoint_uA column)")
    return (
        [float(r["setpoint_uA"]) for r in rows],
        [float(r["counts"]) for r in rows],
        [float(r["voltage_mV"]) for r in rows],
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("csv")
    parser.add_argument("png")
    parser.add_argument("--title", default="Bias sweep")
    args = parser.parse_args()

    current, counts, voltage = read_sweep(args.csv)
    fig, left = plt.subplots(figsize=(6.4, 3.6), dpi=100)
    left.plot(current, counts, color="tab:blue", marker=".", linewidth=1)
    left.set_xlabel("bias current (µA)")
    left.set_ylabel("counts per gate", color="tab:blue")
    left.tick_params(axis="y", labelcolor="tab:blue")
    right = left.twinx()
    right.plot(current, voltage, color="tab:red", marker=".", linewidth=1)
    right.set_ylabel("bias voltage (mV)", color="tab:red")
    right.tick_params(axis="y", labelcolor="tab:red")
    left.set_title(args.title)
    left.grid(True, alpha=0.3)
    fig.tight_layout()
    fig.savefig(args.png)


if __name__ == "__main__":
    main()
