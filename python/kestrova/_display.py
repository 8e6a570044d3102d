"""One table, three faces: plain text, HTML and LaTeX for notebooks.

Every record and collection of records describes itself as a ``Table`` and
the functions here draw it. A ``Figure`` cell carries a value with its units,
so that each face can set them its own way and mark a figure that the model
computed from an expression.
"""

from __future__ import annotations

import html
import re
from collections.abc import Mapping, Sequence
from typing import Any, NamedTuple

__all__ = [
    "DIGITS",
    "MODEL_NOTE",
    "Figure",
    "MissingPandas",
    "Shown",
    "Table",
    "dataframe",
    "html_table",
    "latex",
    "rounded",
    "text",
]

#: The note under a table that marks a figure read from an expression.
MODEL_NOTE = "* the model's figure, computed from its expression"

#: The significant digits a display shows of a figure; repr() and JSON keep all.
DIGITS = 8


def rounded(value: float) -> str:
    """``value`` as every display writes it: ``DIGITS`` significant digits, as Python writes
    a float ("35923.014", "246220.0", "1.25e-05")."""
    return repr(float(f"{value:.{DIGITS}g}"))


class Figure(NamedTuple):
    """A value with its units; ``model`` marks a figure computed from an expression."""

    value: float
    units: str
    model: bool = False
    #: how the value is written in text; rounded() when empty
    shown: str = ""


Cell = str | Figure


class Table(NamedTuple):
    """What a record or collection shows: rows under an optional header, then notes."""

    caption: str
    header: Sequence[str] | None
    rows: Sequence[Sequence[Cell]]
    footer: Sequence[str] = ()

    def notes(self) -> list[str]:
        marked = any(isinstance(c, Figure) and c.model for row in self.rows for c in row)
        return [*self.footer, *([MODEL_NOTE] if marked else [])]


class Shown:
    """The three faces of anything that describes itself as a ``Table``."""

    __slots__ = ()

    def _table(self) -> Table:
        raise NotImplementedError

    def __str__(self) -> str:
        return text(self._table())

    def _repr_html_(self) -> str:
        return html_table(self._table())

    def _repr_latex_(self) -> str:
        return latex(self._table())


class MissingPandas(ImportError):
    """A DataFrame needs pandas, which is an optional extra of the package."""


def pandas() -> Any:
    # pandas is an optional extra: the package type-checks and imports without it.
    try:
        import pandas  # type: ignore[import-not-found,import-untyped,unused-ignore]
    except ImportError:
        raise MissingPandas("a DataFrame needs pandas: pip install 'kestrova[dataframe]'") from None
    return pandas


def dataframe(records: Sequence[Mapping[str, Any]]) -> Any:
    """A pandas DataFrame of ``records``, indexed by their "name"."""
    frame = pandas().DataFrame(list(records))
    return frame.set_index("name") if records else frame


def _number(cell: Figure) -> str:
    return cell.shown or rounded(cell.value)


def _plain(cell: Cell) -> str:
    if isinstance(cell, str):
        return cell
    mark = "*" if cell.model else ""
    return f"{_number(cell)} {cell.units}".rstrip() + mark


def text(table: Table) -> str:
    """The table as aligned plain text, its caption above and its notes below."""
    everything = [list(map(_plain, row)) for row in table.rows]
    if table.header is not None:
        everything.insert(0, list(table.header))
    widths = [max(len(row[i]) for row in everything) for i in range(len(everything[0]))]
    lines = [table.caption] if table.caption else []
    for row in everything:
        lines.append("  ".join(c.ljust(w) for c, w in zip(row, widths, strict=True)).rstrip())
    return "\n".join([*lines, *table.notes()])


def _html_cell(cell: Cell, tag: str, column: bool = True) -> str:
    if isinstance(cell, str):
        return f"<{tag}>{html.escape(cell)}</{tag}>"
    mark = "<sup>*</sup>" if cell.model else ""
    # Figures align right in a column of them; a record's figure stays beside its label.
    style = ' style="text-align: right"' if column else ""
    return f"<{tag}{style}>{html.escape(f'{_number(cell)} {cell.units}'.rstrip())}{mark}</{tag}>"


