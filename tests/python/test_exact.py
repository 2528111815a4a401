# SPDX-License-Identifier: MIT
# Every float48 ufunc and cast bit for bit against the C++ library on random
# operands across every exponent byte, and the faults with their exceptions
# and the element's index.
import operator

import numpy as np
import pytest

from conftest import F48, bits, records

N = 20000
EXCEPTIONS = {200: ZeroDivisionError, 205: OverflowError, 207: FloatingPointError}


def close_exponents(rng, a):
    """Exponent bytes near those of `a`, so that sums and differences align
    and cancel, beside the uniform ones that mostly keep the larger."""
    near = np.clip(a.view(np.uint8)[::6].astype(int) + rng.integers(-45, 46, size=a.size), 0, 255)
    return np.where(rng.random(a.size) < 0.5, near, rng.integers(0, 256, size=a.size))


def check_fault_index(ufunc, operands, faults):
    """A slice whose first fault is some way in raises that fault there."""
    bad = np.flatnonzero(faults)
    if bad.size == 0:
        return False
    at = bad[min(3, bad.size - 1)]
    start = bad[bad < at].max() + 1 if (bad < at).any() else 0
    window = [x[start:at + 10] for x in operands]
    with pytest.raises(EXCEPTIONS[int(faults[at])]) as info:
        ufunc(*window)
    assert info.value.index == at - start
    assert info.value.error == faults[at]
    return True


@pytest.mark.parametrize("ufunc, op", [(np.add, "add"), (np.subtract, "sub"),
                                       (np.multiply, "mul"), (np.true_divide, "div")])
def test_binary_ufuncs(reference, rng, ufunc, op):
    a = records(rng, N)
    b = records(rng, N, close_exponents(rng, a))
    assert set(a.view(np.uint8)[::6]) == set(range(256))
    expected, faults = reference.results(op, a, b)
    ok = faults == 0
    assert ok.mean() > 0.5
    np.testing.assert_array_equal(bits(ufunc(a[ok], b[ok])), bits(expected[ok]))
    # The operator and the scalars' arithmetic give the same.
    python_op = {"add": operator.add, "sub": operator.sub, "mul": operator.mul,
                 "div": operator.truediv}[op]
    np.testing.assert_array_equal(bits(python_op(a[ok], b[ok])), bits(expected[ok]))
    i = np.flatnonzero(ok)[:50]
    scalars = np.array([python_op(x, y) for x, y in zip(a[i], b[i])], dtype=F48)
    np.testing.assert_array_equal(bits(scalars), bits(expected[i]))
    if op in ("mul", "div"):
        assert check_fault_index(ufunc, (a, b), faults)
    else:
        # Sums overflow only near the top of the range.
        top = records(rng, 2000, rng.integers(250, 256, size=2000))
        other = top if op == "add" else -top
        expected, faults = reference.results(op, top, other)
        assert check_fault_index(ufunc, (top, other), faults)


@pytest.mark.parametrize("ufunc, op", [(np.sin, "sin"), (np.cos, "cos"), (np.exp, "exp")])
def test_elementary_ufuncs(reference, rng, ufunc, op):
    a = records(rng, N)
    expected, faults = reference.results(op, a)
    ok = faults == 0
    np.testing.assert_array_equal(bits(ufunc(a[ok])), bits(expected[ok]))
    if op == "exp":
        assert check_fault_index(ufunc, (a,), faults)


def test_exact_ufuncs(reference, rng):
    a = records(rng, N)
    b = records(rng, N, close_exponents(rng, a))
    x, y = reference.doubles(a), reference.doubles(b)
    for ufunc in (np.equal, np.not_equal, np.less, np.less_equal, np.greater, np.greater_equal):
        np.testing.assert_array_equal(ufunc(a, b), ufunc(x, y), err_msg=ufunc.__name__)
        np.testing.assert_array_equal(ufunc(a, a), ufunc(x, x), err_msg=ufunc.__name__)
    np.testing.assert_array_equal(np.maximum(a, b).astype(np.float64), np.maximum(x, y))
    np.testing.assert_array_equal(np.minimum(a, b).astype(np.float64), np.minimum(x, y))
    for ufunc in (np.negative, np.positive, np.absolute, np.sign):
        np.testing.assert_array_equal(ufunc(a).astype(np.float64), ufunc(x) + 0.0,
                                      err_msg=ufunc.__name__)
    assert np.isfinite(a).all() and np.isfinite(a).dtype == np.bool_
    # Every zero is the canonical zero after negative and absolute.
    zeros = a[x == 0]
    assert zeros.size and not bits(np.negative(zeros)).any() and not bits(abs(zeros)).any()


