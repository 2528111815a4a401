# SPDX-License-Identifier: MIT
# float48 as NumPy data: files of records, structured dtypes, views, shapes,
# out= arguments, scalars and pickling.
import pickle

import numpy as np
import pytest

import numcon
from conftest import F48, bits, records


def test_dtype():
    d = np.dtype(F48)
    assert (d.itemsize, d.alignment, d.name) == (6, 1, "float48")
    assert np.dtype("float48") == d and F48.dtype == d
    assert np.zeros(3, dtype=F48).tobytes() == bytes(18)
    assert np.array([1], dtype=F48).tobytes() == bytes([0x81, 0, 0, 0, 0, 0])
    assert np.array([-0.5], dtype=F48).tobytes() == bytes([0x80, 0, 0, 0, 0, 0x80])


def test_files_of_records(rng, tmp_path):
    a = records(rng, 1000)
    path = tmp_path / "values.dat"
    a.tofile(path)
    np.testing.assert_array_equal(bits(np.fromfile(path, dtype=F48)), bits(a))
    np.testing.assert_array_equal(bits(np.frombuffer(path.read_bytes(), dtype=F48)), bits(a))
    m = np.memmap(path, dtype=F48, mode="r+")
    np.testing.assert_array_equal(bits(m), bits(a))
    m[:10] = np.arange(10)
    m.flush()
    del m
    back = np.fromfile(path, dtype=F48)
    np.testing.assert_array_equal(back[:10].astype(np.float64), np.arange(10.0))
    np.testing.assert_array_equal(bits(back[10:]), bits(a[10:]))


def test_records_inside_structures(rng, tmp_path):
    # A value every 32 bytes from offset 4: a structured dtype and a strided
    # view of the memory map read the same values without a copy.
    people = np.dtype({"names": ["id", "v"], "formats": ["<i4", F48], "offsets": [0, 4],
                       "itemsize": 32})
    n = 500
    rows = np.zeros(n, dtype=people)
    rows["id"] = np.arange(n)
    rows["v"] = records(rng, n, rng.integers(1, 250, size=n))
    path = tmp_path / "people.dat"
    rows.tofile(path)
    m = np.memmap(path, dtype=people, mode="r")
    assert np.shares_memory(m["v"], m)
    np.testing.assert_array_equal(bits(m["v"]), bits(rows["v"]))
    raw = np.memmap(path, dtype=np.uint8, mode="r")
    view = np.ndarray((n,), dtype=F48, buffer=raw, offset=4, strides=(32,))
    np.testing.assert_array_equal(view.astype(np.float64), rows["v"].astype(np.float64))
    np.testing.assert_array_equal(bits(view + view), bits(rows["v"] + rows["v"]))
    assert np.array_equal(m["id"], np.arange(n))


def test_views_and_shapes(rng):
    a = records(rng, 600, rng.integers(100, 160, size=600))
    x = a.astype(np.float64)
    # Misaligned (an odd offset into a byte buffer) and strided views.
    buffer = np.zeros(a.nbytes + 1, dtype=np.uint8)
    buffer[1:] = a.view(np.uint8)
    odd = buffer[1:].view(F48)
    np.testing.assert_array_equal(bits(odd * odd), bits(a * a))
    np.testing.assert_array_equal(odd[::3].astype(np.float64), x[::3])
    grid = a.reshape(20, 30)
    np.testing.assert_array_equal(bits(grid.T[::2, 1::4] + 1), bits((a.reshape(20, 30).T.copy() + 1)[::2, 1::4]))
    np.testing.assert_array_equal(grid[:, 5].astype(np.float64), x.reshape(20, 30)[:, 5])
    # Broadcasting: a row against a column, and against a scalar.
    row, column = a[:30], a[30:50].reshape(20, 1)
    np.testing.assert_array_equal(bits(row - column),
                                  bits(np.array([[r - c for r in row] for c in column[:, 0]], dtype=F48)))
    np.testing.assert_array_equal(bits(a * F48(2)), bits(a + a))
    # Zero-size arrays.
    empty = np.zeros((0, 3), dtype=F48)
    assert (empty + empty).shape == (0, 3) and empty.astype(np.float64).shape == (0, 3)
    assert np.add.reduce(np.zeros(0, dtype=F48)) == 0
    # out=, also a strided one and one that is an operand.
    out = np.empty(600, dtype=F48)
    assert np.multiply(a, a, out=out) is out
    np.testing.assert_array_equal(bits(out), bits(a * a))
    wide = np.zeros(1200, dtype=F48)
    np.add(a, a, out=wide[::2])
    np.testing.assert_array_equal(bits(wide[::2]), bits(a + a))
    assert not bits(wide[1::2]).any()
    b = a.copy()
    np.subtract(b, a, out=b)
    assert not (b.astype(np.float64)).any()
    # A float64 result into a float48 out=: narrowed by the library, as
    # NumPy casts float64 to float48 under its default "same_kind" rule.
    r = np.sqrt(abs(a), out=np.empty(600, dtype=F48))
    np.testing.assert_array_equal(bits(r), bits(np.sqrt(abs(x)).astype(F48)))