def html_table(table: Table) -> str:
    """The table as one HTML ``<table>`` element, the notes in its footer."""
    parts = ["<table>"]
    if table.caption:
        parts.append(f"<caption>{html.escape(table.caption)}</caption>")
    if table.header is not None:
        parts.append(
            "<thead><tr>" + "".join(_html_cell(h, "th") for h in table.header) + "</tr></thead>"
        )
    parts.append("<tbody>")
    columns = table.header is not None
    for row in table.rows:
        first, *rest = row
        cells = "".join(_html_cell(c, "td", columns) for c in rest)
        parts.append("<tr>" + _html_cell(first, "td" if columns else "th") + cells + "</tr>")
    parts.append("</tbody>")
    width = len(table.rows[0]) if table.rows else 1
    notes = "".join(f'<tr><td colspan="{width}">{html.escape(n)}</td></tr>' for n in table.notes())
    if notes:
        parts.append(f"<tfoot>{notes}</tfoot>")
    parts.append("</table>")
    return "".join(parts)


_TEX_SPECIAL = re.compile(r"([{}_#$%&])")
# What text mode cannot set is written as mathematics, between the \text{} runs.
_TEX_SYMBOLS = {
    "\\": r"\backslash",
    "^": r"\hat{}",
    "~": r"\sim",
    "φ": r"\varphi",
    "γ": r"\gamma",
    "×": r"\times",
    "−": "-",
    "…": r"\ldots",
}
_SUBSCRIPTS = str.maketrans("₀₁₂₃₄₅₆₇₈₉", "0123456789")
_SUPERSCRIPTS = str.maketrans("⁰¹²³⁴⁵⁶⁷⁸⁹", "0123456789")
_TEX_MATH = re.compile(
    r"√(?P<root>\w+)"
    r"|(?P<base>[A-Za-zφγ]?)(?:(?P<sub>[₀-₉]+)|(?P<sup>[⁰¹²³⁴⁵⁶⁷⁸⁹]+))"
    r"|(?P<symbol>[\\^~φγ×−…])"
)


def _tex_math(found: re.Match[str]) -> str:
    if found["root"]:
        return rf"\sqrt{{{found['root']}}}"
    if found["symbol"]:
        return _TEX_SYMBOLS[found["symbol"]]
    base = _TEX_SYMBOLS.get(found["base"], found["base"])
    if found["sub"]:
        return f"{base}_{{{found['sub'].translate(_SUBSCRIPTS)}}}"
    return f"{base}^{{{found['sup'].translate(_SUPERSCRIPTS)}}}"


def _tex_run(run: str) -> str:
    return r"\text{" + _TEX_SPECIAL.sub(r"\\\1", run) + "}"


def _tex_text(text: str) -> str:
    # Text runs in \text{}, mathematics between them ("H₀" as H_{0}, "√5" as
    # \sqrt{5}); math mode ignores the spaces that keep a macro off a letter.
    parts, at = [], 0
    for found in _TEX_MATH.finditer(text):
        parts += [_tex_run(text[at : found.start()])] if found.start() > at else []
        parts.append(_tex_math(found))
        at = found.end()
    if at < len(text) or not parts:
        parts.append(_tex_run(text[at:]))
    return " ".join(parts)


def _tex_number(shown: str) -> str:
    mantissa, e, exponent = shown.partition("e")
    return rf"{mantissa}\times 10^{{{int(exponent)}}}" if e else shown


def _tex_cell(cell: Cell) -> str:
    if isinstance(cell, str):
        return _tex_text(cell) if cell else ""
    mark = "^{*}" if cell.model else ""
    units = rf"\ {_tex_text(cell.units)}" if cell.units else ""
    return _tex_number(_number(cell)) + units + mark


def latex(table: Table) -> str:
    """The table as a LaTeX ``array`` in display math, for MathJax; caption and notes as text."""
    rows = [list(map(_tex_cell, row)) for row in table.rows]
    columns = len(rows[0]) if rows else 1
    body = []
    if table.header is not None:
        body.append(" & ".join(map(_tex_text, table.header)) + r" \\ \hline")
    body.extend(" & ".join(row) + r" \\" for row in rows)
    array = rf"\begin{{array}}{{{'l' * columns}}}" + "\n" + "\n".join(body) + "\n" + r"\end{array}"
    # The caption and notes stand outside the mathematics, where a
    # notebook's MathJax leaves text as it is.
    return "\n".join(filter(None, [table.caption, f"$${array}$$", *table.notes()]))
