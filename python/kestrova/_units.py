"""A figure as a number: a float, a numpy array, or a quantity with units.

A record stands for its figure wherever a float does (``Number``). numpy,
and for a quantity astropy (or pint, given its registry), are optional
(``pip install 'kestrova[units]'``) and imported only here, only when asked for.
"""

from __future__ import annotations

import operator
from collections.abc import Callable
from typing import Any

__all__ = ["MissingUnits", "Number", "array", "quantity"]


def array(data: Any, dtype: Any = None) -> Any:
    """``data`` as a numpy array, of float64 unless ``dtype`` says otherwise."""
    import numpy  # type: ignore[import-not-found,unused-ignore]

    return numpy.array(data, dtype=dtype or numpy.float64)


_Binary = Callable[[Any, Any], float]


def _operators(op: Callable[[Any, Any], Any]) -> tuple[_Binary, _Binary]:
    # ``op`` on the figures, with the record on the left and on the right; Any
    # for NotImplemented, which hands the operation to the other operand.
    def left(self: Number, other: object) -> Any:
        other = other.value if isinstance(other, Number) else other
        return op(self.value, other) if isinstance(other, int | float) else NotImplemented

    def right(self: Number, other: object) -> Any:
        return op(other, self.value) if isinstance(other, int | float) else NotImplemented

    return left, right


class Number:
    """A record that stands for its ``value`` wherever a float does: ``float()``,
    ``math``, arithmetic (giving plain floats) and numpy (a 0-d float64 array).
    Equality and hashing stay the record's."""

    __slots__ = ()
    value: float

    def __float__(self) -> float:
        return self.value

    def __format__(self, spec: str) -> str:
        # f"{c:.3f}" formats the figure; f"{c}" shows the record.
        return format(self.value, spec) if spec else str(self)

    def __array__(self, dtype: Any = None, copy: bool | None = None) -> Any:
        return array(self.value, dtype)

    def __neg__(self) -> float:
        return -self.value

    def __pos__(self) -> float:
        return self.value

    def __abs__(self) -> float:
        return abs(self.value)

    __add__, __radd__ = _operators(operator.add)
    __sub__, __rsub__ = _operators(operator.sub)
    __mul__, __rmul__ = _operators(operator.mul)
    __truediv__, __rtruediv__ = _operators(operator.truediv)
    __floordiv__, __rfloordiv__ = _operators(operator.floordiv)
    __mod__, __rmod__ = _operators(operator.mod)
    __pow__, __rpow__ = _operators(operator.pow)


# Units the model names that no unit library parses as meant: a count of
# the model is a pure number, not astropy's photon-counting unit.
_DIMENSIONLESS = frozenset({"dimensionless", "count"})


class MissingUnits(ImportError):
    """A quantity needs astropy (or pint), the optional ``units`` extra."""


def quantity(value: float, units: str, ureg: Any = None) -> Any:
    """``value`` in ``units`` as an astropy ``Quantity``, or a pint one from ``ureg``."""
    dimensionless = units in _DIMENSIONLESS
    if ureg is not None:
        return ureg.Quantity(value, "" if dimensionless else units)
    try:
        from astropy import units as u  # type: ignore[import-not-found,import-untyped,unused-ignore]
    except ImportError:
        raise MissingUnits(
            "a quantity needs astropy or pint: pip install 'kestrova[units]'"
        ) from None
    return u.Quantity(value, u.dimensionless_unscaled if dimensionless else u.Unit(_astropy(units)))


def _astropy(units: str) -> str:
    # astropy reads "km/s/Mpc" as meant but warns of the second slash, which
    # a notebook shows as noise: every divisor goes under one slash.
    numerator, *divisors = units.split("/")
    return f"{numerator} / ({' '.join(divisors)})" if len(divisors) > 1 else units
