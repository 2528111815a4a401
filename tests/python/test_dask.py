# SPDX-License-Identifier: MIT
# float48 arrays between processes: a LocalCluster of two worker processes
# converts a memory-mapped file of records to float64 and sums it, as NumPy
# does in one process, and returns float48 results computed in the workers.
import numpy as np
import pytest

from conftest import F48, bits

distributed = pytest.importorskip("distributed")
da = pytest.importorskip("dask.array")


def test_local_cluster_sums_a_memory_mapped_file(tmp_path):
    rng = np.random.default_rng(7)
    n = 200_000
    # Values in [1, 2) with 30 random fraction bits: every partial sum is a
    # double exactly, so the order of the workers' sums does not matter.
    raw = np.zeros((n, 6), dtype=np.uint8)
    raw[:, 0] = 0x81
    raw[:, 2:5] = rng.integers(0, 256, size=(n, 3))
    raw[:, 5] = rng.integers(0, 64, size=n)
    path = tmp_path / "records.dat"
    raw.tofile(path)
    local = np.memmap(path, dtype=F48, mode="r")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        a = da.from_array(np.memmap(path, dtype=F48, mode="r"), chunks=n // 8)
        assert a.dtype == F48
        total = a.astype(np.float64).sum().compute()
        assert total == local.astype(np.float64).sum()
        squares = (a * a).compute()
        np.testing.assert_array_equal(bits(squares), bits(local * local))
        assert len(client.scheduler_info()["workers"]) == 2
