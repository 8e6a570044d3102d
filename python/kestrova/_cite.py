"""What to cite for the measured figures ``compare()`` sets beside the model's.

Each journal reference is typed once below, with its DOI. An edition with no
reference here gets an entry with only what is certain: its source, its year
and the address its data package gives.
"""

from __future__ import annotations

from typing import NamedTuple

from kestrova import _compare

__all__ = ["cite"]


class _Article(NamedTuple):
    author: str
    title: str
    journal: str
    volume: str
    pages: str
    year: str
    doi: str


_RPP = "Review of Particle Physics"
_CODATA_TITLE = "{{CODATA}} recommended values of the fundamental physical constants: {}"
# (source, edition) -> the article that edition is published as.
_ARTICLES = {
    ("PDG", "2022"): _Article(
        "Workman, R. L. and others", _RPP, "Prog. Theor. Exp. Phys.", "2022", "083C01", "2022",
        "10.1093/ptep/ptac097",
    ),
    ("PDG", "2024"): _Article(
        "Navas, S. and others", _RPP, "Phys. Rev. D", "110", "030001", "2024",
        "10.1103/PhysRevD.110.030001",
    ),
    ("CODATA", "2018"): _Article(
        "Tiesinga, E. and Mohr, P. J. and Newell, D. B. and Taylor, B. N.",
        _CODATA_TITLE.format(2018), "Rev. Mod. Phys.", "93", "025010", "2021",
        "10.1103/RevModPhys.93.025010",
    ),
    ("CODATA", "2022"): _Article(
        "Mohr, P. J. and Newell, D. B. and Taylor, B. N. and Tiesinga, E.",
        _CODATA_TITLE.format(2022), "Rev. Mod. Phys.", "97", "025002", "2025",
        "10.1103/RevModPhys.97.025002",
    ),
}  # fmt: skip
# Where each source publishes its figures, as the packages that carry them state it.
_ADDRESSES = {"PDG": "http://pdg.lbl.gov/", "CODATA": "https://physics.nist.gov/cuu/Constants/"}


def _article(source: str, edition: str) -> tuple[str, str] | None:
    """The edition whose article cites ``edition``, and the note it needs, if any."""
    if (source, edition) in _ARTICLES:
        return edition, ""
    previous = str(int(edition) - 1) if edition.isdigit() else ""
    if source == "PDG" and (source, previous) in _ARTICLES:
        # An odd year's Review is the web update of the previous year's
        # edition: the PDG cites that edition's article "and <year> update".
        return previous, f"and {edition} update"
    return None


def _misc(source: str, edition: str) -> str:
    author = "{Particle Data Group}" if source == "PDG" else "{CODATA}"
    title = _RPP if source == "PDG" else _CODATA_TITLE.format(edition)
    fields = [("author", author), ("title", title), ("note", f"{edition} edition")]
    return _bibtex("misc", f"{source}{edition}", [*fields, ("url", _ADDRESSES[source])])


def _entry(source: str, edition: str, note: str) -> str:
    fields = list(_ARTICLES[source, edition]._asdict().items())
    if source == "PDG":
        fields.insert(1, ("collaboration", "Particle Data Group"))
    return _bibtex("article", f"{source}{edition}", fields + ([("note", note)] if note else []))


def _bibtex(kind: str, key: str, fields: list[tuple[str, str]]) -> str:
    body = ",\n".join(f"  {name} = {{{value}}}" for name, value in fields)
    return f"@{kind}{{{key},\n{body}\n}}"


def cite() -> str:
    """Return BibTeX entries for the measured figures ``compare()`` uses.

    One entry for each edition its records name: the Review of Particle
    Physics of the table ``particle`` has loaded and of the CKM figures, and
    the CODATA adjustment ``scipy.constants`` carries. An edition the data
    does not name ("unknown") is left out. An edition whose journal
    reference the package does not carry gets a ``@misc`` entry with only
    its source, year and address. The package itself is cited by
    ``CITATION.cff`` in its repository.

    Raises ``MissingMeasurements`` (an ``ImportError``) when ``particle`` or
    ``scipy`` is missing.
    """
    particle, scipy = _compare._packages()
    used = [
        ("PDG", _compare._pdg_edition(particle)),
        *((m.source, m.edition) for m in _compare.CKM_MEASURED),
        ("CODATA", _compare._codata_edition(scipy)),
    ]
    # One entry an article, in the order of use; an update's note covers its
    # edition's own use. None marks an edition with no article.
    notes: dict[tuple[str, str], str | None] = {}
    for source, edition in used:
        if edition == "unknown":  # nothing certain to cite
            continue
        found = _article(source, edition)
        if found is None:
            notes[source, edition] = None
        else:
            notes[source, found[0]] = notes.get((source, found[0])) or found[1]
    entries = [_misc(*e) if note is None else _entry(*e, note) for e, note in notes.items()]
    return "\n\n".join(entries) + "\n"
