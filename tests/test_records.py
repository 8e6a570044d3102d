"""The records of the model's figures: values, expressions, units and editions."""

import dataclasses
import math
import operator
import re
import shutil
import sys
import types

import pytest

import kestrova
import kestrova._norvel_core as core
from kestrova import _compare
from kestrova._evaluate import evaluate

# The figure each pending constant's expression comes to.
MODEL_FIGURES = {
    "v_higgs_mev": 246220.0,
    "sterile_check": 163.0,
    "n_gen_sq": 9.0,
    "h0_central": 70.0,
    "w0_central": -1.0,
    "m_tau_mev": 1776.86,
    "topo_gen_check": 3.0,
}


@pytest.mark.parametrize(
    "text, outcome",
    [
        ("1 + 2 * 3", 7.0),
        ("(1 + 2) * 3", 9.0),
        ("-(2 - 5) / .5", 6.0),
        ("--1.5e2", 150.0),
        ("chi_eff / b3", 3.0),
        ("", "it is empty"),
        ("2 ** 3", "unexpected '*'"),
        ("+1", "unexpected '+'"),
        ("2 3", "unexpected '3'"),
        ("1 +", "it ends too early"),
        ("(1", "a parenthesis is not closed"),
        ("1 / (b3 - 24)", "division by zero"),
        ("1e999", "it does not come to a finite number"),
        ("2 % 3", "'%' is not a number, a name, + - * / or a parenthesis"),
        ("__import__", "no constant is named '__import__'"),
        ("open('x')", '"\'" is not a number'),
        ("b3.real", "'.' is not a number"),
    ],
)
def test_evaluator_reads_arithmetic_and_refuses_the_rest(text, outcome):
    def lookup(name):
        return kestrova.constant(name).value

    if isinstance(outcome, float):
        assert evaluate(text, lookup) == outcome
    else:
        with pytest.raises(
            ValueError, match="^" + re.escape(f"cannot evaluate {text!r}: {outcome}")
        ):
            evaluate(text, lookup)


def test_records_hold_the_pure_data():
    records = kestrova.constants()
    assert [r.name for r in records] == kestrova.list_constants()
    for r in records:
        sheet = kestrova.Get(r.name)
        assert (r.units, r.uncertainty, r.status) == (sheet["units"], None, sheet["status"])
        assert r.expression == kestrova._pure.expression(r.name)
        assert r.description == kestrova.describe(r.name)
        assert r.from_expression is (r.name in MODEL_FIGURES)
        assert r.value == MODEL_FIGURES.get(r.name, sheet["value"])
        assert records[r.name] is r and kestrova.constant(r.name) == r
    with pytest.raises(dataclasses.FrozenInstanceError):
        records[0].value = 1.0
    quarks = kestrova.quarks()
    assert [(q.name, *kestrova._pure.QUARKS[q.name]) for q in quarks] == [
        (q.name, q.generation, q.phi_exponent, q.mass_mev, q.vev_fraction) for q in quarks
    ]
    assert quarks["top"].units == "MeV" and quarks["top"].description == kestrova.describe("top")
    ckm = kestrova.ckm()
    native = core.PyCKMMatrix.from_topology()
    assert ckm.jarlskog == native.jarlskog() and ckm.description == kestrova.describe("ckm")
    assert ckm.magnitudes == tuple(tuple(float(i == j) for j in range(3)) for i in range(3))
    assert (ckm.rows, ckm.columns, ckm.magnitude("t", "b")) == (("u", "c", "t"), ("d", "s", "b"), 1)
    assert native.is_unitary(0.0) and all(sum(x * x for x in row) == 1 for row in ckm.magnitudes)


QUARKS = "bottom, charm, down, strange, top, up"
NOT_FOUND = "constant `{}` not found in registry"
X40 = "x" * 40 + "…"
RECORDS, QUARK_RECORDS = kestrova.constants().__getitem__, kestrova.quarks().__getitem__
CKM = kestrova.ckm().__getitem__


