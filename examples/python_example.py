#!/usr/bin/env python3
"""The Python package `ostrel` on the sample data, cell by cell as in a notebook: load a setup,
memory-map a capture, convert it, plot it (with matplotlib, where present), diagnose a foreign
word, run the verification points through the checks with pandas, and convert a capture through
Dask.

usage: python_example.py [FOLDER]   (the plot goes to FOLDER/values.png, default: here)
"""
import pathlib
import sys

import numpy as np

import ostrel

here = pathlib.Path(__file__).resolve().parent
output = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path.cwd()

# %% A setup file, the same that `ostrel convert` reads.
setup = ostrel.Setup.load(here / "main.json")
print(setup)

# %% The capture, memory-mapped: the library reads the file's pages in place.
words = np.memmap(here / "main.raw", dtype="<u4", mode="r")
values = setup.translate(words)  # frames x positions, float64 (dtype=np.float32 for f32)
print("interleaved as acquired:", values.shape)
print(values[:2])

# %% One array per channel.
per_channel = setup.transpose(words)
for channel, channel_values in per_channel.items():
    print("channel %2d: %s" % (channel, np.array2string(channel_values, precision=4)))

# %% A plot of every channel, where matplotlib is installed.
try:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
except ImportError:
    print("matplotlib is not installed: no plot")
else:
    figure, axes = plt.subplots(figsize=(8, 4))
    for channel, channel_values in per_channel.items():
        axes.plot(channel_values, marker="o", label="channel %d" % channel)
    axes.set_xlabel("frame")
    axes.set_ylabel("value")
    axes.legend(ncol=3, fontsize="small")
    figure.savefig(output / "values.png", dpi=80)
    print("plot:", output / "values.png")

# %% A word from the wrong channel stops the conversion, with where and what came before.
try:
    setup.translate(np.memmap(here / "main-mismatch.raw", dtype="<u4", mode="r"))
except ostrel.ChannelMismatch as mismatch:
    print(mismatch)  # the tool's message, the library's own text within it
    print("values up to the failing frame: %s, %d converted before the word"
          % (mismatch.values.shape, mismatch.word_index))

# %% The verification points through both checks, as a table.
import pandas as pd  # noqa: E402  (a notebook imports where it first needs a library)

points = pd.read_csv(here / "points.csv", comment="#")


# Each check runs over whole columns; each row then takes the verdict of its own check.
absolute = points.check == "abs"
abs_check = ostrel.check_abs(points.reference, points.measured, points.limit)
proc_check = ostrel.check_proc(points.normalising.fillna(0), points.reference, points.measured,
                               points.limit)
report = points.assign(
    error=np.where(absolute, abs_check.difference.astype(str),
                   np.char.add(np.char.strip(proc_check.reduced_error_text), " %")),
    passed=np.where(absolute, abs_check.passed, proc_check.passed))
print(report[["point", "check", "reference", "measured", "limit", "error", "passed"]]
      .to_string(index=False))
print("%d points: %d pass, %d fail" % (len(report), report.passed.sum(), (~report.passed).sum()))

# %% A capture larger than memory, or a folder of captures, through Dask: chunks of whole
# frames, converted in parallel by Dask's threads here, or by a dask.distributed cluster.
try:
    import ostrel.dask
except ImportError:
    print("dask is not installed: no chunked conversion")
else:
    lazy = ostrel.dask.from_capture(setup, here / "main.raw", chunk_frames=2)
    print(lazy)
    print("the same values:", bool((lazy.compute() == values).all()))
    # Written on with Dask's own writers, for instance lazy.to_zarr("values.zarr"),
    # lazy.to_hdf5("values.h5", "/values"), or through pandas to Parquet:
    # dask.dataframe.from_dask_array(lazy).to_parquet("values/") (needs pyarrow or fastparquet).
