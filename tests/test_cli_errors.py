"""The command line's errors, its search and its suggestions."""

import json
import os
import subprocess
import sys

import pytest
from cli_run import NAMES, run

import kestrova
from kestrova.cli import suggestions

# What the user typed, too long to echo: the messages show its first 40 characters.
LONG = "x" * 5000
SHORT = "x" * 40 + "…"


@pytest.mark.parametrize("mode", [[], ["--pure"]], ids=["native", "pure"])
@pytest.mark.parametrize(
    "argv, status, message",
    [
        (
            ["get", "B3"],
            1,
            "kestrova: constant `B3` not found in registry\nkestrova: did you mean b3?\n",
        ),
        (
            ["get", " phi"],
            1,
            "kestrova: constant ` phi` not found in registry\nkestrova: did you mean phi?\n",
        ),
        (
            ["get", "n_gen_s"],
            1,
            "kestrova: constant `n_gen_s` not found in registry\n"
            "kestrova: did you mean n_gen_sq or n_gen?\n",
        ),
        (["get", "xyzzy"], 1, "kestrova: constant `xyzzy` not found in registry\n"),
        # the name alone, though n_gen_sq is a close spelling too
        (
            ["get", "N_GEN"],
            1,
            "kestrova: constant `N_GEN` not found in registry\nkestrova: did you mean n_gen?\n",
        ),
        (["get", " "], 1, "kestrova: constant ` ` not found in registry\n"),  # nothing to search
        (["get", LONG], 1, f"kestrova: constant `{SHORT}` not found in registry\n"),
        (["search", LONG], 1, f"kestrova: no constant matches '{SHORT}'\n"),
        (
            ["get", "\udcff" * 50],
            2,
            "kestrova get: error: argument NAME: the name '" + "\\udcff" * 40 + "…' is not valid "
            "UTF-8\n",
        ),
        (["get", ""], 2, "kestrova get: error: argument NAME: the name must be non-empty\n"),
        (
            ["get", "\udcff"],
            2,
            "kestrova get: error: argument NAME: the name '\\udcff' is not valid UTF-8\n",
        ),
        (["get"], 2, "kestrova get: error: the following arguments are required: NAME\n"),
        (["plot"], 2, "kestrova plot: error: the following arguments are required: -o/--output\n"),
        (
            ["ckm", "--tol", "x"],
            2,
            "kestrova ckm: error: argument --tol: invalid float value: 'x'\n",
        ),
        *[
            (
                ["ckm", f"--tol={tol}"],
                2,
                f"kestrova ckm: error: argument --tol: must be a finite number >= 0, not '{tol}'\n",
            )
            for tol in ["-1e-12", "nan", "inf", "-0.5"]
        ],
        (
            ["ckm", "--tol", LONG],
            2,
            f"kestrova ckm: error: argument --tol: invalid float value: '{SHORT}'\n",
        ),
        (
            ["ckm", "--tol", "9" * 400],
            2,
            "kestrova ckm: error: argument --tol: must be a finite number >= 0, "
            f"not '{'9' * 40}…'\n",
        ),
        (
            ["plot", "-o", LONG],
            2,
            f"kestrova plot: error: argument -o/--output: '{SHORT}' must end in .svg, .png "
            "or .pdf\n",
        ),
        (["get", "phi", LONG], 2, f"kestrova: error: unrecognized arguments: {SHORT}\n"),
        (
            [f"--json={LONG}"],
            2,
            f"kestrova: error: argument --json: ignored explicit argument '{SHORT}'\n",
        ),
        (
            ["plot", "-o", "ladder.txt"],
            2,
            "kestrova plot: error: argument -o/--output: "
            "'ladder.txt' must end in .svg, .png or .pdf\n",
        ),
        *[
            (
                [command],
                2,
                (
                    f"kestrova: error: argument COMMAND: invalid choice: '{command[:40]}"
                    f"{'…' * (len(command) > 40)}'{hint} (choose from {', '.join(NAMES)})\n"
                ),
            )
            for command, hint in [
                ("nope", ""),
                ("cmp", ", maybe you meant 'ckm'?"),  # the nearest alone, compare is near too
                ("a (choose from b", ""),
                ("qaurks", ", maybe you meant 'quarks'?"),
                ("Get", ", maybe you meant 'get'?"),
                (LONG, ""),
            ]
        ],
        (["search", " "], 2, "kestrova search: error: argument TEXT: the text must not be empty\n"),
        (["--json"], 2, "kestrova: error: argument --json: the overview has no JSON form\n"),
        (
            ["--json", "plot", "-o", "l.v2.svg"],  # the suffix after the last dot
            2,
            "kestrova: error: argument --json: plot has no JSON form\n",
        ),
    ],
)
def test_errors(capsys, mode, argv, status, message):
    code, out, err = run(capsys, [*mode, *argv])
    assert (code, out) == (status, "")
    assert (err if status == 1 else err.splitlines(keepends=True)[-1]) == message
    assert status == 1 or err.startswith("usage: kestrova")