# Each lookup by name: the error and its whole message, the user's text shortened.
@pytest.mark.parametrize(
    "lookup, key, error, message",
    [
        (kestrova.constant, "Phi", KeyError, NOT_FOUND.format("Phi") + "; did you mean phi?"),
        # A quark's name: no constant is near, and no record of another kind is offered.
        (kestrova.constant, "bottom", KeyError, NOT_FOUND.format("bottom")),
        (kestrova.constant, "x" * 100000, KeyError, NOT_FOUND.format(X40)),
        (kestrova.constant, None, TypeError, "constant: name must be a str, not NoneType"),
        (kestrova.constant, "", ValueError, "constant: name must be non-empty"),
        (kestrova.quark, "Top", KeyError, "quark `Top` not found; did you mean top?"),
        (kestrova.quark, "b3", KeyError, f"quark `b3` not found; the quarks are {QUARKS}"),
        (kestrova.quark, b"top", TypeError, "quark: name must be a str, not bytes"),
        (RECORDS, "hubble", KeyError, "record `hubble` not found; did you mean h0_central?"),
        (QUARK_RECORDS, "b3", KeyError, f"record `b3` not found; the records are {QUARKS}"),
        (CKM, ("up", "s"), KeyError, "row `up` not found; did you mean u?"),
        (CKM, ("u", "x" * 50), KeyError, f"column `{X40}` not found; the columns are d, s, b"),
        (CKM, (3, 0), IndexError, "tuple index out of range"),
        (CKM, (0, 0.5), TypeError, "'float' object cannot be interpreted as an integer"),
    ],
)
def test_lookups_name_the_closest(lookup, key, error, message):
    with pytest.raises(error) as raised:
        lookup(key)
    assert raised.value.args == (message,)


def test_a_constant_is_a_number():
    phi, v, w = (kestrova.constant(n) for n in ("phi", "v_higgs_mev", "w0_central"))
    x = phi.value
    assert float(phi) == x and float(v) == 246220.0  # a pending constant's: the model's figure
    for op in [getattr(operator, n) for n in ("add", "sub", "mul", "truediv", "pow", "mod")]:
        for a, b in [(phi, 2), (2, phi), (v, phi)]:
            result = op(a, b)  # a plain float, as the figures give it
            assert type(result) is float and result == op(float(a), float(b))
    assert (-w, abs(w), +w, math.sqrt(phi), f"{phi:.3f}") == (1.0, 1.0, -1.0, math.sqrt(x), "1.618")
    # Still a record: equal to an equal record, not to its figure; shown whole; no integer.
    assert phi == kestrova.constant("phi") != x and len({phi, kestrova.constant("phi")}) == 1
    assert f"{phi}" == str(phi) != repr(phi)
    for refused in [
        lambda: operator.index(phi),
        lambda: phi + "1",
        lambda: float(kestrova.quark("up")),
    ]:
        with pytest.raises(TypeError):
            refused()
    top = kestrova.quark("top")  # a particle, not a number, whose value is its mass
    assert (top.value, top.units) == (top.mass_mev, "MeV")


def test_records_are_a_mapping_too():
    records = kestrova.constants()
    assert "phi" in records and "top" not in records and records[0] in records
    assert records.get("phi") is records["phi"] and records.get("top", 0) == 0
    assert records.keys() == tuple(kestrova.list_constants()) == tuple(dict(records))
    assert records.values() == tuple(records) and dict(records.items()) == dict(records)
    part = records[1:3]
    assert type(part) is kestrova.Records and part == records.values()[1:3]
    assert str(part).splitlines()[0].split()[:2] == ["name", "value"]


@pytest.mark.numpy
def test_numpy_reads_constants_and_the_ckm_matrix():
    np = pytest.importorskip("numpy")
    phi, v = kestrova.constant("phi"), kestrova.constant("v_higgs_mev")
    assert np.asarray(phi).shape == () and np.asarray(phi).dtype == np.float64
    assert np.sqrt(phi) == math.sqrt(phi.value) and (np.ones(2) * phi).tolist() == [phi.value] * 2
    assert np.array([phi, v], dtype=float).tolist() == [phi.value, 246220.0]
    ckm = kestrova.ckm()
    matrix = np.asarray(ckm)
    assert matrix.shape == (3, 3) and matrix.dtype == np.float64
    assert (matrix == np.eye(3)).all() and matrix.tolist() == [list(r) for r in ckm.magnitudes]
    for i, row in enumerate(ckm.rows):
        for j, column in enumerate(ckm.columns):
            assert ckm[i, j] == ckm[row, column] == ckm.magnitude(row, column) == matrix[i, j]


def test_an_expression_that_comes_back_to_itself(monkeypatch):
    # An error, where following the names round the loop would never end.
    monkeypatch.setitem(kestrova._pure._CONSTANTS, "n_gen", (0.0, "count", "Pending", "n_gen_sq"))
    with pytest.raises(ValueError, match=r"^the expression of n_gen_sq comes back to n_gen_sq$"):
        kestrova.constant("n_gen_sq")


