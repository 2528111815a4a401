# SPDX-License-Identifier: MIT
"""float48, the 6-byte real of numcon, as a NumPy dtype.

    import numpy as np, numcon
    a = np.fromfile("values.dat", dtype=numcon.float48)   # 6-byte records
    x = a.astype(np.float64)                               # exact
    s = np.add(a, a)                                       # the library's addition

Every float48 value is computed by the numcon library: the casts, the ufuncs
add, subtract, multiply, true_divide, negative, positive, absolute, sin, cos,
exp, the comparisons, maximum, minimum, sign and isfinite. A fault raises
ZeroDivisionError, OverflowError or FloatingPointError (a conversion's NaN or
infinity ValueError) with the attributes ``error`` (200, 205, 207) and
``index``. Other ufuncs compute in float64, and their result is float64.
"""

import numpy as _np

from ._float48 import _limits, _text, float48

__all__ = ["float48", "finfo", "to_fixed", "to_exponent"]
__version__ = "1.0.0"

# np.dtype("float48") once numcon is imported.
_np.sctypeDict.setdefault("float48", float48)


def _scalar(record):
    return _np.frombuffer(record, dtype=float48)[0]


class finfo:
    """Machine limits of float48, with the attributes of numpy.finfo."""

    def __init__(self, dtype=float48):
        if _np.dtype(dtype) != _np.dtype(float48):
            raise ValueError(f"numcon.finfo is for float48, not {dtype!r}")
        largest, lowest, smallest, eps = (_scalar(r) for r in _limits())
        self.dtype = _np.dtype(float48)
        self.bits = 48
        self.nmant = 39
        self.nexp = 8
        self.iexp = 8
        self.maxexp = 127
        self.minexp = -128
        self.machep = -39
        self.negep = -40
        self.precision = 11
        self.max = largest
        self.min = lowest
        self.smallest_normal = smallest
        self.tiny = smallest
        self.smallest_subnormal = smallest
        self.eps = eps
        self.epsneg = float48("0.5") * eps
        self.resolution = float48("1e-11")

    def __repr__(self):
        return (f"numcon.finfo(resolution={self.resolution}, min={self.min}, "
                f"max={self.max}, dtype=float48)")


def _texts(a, width, decimals):
    a = _np.asarray(a, dtype=float48)
    records, length = _text(_np.ascontiguousarray(a), width, decimals)
    return _np.frombuffer(records, dtype=f"S{length}").astype(f"U{length}").reshape(a.shape)


def to_fixed(a, width, decimals):
    """The console's fixed form of each element: `decimals` decimals (0 to
    11), right-aligned in `width` characters, as the programs write it."""
    if not 0 <= decimals <= 11:
        raise ValueError("decimals must be from 0 to 11")
    return _texts(a, width, decimals)


def to_exponent(a, width):
    """The console's exponent form of each element with as many digits as
    fill `width` characters (at least 2), as the programs write it."""
    return _texts(a, width, -1)