def close(*names):
    """What search --json prints for hits by close spelling alone."""
    return {"matches": [], "close": list(names)}


@pytest.mark.parametrize(
    "text, found, suggested",
    [
        ("tau", ["m_tau_mev"], "m_tau_mev"),
        ("TAU  Mass", ["m_tau_mev"], None),
        ("hubble", ["h0_central"], "h0_central"),
        ("H0", ["h0_central"], "h0_central"),
        ("golden", ["phi"], "phi"),
        ("euler", ["gamma_em"], "gamma_em"),
        ("higgs", ["v_higgs_mev"], "v_higgs_mev"),
        ("vev", ["v_higgs_mev"], "v_higgs_mev"),
        ("fermi constant", ["v_higgs_mev"], None),
        ("cosmological constant", ["w0_central"], None),
        # an exact name, then a prefix, then the rest
        ("n_gen", ["n_gen", "n_gen_sq", "topo_gen_check"], ""),
        ("top", ["top", "topo_gen_check", "v_higgs_mev"], ""),
        # an alias before a mere mention
        (
            "generations",
            ["n_gen", "topo_gen_check", "b3", "chi_eff", "n_gen_sq"],
            "n_gen, topo_gen_check, b3, chi_eff or n_gen_sq",
        ),
        # the search's hits, then the close spellings, at most five
        ("n_gen_s", ["n_gen_sq"], "n_gen_sq or n_gen"),
        (
            "sterile_sectr",
            close("sterile_sector"),
            "sterile_sector, sterile_check or visible_sector",
        ),
        (
            "count",
            [
                *("jc_constant", "logic_closure", "n_gen", "n_gen_sq", "roots_total"),
                *("sterile_check", "sterile_sector", "topo_gen_check", "visible_sector"),
            ],
            "jc_constant, logic_closure, n_gen, n_gen_sq or roots_total",
        ),
        ("xyzzy", [], None),
        ("xx", [], None),  # too short for a close spelling
        ("nothinghere", [], None),  # no close spelling drawn from the descriptions' prose
        # close to nothing but a few letters in order ("electroweak", "lepton", "equation")
        ("electron", [], None),
        ("neutrino", [], None),
        ("muon", [], None),
        # the quarks and the CKM matrix
        ("top quark", ["top", "v_higgs_mev"], None),
        ("bottom", ["bottom"], ""),
        ("quark mass", [*kestrova.list_quarks(), "phi", "v_higgs_mev"], None),
        (
            "quark",
            [*kestrova.list_quarks(), "ckm", "phi", "v_higgs_mev"],
            "bottom, charm, down, strange or top",
        ),
        ("CKM", ["ckm"], "ckm"),
        ("jarlskog", ["ckm"], None),
        ("mixing", ["ckm"], None),
        # close spellings, only where nothing matches as typed
        ("tua", close("m_tau_mev"), "m_tau_mev"),
        ("hubbel", close("h0_central"), "h0_central"),
        ("jarlskg", close("ckm"), None),
        ("tua mass", close("m_tau_mev"), None),
        # more words, fewer hits
        ("higgs vev", ["v_higgs_mev"], None),
        ("top quark mass", ["top", "v_higgs_mev"], None),
    ],
)
def test_search_and_suggestions(capsys, text, found, suggested):
    # found: what search --json prints, the matches or what close spellings find
    matches, near = (found, []) if isinstance(found, list) else (found["matches"], found["close"])
    assert kestrova.search(text) == (matches or near)
    assert kestrova.search(text, close=False) == matches
    code, out, err = run(capsys, ["search", text, "--json"])
    assert out == json.dumps(found, separators=(",", ":")) + "\n"
    if matches:
        assert (code, err) == (0, "")
        width = max(4, *map(len, matches))
        assert run(capsys, ["search", text])[1].splitlines() == [
            f"{'name':<{width}}  description",
            *(f"{n:<{width}}  {kestrova.describe(n)}" for n in matches),
        ]
    else:  # still JSON, and still a failure; the guesses named as such
        spelled = f"; close spellings: {', '.join(near)}" if near else ""
        assert (code, err) == (1, f"kestrova: no constant matches {text!r}{spelled}\n")
        assert run(capsys, ["search", text]) == (1, "", err)
    if suggested is not None:  # "" for a name that exists
        code, _, err = run(capsys, ["get", text])
        hint = f"kestrova: did you mean {suggested}?\n" if suggested else ""
        assert (code, err) == (
            (1, f"kestrova: constant `{text}` not found in registry\n{hint}")
            if suggested
            else (0, "")
        )