@pytest.mark.numpy
@pytest.mark.parametrize(
    "record, unit, figure",
    [
        (lambda: kestrova.constant("m_tau_mev"), "GeV", 1.77686),
        (lambda: kestrova.quark("top"), "GeV", 246.22),
        (lambda: kestrova.constant("h0_central"), "km / (s kpc)", 0.07),
        (lambda: kestrova.constant("n_gen"), "", 3.0),
        (lambda: kestrova.constant("phi"), "", 1.618033988749895),
    ],
)
def test_quantities_in_astropy_and_pint(monkeypatch, record, unit, figure):
    units = pytest.importorskip("astropy.units")
    ureg = pytest.importorskip("pint").UnitRegistry()
    astropy, pint = record().quantity(), record().quantity(ureg)
    assert isinstance(astropy, units.Quantity) and isinstance(pint, ureg.Quantity)
    assert astropy.to(unit).value == pytest.approx(figure)
    assert pint.to(unit).magnitude == pytest.approx(figure)
    assert pint.unitless == (unit == "")  # a count is a pure number, for pint too
    monkeypatch.setitem(sys.modules, "astropy", None)
    message = "a quantity needs astropy or pint: pip install 'kestrova[units]'"
    with pytest.raises(kestrova.MissingUnits, match=f"^{re.escape(message)}$"):
        record().quantity()
    assert isinstance(record().quantity(ureg), ureg.Quantity)


@pytest.fixture
def particle_table():
    """Loads the tables a test names into particle, and its default ones after."""
    particle = pytest.importorskip("particle")
    pytest.importorskip("scipy")
    yield particle
    particle.Particle.load_table()


@pytest.mark.numpy
def test_compare_names_the_data_it_reads(particle_table, monkeypatch, tmp_path):
    records = kestrova.compare()
    ckm = kestrova.ckm()
    for r, m in zip(records[-4:], _compare.CKM_MEASURED, strict=True):
        model = ckm.jarlskog if m.name == "J" else ckm.magnitude(m.name[3], m.name[4])
        assert (r["name"], r["model"], r["measured"], r["units"], r["edition"]) == (
            m.name,
            model,
            m.value,
            "dimensionless",
            m.edition,
        )
        assert (r["uncertainty_upper"], r["uncertainty_lower"]) == (m.upper, m.lower)
    # v's uncertainty follows from G_F's, 1.1663787(6)e-5 GeV^-2: dv/v = dG_F / (2 G_F).
    bottom, v, vcb = records[1], records[7], records[9]
    assert v["uncertainty_upper"] == v["uncertainty_lower"] == pytest.approx(0.0633, abs=5e-5)
    # The table's face: eight digits of the model, each figure with its units, the
    # uncertainty folded to ± only where it is symmetric.
    rows = {line.split()[0]: line.split()[1:] for line in str(records).splitlines()[2:]}
    assert rows["bottom"][:4] == ["35923.014", "MeV", f"{bottom['measured']:g}", "MeV"]
    assert rows["bottom"][4:6] == ["±", f"{bottom['uncertainty_upper']:g}"]
    assert rows["|V_cb|"][:2] == ["0", "dimensionless"]
    up, down = vcb["uncertainty_upper"], vcb["uncertainty_lower"]
    assert rows["|V_cb|"][4:6] == [f"+{up:g}", f"-{down:g}"]
    assert "<th>name</th>" in records._repr_html_()
    # A table the user loads names its own edition, or none: the oldest one
    # the installed particle ships, its year and top mass read from the file.
    tables = particle_table.data.basepath.iterdir()
    shipped = min((t for t in tables if re.fullmatch(r"particle\d{4}\.csv", t.name)), key=str)
    (row,) = [line for line in shipped.read_text().splitlines() if line.startswith("6,")]
    renamed = tmp_path / "masses.csv"
    shutil.copy(shipped, renamed)
    for table, edition in [(shipped, shipped.name[8:12]), (renamed, "unknown")]:
        particle_table.Particle.load_table(str(table))
        top = kestrova.compare()[0]
        assert (top["measured"], top["edition"]) == (float(row.split(",")[1]), edition)
    scipy = sys.modules["scipy.constants"]
    monkeypatch.setattr(scipy, "__doc__", "CODATA recommended values [CODATA2099]")
    assert kestrova.compare()[7]["edition"] == "2099"
    monkeypatch.setattr(scipy, "__doc__", None)  # as under python -OO
    assert kestrova.compare()[7]["edition"] == "2022"
    monkeypatch.delattr(scipy, "_codata")
    assert kestrova.compare()[7]["edition"] == "unknown"
    # An uncertainty of zero is a figure; particle writes a missing one as negative.
    exact = types.SimpleNamespace(mass=1.0, mass_upper=0.0, mass_lower=0)
    monkeypatch.setattr(particle_table.Particle, "from_pdgid", lambda pdgid: exact)
    assert kestrova.compare()[0]["uncertainty_lower"] == 0.0
    # A table without the figure: no ratio to give.
    blank = types.SimpleNamespace(mass=None, mass_upper=None, mass_lower=-1.0)
    monkeypatch.setattr(particle_table.Particle, "from_pdgid", lambda pdgid: blank)
    with pytest.raises(ValueError, match=r"^the data gives no measured figure for top$"):
        kestrova.compare()
