"""One immutable record per figure of the model, for notebooks and scripts.

A record gathers what the datasheet, the expressions, the quark table and the
descriptions hold about one name, and shows itself as text, HTML and LaTeX.
Its only source is the package's own data (``kestrova._pure``): building
one loads nothing native.
"""

from __future__ import annotations

import dataclasses
import operator
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any, ClassVar, SupportsIndex, TypeVar, overload

from kestrova import _about, _display, _pure, _units
from kestrova._display import Figure, Table
from kestrova._evaluate import figure
from kestrova._pure import Status

__all__ = [
    "CKM",
    "Constant",
    "QuarkRecord",
    "Records",
    "ckm",
    "constant",
    "constants",
    "quark",
    "quarks",
]


def _known(name: object, known: Sequence[str], kind: str, where: str = "") -> str:
    # ``name`` as a plain str, found in ``known``; else the package's own
    # TypeError, or a KeyError with the closest names of the same kind, or
    # failing those all of them, unless the message goes on ``where``.
    if not isinstance(name, str):
        raise TypeError(f"{kind}: name must be a str, not {type(name).__qualname__}")
    key = str.__str__(name)  # the characters alone, as Get reads them
    if key in known:
        return key
    first = f"{kind} `{_about.shorten(key)}` not found{where}"
    hint = _about.did_you_mean(key, known, only_known=True)
    listed = "" if where else f"the {kind}s are {', '.join(known)}"
    raise KeyError(f"{first}; {hint or listed}" if hint or listed else first)


class _Record(_display.Shown):
    """What a collection needs of its records: a name and a row under a header."""

    __slots__ = ()
    _HEADER: ClassVar[tuple[str, ...]]
    name: str

    def _row(self) -> tuple[_display.Cell, ...]:
        raise NotImplementedError

    def _table(self) -> Table:
        # One record on its own: a row per field, the description last.
        rows = list(zip(self._HEADER, self._row(), strict=True))
        return Table("", None, [*rows, ("description", getattr(self, "description", ""))])


@dataclass(frozen=True, slots=True)
class Constant(_units.Number, _Record):
    """One constant of the model: its datasheet, expression and description.

    For a pending constant ``value`` is the model's figure, computed from its
    ``expression`` (``from_expression`` is then True), where the datasheet
    holds 0.0. The record is usable wherever a float is, as its ``value``.
    """

    name: str
    value: float
    units: str
    #: None where the model gives none
    uncertainty: float | None
    status: Status
    #: what the model holds for a pending constant instead of its value, else None
    expression: str | None
    description: str
    #: True when ``value`` was computed from ``expression``
    from_expression: bool

    _HEADER: ClassVar = ("name", "value", "uncertainty", "status", "expression")

    def quantity(self, ureg: Any = None) -> Any:
        """The value in its units: an astropy ``Quantity``, or a pint one with ``ureg``.

        ``ureg`` is a ``pint.UnitRegistry``. "dimensionless" and "count" become
        dimensionless. Raises ``kestrova.MissingUnits`` (an ``ImportError``)
        without astropy or a registry: ``pip install 'kestrova[units]'``.
        """
        return _units.quantity(self.value, self.units, ureg)

    def _row(self) -> tuple[_display.Cell, ...]:
        return (
            self.name,
            Figure(self.value, self.units, self.from_expression),
            "-" if self.uncertainty is None else Figure(self.uncertainty, self.units),
            self.status,
            self.expression or "-",
        )


@dataclass(frozen=True, slots=True)
class QuarkRecord(_Record):
    """One quark on the model's mass ladder: ``mass_mev`` is 246220 MeV / φ**phi_exponent."""

    name: str
    #: 1, 2 or 3
    generation: int
    #: n, the golden-ratio steps below the top of the ladder
    phi_exponent: int
    mass_mev: float
    #: mass_mev / 246220.0, that is φ**-n
    vev_fraction: float
    #: of ``mass_mev``: "MeV"
    units: str
    description: str

    _HEADER: ClassVar = ("name", "generation", "phi_exponent", "mass", "vev_fraction")

    @property
    def value(self) -> float:
        """``mass_mev``, under the name a constant's figure has."""
        return self.mass_mev

    def quantity(self, ureg: Any = None) -> Any:
        """The mass as an astropy ``Quantity``, or a pint one with ``ureg``; as for ``Constant``."""
        return _units.quantity(self.mass_mev, self.units, ureg)

    def _row(self) -> tuple[_display.Cell, ...]:
        return (
            self.name,
            str(self.generation),
            str(self.phi_exponent),
            Figure(self.mass_mev, self.units),
            Figure(self.vev_fraction, ""),
        )