@pytest.mark.parametrize(
    "name, expected",
    [
        (" N_GEN", ["n_gen"]),  # differs only in case and spaces: the answer on its own
        ("abcd", ["xbcd", "axcd", "abxd"]),  # four as close: three at most
    ],
)
def test_suggestions(name, expected):
    assert suggestions(name, ["n_gen", "n_gen_sq", "abxd", "axcd", "xbcd", "Abcx"]) == expected


def test_search_rejects_what_is_no_text():
    with pytest.raises(ValueError, match=r"^search: text must not be empty$"):
        kestrova.search(" \t")
    with pytest.raises(TypeError, match=r"^search: text must be a str, not bytes$"):
        kestrova.search(b"tau")
    with pytest.raises(TypeError, match=r"^describe: name must be a str, not bytes$"):
        kestrova.describe(b"phi")


def closed():
    os.close(1)  # in the child, before the interpreter starts


def read_only():
    os.dup2(os.open(os.devnull, os.O_RDONLY), 1)


# The environment refuses the output: one line and status 1, never a traceback;
# an encoding without φ or √ shows them as escapes, with status 0.
@pytest.mark.parametrize(
    "argv, how, status, message",
    [
        (["get", "phi"], {"stdout": "/dev/full"}, 1, "write error: No space left on device"),
        (["--help"], {"stdout": "/dev/full"}, 1, "write error: No space left on device"),
        (["get", "phi"], {"preexec_fn": read_only}, 1, "write error: Bad file descriptor"),
        pytest.param(
            ["--version"],
            {"preexec_fn": closed},
            1,
            "write error: Bad file descriptor",
            marks=pytest.mark.stdout_closed,
        ),
        (["get", "phi"], {"env": {"PYTHONIOENCODING": "ascii"}}, 0, None),
        (["search", "golden"], {"env": {"PYTHONIOENCODING": "ascii"}}, 0, None),
    ],
    ids=lambda v: " ".join(v) if isinstance(v, list) else None,
)
def test_environment_failures(capsys, argv, how, status, message):
    stdout = how.get("stdout", os.devnull)
    if not os.path.exists(stdout):
        pytest.skip(f"no {stdout} here")
    with open(stdout, "w") as out:
        done = subprocess.run(
            [sys.executable, "-m", "kestrova", *argv],
            stdout=subprocess.PIPE if message is None else out,
            stderr=subprocess.PIPE,
            env={**os.environ, **how.get("env", {})},
            preexec_fn=how.get("preexec_fn"),
        )
    expected = run(capsys, argv)[1].encode("ascii", "backslashreplace") if message is None else b""
    err = b"" if message is None else f"kestrova: {message}\n".encode()
    assert (done.returncode, done.stdout or b"", done.stderr) == (status, expected, err)
