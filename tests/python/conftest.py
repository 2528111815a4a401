# SPDX-License-Identifier: MIT
# The Python tests' shared pieces: random records over every exponent byte and
# the C++ reference (f48_reference, tests/python/f48_reference.cpp), whose
# path the test command passes in NUMCON_F48_REFERENCE.
import os
import subprocess

import numpy as np
import pytest

import numcon

F48 = numcon.float48
RESULT = np.dtype([("v", F48), ("fault", "<u2")])


def records(rng, n, exponents=None):
    """n random float48 records; their exponent bytes `exponents`, else
    uniform over all 256 (0 is zero, whatever the other bytes)."""
    raw = rng.integers(0, 256, size=(n, 6), dtype=np.uint8)
    raw[:, 0] = rng.integers(0, 256, size=n) if exponents is None else exponents
    return raw.reshape(-1).view(F48)


def bits(a):
    """The bytes of each element, to compare bit for bit."""
    return np.ascontiguousarray(a).view(np.uint8).reshape(-1, np.dtype(a.dtype).itemsize)


class Reference:
    def __init__(self, path, folder):
        self.path = path
        self.folder = folder

    def _run(self, op, arrays):
        files = []
        for i, a in enumerate(arrays):
            name = os.path.join(self.folder, f"operand{i}.bin")
            np.ascontiguousarray(a).tofile(name)
            files.append(name)
        return subprocess.run([self.path, op, *files], check=True, stdout=subprocess.PIPE).stdout

    def results(self, op, *arrays):
        """The library's results and faults (0 for none) for each element."""
        out = np.frombuffer(self._run(op, arrays), dtype=RESULT)
        return out["v"], out["fault"]

    def doubles(self, a):
        return np.frombuffer(self._run("to_f64", [a]), dtype="<f8")

    def lines(self, op, a):
        return self._run(op, [a]).decode().splitlines()


@pytest.fixture(scope="session")
def reference(tmp_path_factory):
    path = os.environ.get("NUMCON_F48_REFERENCE")
    if not path:
        pytest.skip("NUMCON_F48_REFERENCE names no reference program "
                    "(bash scripts/test-all.sh --only python builds it)")
    return Reference(path, str(tmp_path_factory.mktemp("reference")))


@pytest.fixture
def rng():
    return np.random.default_rng(20240624)