@dataclass(frozen=True, slots=True)
class CKM(_display.Shown):
    """The model's quark-mixing matrix: ``|V_ij|`` for ``rows`` against ``columns``, and J.

    ``ckm[i, j]`` and ``ckm["u", "s"]`` give one magnitude, and numpy reads the
    matrix as a 3 × 3 float64 array (``np.asarray(ckm)``).
    """

    #: 3 × 3, row by row: ``|V_ud| |V_us| |V_ub|``, then the c and t rows
    magnitudes: tuple[tuple[float, ...], ...]
    #: the up-type quarks, "u", "c", "t"
    rows: tuple[str, ...]
    #: the down-type quarks, "d", "s", "b"
    columns: tuple[str, ...]
    #: the Jarlskog invariant, dimensionless
    jarlskog: float
    description: str

    def magnitude(self, row: str, column: str) -> float:
        """``|V_ij|`` for the quarks ``row`` ("u", "c", "t") and ``column`` ("d", "s", "b")."""
        return self[row, column]

    def __getitem__(self, key: tuple[str | SupportsIndex, str | SupportsIndex]) -> float:
        row, column = key
        i, j = _place(row, self.rows, "row"), _place(column, self.columns, "column")
        return self.magnitudes[i][j]

    def __array__(self, dtype: Any = None, copy: bool | None = None) -> Any:
        return _units.array(self.magnitudes, dtype)

    def to_dataframe(self) -> Any:
        """The magnitudes as a pandas DataFrame indexed by ``rows``; ``kestrova[dataframe]``."""
        pandas = _display.pandas()
        return pandas.DataFrame(list(self.magnitudes), index=self.rows, columns=self.columns)

    def _table(self) -> Table:
        rows: list[tuple[_display.Cell, ...]] = [
            (row, *(Figure(m, "") for m in line))
            for row, line in zip(self.rows, self.magnitudes, strict=True)
        ]
        footer = [f"Jarlskog invariant J = {_display.rounded(self.jarlskog)} (dimensionless)"]
        return Table("The model's CKM matrix, |V_ij|", ("", *self.columns), rows, footer)


def _place(key: str | SupportsIndex, names: tuple[str, ...], kind: str) -> int:
    # A quark's name, or a position as a tuple takes it.
    return names.index(_known(key, names, kind)) if isinstance(key, str) else operator.index(key)


R = TypeVar("R", bound=_Record)


class Records(_display.Shown, tuple[R, ...]):
    """An immutable sequence of records, indexed by position or by name.

    A tuple in order, and a mapping from each record's name: ``name in
    records``, ``get``, ``keys``, ``values`` and ``items``. A slice is
    ``Records`` too.
    """

    __slots__ = ()

    @overload
    def __getitem__(self, key: SupportsIndex) -> R: ...
    @overload
    def __getitem__(self, key: slice) -> Records[R]: ...
    @overload
    def __getitem__(self, key: str) -> R: ...
    def __getitem__(self, key: SupportsIndex | slice | str) -> R | Records[R]:
        if isinstance(key, str):
            names = self.keys()
            return super().__getitem__(names.index(_known(key, names, "record")))
        if isinstance(key, slice):
            return Records(super().__getitem__(key))
        return super().__getitem__(key)

    def __contains__(self, item: object) -> bool:
        return item in self.keys() if isinstance(item, str) else super().__contains__(item)

    def get(self, name: str, default: Any = None) -> Any:
        """The record named ``name``, or ``default`` when none is."""
        return next((r for r in self if r.name == name), default)

    def keys(self) -> tuple[str, ...]:
        """The records' names, in order."""
        return tuple(r.name for r in self)

    def values(self) -> tuple[R, ...]:
        """The records, in order."""
        return tuple(self)

    def items(self) -> tuple[tuple[str, R], ...]:
        """(name, record) for each record, in order."""
        return tuple((r.name, r) for r in self)

    def to_dataframe(self) -> Any:
        """The records as a pandas DataFrame indexed by name; needs ``kestrova[dataframe]``."""
        return _display.dataframe([dataclasses.asdict(r) for r in self])  # type: ignore[call-overload]

    def _table(self) -> Table:
        header = type(self[0])._HEADER if self else ("name",)
        return Table("", header, [r._row() for r in self])


def constant(name: str) -> Constant:
    """Return the record of the constant ``name``.

    Raises ``KeyError`` for an unknown name, with the closest names,
    ``TypeError`` for a name that is not a ``str`` and ``ValueError`` for
    the empty name.
    """
    if name == "":
        raise ValueError("constant: name must be non-empty")
    key = _known(name, _pure.list_constants(), "constant", " in registry")
    _, units, status, expression = row = _pure.row(key)
    value = figure(key, row)
    description = _about.describe(key)
    # The table holds no uncertainties, as no datasheet gives one yet.
    return Constant(key, value, units, None, status, expression, description, bool(expression))


def constants() -> Records[Constant]:
    """Return the record of every constant, in the order of ``list_constants()``."""
    return Records(constant(name) for name in _pure.list_constants())


def quark(name: str) -> QuarkRecord:
    """Return the record of the quark ``name``.

    Raises ``KeyError`` for a name that is no quark, with the closest names,
    and ``TypeError`` for a name that is not a ``str``.
    """
    key = _known(name, _pure.list_quarks(), "quark")
    return QuarkRecord(key, *_pure.QUARKS[key], units="MeV", description=_about.describe(key))


def quarks() -> Records[QuarkRecord]:
    """Return the record of each of the six quarks, in the order of ``list_quarks()``."""
    return Records(quark(name) for name in _pure.list_quarks())


def ckm() -> CKM:
    """Return the model's CKM matrix: the identity, with Jarlskog invariant 0."""
    return CKM(
        magnitudes=_pure.CKM_MAGNITUDES,
        rows=("u", "c", "t"),
        columns=("d", "s", "b"),
        jarlskog=_pure.CKM_JARLSKOG,
        description=_about.describe(_about.CKM),
    )
