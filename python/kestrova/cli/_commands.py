"""What each command does, given only what it uses; each returns the lines to print."""

from __future__ import annotations

import math
from collections.abc import Callable, Sequence
from typing import NamedTuple

import kestrova
from kestrova import _about, _compare, _pure
from kestrova.cli import _format

DEFAULT_TOL = 1e-12


class Failure(Exception):
    """A request not met: ``output`` is printed, then the text to standard error; status 1."""

    def __init__(self, message: str, output: Sequence[str] = ()) -> None:
        super().__init__(message)
        self.output = output


class Twins(NamedTuple):
    list_constants: Callable[[], list[str]]
    list_quarks: Callable[[], list[str]]
    get: Callable[[str], _pure.Datasheet]
    is_unitary: Callable[[float], bool]
    jarlskog: Callable[[], float]


def twins(pure: bool) -> Twins:
    """The native operations, or their pure-Python twins when ``pure``."""
    if pure:
        jarlskog = _pure.CKM_JARLSKOG
        return Twins(
            _pure.list_constants, _pure.list_quarks, _pure.Get, _is_unitary, lambda: jarlskog
        )
    from kestrova import _norvel_core as core

    matrix = core.PyCKMMatrix.from_topology()
    return Twins(
        core.py_list_constants,
        core.py_list_quarks,
        core.py_get_constant,
        matrix.is_unitary,
        matrix.jarlskog,
    )


def _is_unitary(tol: float) -> bool:
    # The native test of the model's matrix: each row's sum of squares within
    # tol of 1, the worst row deciding, and a row that is not a number failing.
    worst = 0.0
    for a, b, c in _pure.CKM_MAGNITUDES:
        deviation = abs((a * a + b * b) + c * c - 1.0)
        if math.isnan(deviation):
            return False
        worst = max(worst, deviation)
    return tol >= worst


def overview(t: Twins) -> list[str]:
    return [
        f"kestrova {kestrova.__version__}: the figures of one physical model, not measured values",
        "",
        "Constants:",
        *constants(t, as_json=False),
        "",
        "Quarks: " + ", ".join(t.list_quarks()),
        "",
        "CKM matrix:",
        *ckm(t, DEFAULT_TOL, as_json=False),
        "",
        (
            "Commands: constants, get NAME, search TEXT, quarks, ckm [--tol TOL], compare,"
            " plot -o FILE; each takes --json (but plot); see kestrova --help."
        ),
    ]


def constants(t: Twins, as_json: bool) -> list[str]:
    sheets = [t.get(name) for name in t.list_constants()]
    if as_json:
        # The same compact text as `get --json`, one datasheet after another.
        return ["[" + ",".join(map(_format.sheet_json, sheets)) + "]"]
    return _format.constants_table(sheets)


def get(t: Twins, name: str, as_json: bool) -> list[str]:
    try:
        sheet = t.get(name)
    except KeyError as exc:
        # What the search finds beside the constants, shown rather than missed.
        if name in t.list_quarks():
            record = _quark(name)
            return _format.json_line(record) if as_json else _format.record_lines(record)
        if name == _about.CKM:
            return _ckm_record(as_json)
        hint = _about.did_you_mean(name, t.list_constants())
        # The registry's text, the name in it as short as any echo of what was typed.
        message = exc.args[0].replace(name, _about.shorten(name), 1)
        raise Failure(message + (f"\n{hint}" if hint else "")) from None
    return [_format.sheet_json(sheet)] if as_json else _format.sheet_lines(sheet)


def search(text: str, as_json: bool) -> list[str]:
    found = _about.find(text)
    if not found.matches:
        # Close spellings are guesses: named as such, and no success.
        message = f"no constant matches {_about.shorten(text)!r}"
        if found.close:
            message += f"; close spellings: {', '.join(found.close)}"
        output = found.close and {"matches": [], "close": found.close}
        raise Failure(message, _format.json_line(output) if as_json else ())
    if as_json:
        return _format.json_line(found.matches)
    rows = [(n, _about.describe(n)) for n in found.matches]
    return _format.table(("name", "description"), rows)


def _quark(name: str) -> dict[str, object]:
    return {"name": name, **_pure.QUARKS[name]._asdict()}


def _ckm_record(as_json: bool) -> list[str]:
    matrix = kestrova.ckm()
    if as_json:
        fields = ("rows", "columns", "magnitudes", "jarlskog")
        return _format.json_line({"name": _about.CKM, **{f: getattr(matrix, f) for f in fields}})
    return [*str(matrix).splitlines(), f"{'description':<12} {matrix.description}"]


def quarks(t: Twins, as_json: bool) -> list[str]:
    records = [_quark(name) for name in t.list_quarks()]
    return _format.json_line(records) if as_json else _format.quarks_table(records)


def ckm(t: Twins, tol: float, as_json: bool) -> list[str]:
    check = {"tol": tol, "unitary": t.is_unitary(tol), "jarlskog": t.jarlskog()}
    return _format.json_line(check) if as_json else _format.ckm_lines(check)


def compare(as_json: bool) -> list[str]:
    try:
        records = kestrova.compare()
    except _compare.MissingMeasurements as exc:
        raise Failure(str(exc)) from None
    return _format.json_line(records) if as_json else _format.compare_table(records)


def plot(t: Twins, output: str, measured: bool) -> list[str]:
    from kestrova import plot

    try:
        rungs = plot.save_ladder(output, t.list_quarks(), measured=measured)
    except (plot.MissingMatplotlib, _compare.MissingMeasurements) as exc:
        raise Failure(str(exc)) from None
    except OSError as exc:
        # The path in full, as "wrote" shows it: the directory may be the fault.
        raise Failure(f"cannot write {output!r}: {exc.strerror or exc}") from None
    return [f"wrote {output} ({len(rungs)} quarks)"]