def test_other_ufuncs_compute_in_float64(reference, rng):
    a = records(rng, 1000, rng.integers(100, 160, size=1000))
    x = reference.doubles(a)
    for ufunc in (np.sqrt, np.log, np.floor, np.tan, np.square):
        r = ufunc(abs(a))
        assert r.dtype == np.float64, ufunc.__name__
        np.testing.assert_array_equal(r, ufunc(abs(x)))
    assert (a + np.ones(a.size)).dtype == np.float64
    assert (a + 1).dtype == F48 and (a * 0.5).dtype == F48


def test_casts_from_float48(reference, rng):
    a = records(rng, N)
    x = reference.doubles(a)
    np.testing.assert_array_equal(a.astype(np.float64).view(np.uint64), x.view(np.uint64))
    np.testing.assert_array_equal(a.astype(np.float32), x.astype(np.float32))
    np.testing.assert_array_equal(a.astype(np.longdouble), x.astype(np.longdouble))
    with np.errstate(over="ignore"):
        np.testing.assert_array_equal(a.astype(np.float16).view(np.uint16),
                                      x.astype(np.float16).view(np.uint16))
    np.testing.assert_array_equal(a.astype(bool), x != 0)
    assert np.can_cast(F48, np.float64) and np.can_cast(F48, np.longdouble)
    assert not np.can_cast(F48, np.float32) and not np.can_cast(np.float64, F48)
    small = a[np.abs(x) < 2.0**62]
    for t in (np.int64, np.uint8, np.int32, np.uint64):
        inside = small[(np.trunc(reference.doubles(small)) >= np.iinfo(t).min) &
                       (np.trunc(reference.doubles(small)) <= np.iinfo(t).max)]
        np.testing.assert_array_equal(inside.astype(t), np.trunc(reference.doubles(inside)).astype(t))
    with pytest.raises(OverflowError) as info:
        np.array([1, -1, 300], dtype=F48).astype(np.uint8)
    assert info.value.index == 1


def test_casts_into_float48(reference, rng):
    # Doubles over the float48 range and beyond it, with every special.
    d = np.ldexp(rng.random(N) + 0.5, rng.integers(-140, 140, size=N)) * rng.choice([-1, 1], N)
    d[:8] = [0.0, -0.0, 5e-324, 2.0**-129, 1.7014118346046e38, 1.7014118346e38, 1e300, -2.0**127]
    specials = np.array([np.inf, -np.inf, np.nan])
    expected, faults = reference.results("from_f64", d)
    ok = faults == 0
    np.testing.assert_array_equal(bits(d[ok].astype(F48)), bits(expected[ok]))
    np.testing.assert_array_equal(bits(np.array(d[ok].tolist(), dtype=F48)), bits(expected[ok]))
    assert set(faults[~ok]) == {205}
    with pytest.raises(OverflowError) as info:
        d[:20].astype(F48)
    assert info.value.index == int(np.flatnonzero(faults[:20])[0]) and info.value.error == 205
    for s in specials:
        with pytest.raises(ValueError) as info:
            np.array([1.0, 2.0, s]).astype(F48)
        assert (info.value.index, info.value.error) == (2, 207)
        with pytest.raises(ValueError):
            F48(s)
    # NumPy casts float48 in blocks of 128: the index counts the whole cast,
    # also through a strided view and a ufunc's buffer.
    big = np.ones(100_000)
    big[70_002] = 1e300
    for view, at in ((big, 70_002), (big[::3], 23_334), (big.reshape(500, 200), 70_002)):
        with pytest.raises(OverflowError) as info:
            view.astype(F48)
        assert info.value.index == at
    assert big[1::2].astype(F48).size == 50_000
    with pytest.raises(OverflowError) as info:
        np.add(np.ones(100_000, dtype=F48), big, signature=(F48, F48, F48), casting="unsafe")
    assert info.value.index == 70_002
    # The narrowing happens whatever np.errstate says.
    with np.errstate(all="ignore"), pytest.raises(OverflowError):
        np.array([1e39]).astype(F48)

    with np.errstate(over="ignore"):
        f = d.astype(np.float32)
    f = f[np.isfinite(f)]
    expected, faults = reference.results("from_f64", f.astype(np.float64))
    ok = faults == 0
    np.testing.assert_array_equal(bits(f[ok].astype(F48)), bits(expected[ok]))
    h = rng.integers(0, 0x7C00, size=N, dtype=np.uint16).view(np.float16)
    expected, _ = reference.results("from_f64", h.astype(np.float64))
    np.testing.assert_array_equal(bits(h.astype(F48)), bits(expected))