def test_a_fault_stops_a_strided_or_multidimensional_operation():
    a = np.ones((3, 4), dtype=F48)
    b = np.ones((3, 4), dtype=F48)
    b[1, 2] = 0
    with pytest.raises(ZeroDivisionError) as info:
        a / b
    # One block of 12 for a contiguous array: the flat index.
    assert (info.value.index, info.value.error) == (6, 200)
    # A view NumPy walks as one block, or copies into one buffer (up to 8192
    # elements), also gives the flat index: b[1, 2] is element 3 of
    # b[:, ::2] and element 5 of b[:, :3].
    with pytest.raises(ZeroDivisionError) as info:
        a[:, ::2] / b[:, ::2]
    assert info.value.index == 3
    with pytest.raises(ZeroDivisionError) as info:
        a[:, :3] / b[:, :3]
    assert info.value.index == 5


def test_reductions_and_sorting(rng):
    a = records(rng, 1000, rng.integers(120, 140, size=1000))
    x = a.astype(np.float64)
    total = F48(0)
    for v in a:
        total = total + v
    assert bits(np.add.reduce(a)).tobytes() == bits(np.array([total])).tobytes()
    assert a.max() == F48(x.max()) and a.argmin() == x.argmin() and a.argmax() == x.argmax()
    np.testing.assert_array_equal(np.sort(a).astype(np.float64), np.sort(x))
    assert np.count_nonzero(a) == np.count_nonzero(x)
    np.testing.assert_array_equal(np.arange(0, 2, 0.25, dtype=F48).astype(np.float64),
                                  np.arange(0, 2, 0.25))
    assert np.dot(a[:10], a[:10]) == np.add.reduce(a[:10] * a[:10])


def test_scalars():
    x = F48("0.1")
    assert str(x) == "0.1" and F48(repr(x)) == x and x == F48(0.1)
    assert float(x) == 0.1000000000000227373675443232059478759765625
    assert x == float(x) and hash(x) == hash(float(x)) and hash(F48(3)) == hash(3)
    assert {F48(2): "two"}[2.0] == "two"
    assert int(F48("-2.75")) == -2 and bool(F48(0)) is False
    assert type(x + 1) is F48 and type(2.5 * x) is F48 and type(x - x) is F48
    assert (x + 1) == F48("1.1") and -x < x and abs(-x) == x
    assert type(x + np.float64(1)) is np.float64
    assert F48(2) ** 2 == 4.0
    assert F48(1) < 1.5 and F48(2) >= 2 and F48(1) != 1.0000001
    with pytest.raises(ZeroDivisionError):
        F48(1) / 0
    with pytest.raises(OverflowError):
        F48("1e38") * 10
    with pytest.raises(OverflowError):
        F48(1e39)
    with pytest.raises(OverflowError):
        F48(2**200)
    with pytest.raises(ValueError):
        F48("one")
    assert F48(np.int64(2**62 + 1)) == 2.0**62 and F48(np.float32(0.5)) == 0.5
    assert F48(2**40 + 1) == 2.0**40 + 2  # halves away from zero


def test_pickling(rng):
    a = records(rng, 100).reshape(10, 10)
    back = pickle.loads(pickle.dumps(a))
    assert back.dtype == F48 and back.shape == (10, 10)
    np.testing.assert_array_equal(bits(back), bits(a))
    assert pickle.loads(pickle.dumps(np.dtype(F48))) == np.dtype(F48)
    for x in a.ravel()[:20]:
        assert pickle.loads(pickle.dumps(x)) == x


def test_finfo():
    f = numcon.finfo(F48)
    assert float(f.max) == (2 - 2.0**-39) * 2.0**126 and float(f.min) == -float(f.max)
    assert float(f.tiny) == 2.0**-128 and float(f.eps) == 2.0**-39
    assert f.bits == 48 and f.nmant == 39 and f.dtype == np.dtype(F48)
    assert F48(1) + f.eps != 1 and F48(1) - f.epsneg != 1 and float(f.epsneg) == 2.0**-40