def views(a):
    """`a` as NumPy hands views to a cast: at an odd address, every third,
    reversed, one element broadcast (stride 0), a column of a grid."""
    buffer = np.zeros(a.nbytes + 1, dtype=np.uint8)
    odd = buffer[1:].view(a.dtype)
    odd[...] = a
    return {"odd": (odd, a), "every third": (odd[::3], a[::3]), "reversed": (a[::-1], a[::-1]),
            "broadcast": (np.broadcast_to(a[7], (50,)), np.repeat(a[7:8], 50)),
            "column": (a[:a.size // 8 * 8].reshape(-1, 8)[:, 3], a[:a.size // 8 * 8][3::8])}


def test_casts_with_float64_and_float32_through_every_view(reference, rng):
    # On NumPy 2 these four casts take the records in place (the module's
    # ArrayMethods); on NumPy 1 through NumPy's buffers.
    from numcon import _float48
    assert _float48._unaligned_casts == (np.lib.NumpyVersion(np.__version__) >= "2.0.0")
    a = records(rng, 3001)
    for name, (view, same) in views(a).items():
        x = reference.doubles(same)
        np.testing.assert_array_equal(view.astype(np.float64).view(np.uint64), x.view(np.uint64), err_msg=name)
        np.testing.assert_array_equal(view.astype(np.float32), x.astype(np.float32), err_msg=name)
    d = np.ldexp(rng.random(3001) + 0.5, rng.integers(-125, 125, size=3001))
    # Float64 in the other byte order: NumPy swaps the bytes as a step of its own.
    np.testing.assert_array_equal(a.astype(">f8"), reference.doubles(a))
    np.testing.assert_array_equal(bits(d.astype(">f8").astype(F48)), bits(d.astype(F48)))
    for t in (np.float64, np.float32):
        for name, (view, same) in views(d.astype(t)).items():
            expected, faults = reference.results("from_f64", same.astype(np.float64))
            assert not faults.any()
            np.testing.assert_array_equal(bits(view.astype(F48)), bits(expected), err_msg=name)
            # Into a misaligned, strided float48 destination.
            target = np.ndarray((same.size,), dtype=F48, buffer=np.zeros(12 * same.size + 1, np.uint8),
                                offset=1, strides=(12,))
            np.copyto(target, view, casting="same_kind")
            np.testing.assert_array_equal(bits(target), bits(expected), err_msg=name)
    # A fault's index counts the whole cast, row after row of a grid.
    grid = np.ones((40, 30), dtype=np.float32)[:, ::2]
    grid[25, 7] = np.inf
    with pytest.raises(ValueError) as info:
        grid.astype(F48)
    assert info.value.index == 25 * 15 + 7


@pytest.mark.skipif(np.finfo(np.longdouble).nmant != 63, reason="no x87 long double")
def test_casts_into_float48_from_longdouble_and_integers(reference, rng):
    d = np.ldexp(rng.random(N).astype(np.longdouble) + rng.random(N).astype(np.longdouble) * 2.0**-40,
                 rng.integers(-130, 130, size=N))
    expected, faults = reference.results("from_f80", d)
    ok = faults == 0
    np.testing.assert_array_equal(bits(d[ok].astype(F48)), bits(expected[ok]))
    ints = {
        np.int64: rng.integers(-2**63, 2**63, size=N, dtype=np.int64) >> rng.integers(0, 63, N),
        np.uint64: rng.integers(0, 2**64, size=N, dtype=np.uint64) >> rng.integers(0, 63, N).astype(np.uint64),
        np.int32: rng.integers(-2**31, 2**31, size=N, dtype=np.int32),
        np.uint32: rng.integers(0, 2**32, size=N, dtype=np.uint32),
        np.int8: rng.integers(-128, 128, size=N, dtype=np.int8),
        np.uint16: rng.integers(0, 2**16, size=N, dtype=np.uint16),
    }
    for t, v in ints.items():
        expected, faults = reference.results("from_f80", v.astype(np.longdouble))
        assert not faults.any()
        np.testing.assert_array_equal(bits(v.astype(F48)), bits(expected), err_msg=t.__name__)
    np.testing.assert_array_equal(np.array([True, False]).astype(F48), np.array([1, 0], dtype=F48))
    for t in (np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.float16, np.bool_):
        assert np.can_cast(t, F48), t
    for t in (np.int64, np.uint64, np.float32, np.float64):
        assert not np.can_cast(t, F48), t


def test_text_forms(reference, rng):
    a = records(rng, 2000, rng.integers(1, 256, size=2000))
    a[:3] = np.array([0, -1.5, 1e-20]).astype(F48)
    assert [str(x) for x in a] == reference.lines("chars", a)
    assert [F48(repr(x)) for x in a[:200]] == list(a[:200])
    for decimals in (0, 3, 11):
        expected = reference.lines(f"text:{decimals}", a)
        assert numcon_texts(a, 0, decimals) == expected
        assert numcon_texts(a, 60, decimals) == [t.rjust(60) for t in expected]
    # The exponent form fills the width: sign, point and exponent are six
    # characters, the rest digits, at least two.
    for width, form in ((0, -2), (8, -2), (9, -3), (17, -11)):
        assert numcon_texts(a, width, None) == [t.rjust(width) for t in
                                                reference.lines(f"text:{form}", a)]


def numcon_texts(a, width, decimals):
    import numcon
    t = numcon.to_exponent(a, width) if decimals is None else numcon.to_fixed(a, width, decimals)
    assert t.shape == a.shape
    return t.tolist()
