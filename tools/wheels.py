"""The portable wheels, each tested on the interpreters it claims.

Usage: python tools/wheels.py   (`nox -s wheels` runs it, in an environment with the `wheels` group)

Writes to wheelhouse/ for each of x86_64 and aarch64 (WHEELS) a wheel for
each CPython from 3.11 to 3.15 (but for a 3.12 on aarch64, which no Debian
suite carries to test it on); cp312-abi3, on the stable ABI of 3.12, for every
later CPython; and cp315-abi3.abi3t, on the stable ABI that 3.15 shares with
its free-threaded build, for 3.15 and later with or without the GIL. The
per-version wheels stay because the stable-ABI builds are slower on the
cheapest calls (benchmarks/bench_calls.py --names). Succeeds only if each one
is manylinux_2_17 for its architecture, exports its entry point alone, ships
the LICENSE, passes abi3audit if it is a stable-ABI wheel, and passes the
Python suite in a fresh virtual environment of each interpreter of
INTERPRETERS on its own architecture, run from outside the source tree: each
on the wheel pip picks, and each stable-ABI wheel also forced (FORCED). No
free-threaded interpreter can be had here: the abi3t wheel is built for one,
and runs on 3.15.

The compiler is zig's C++ driver aimed at glibc 2.17: it links its own C++
runtime statically and uses no libc symbol newer than the target's, with no
old distribution needed. The build backend runs on an x86_64 interpreter of
the build's version (the host's, or the sid-amd64 root's for those the host
lacks); aarch64 is a cross-compile against the arm64 root's Python headers and
build-time configuration, and its suites run in that root under emulation,
with the stress loops at a tenth of their counts and without the static type
check, which the x86_64 suites run. The roots are made while the
host builds and tests the x86_64 wheels, and the suites run two at a time, each
as soon as the wheels it needs are built. The ordinary g++ build stays for development.

The halves of one wheel's life that run where its interpreter is (on the
host or inside a root) are `build` and `test` in tools/wheel_step.py.
"""

from __future__ import annotations

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile
from concurrent.futures import Future, ThreadPoolExecutor
from pathlib import Path

from common import TOP, at, interpreter, output, record, run, say
from wheel_cross import fetch_requirements, prepare, warm, zig_drivers
from wheel_step import PY_API

# The wheels: the build (KESTROVA_ABI), the interpreter that builds it, the architecture,
# where the build runs and, for aarch64, the root whose headers it is built against.
WHEELS = [
    ("version", "3.11", "x86_64", "host", "host"),
    ("version", "3.12", "x86_64", "host", "host"),
    ("version", "3.13", "x86_64", "host", "host"),
    ("version", "3.14", "x86_64", "sid-amd64", "sid-amd64"),
    ("version", "3.15", "x86_64", "sid-amd64", "sid-amd64"),
    ("abi3", "3.12", "x86_64", "host", "host"),
    ("abi3t", "3.15", "x86_64", "sid-amd64", "sid-amd64"),
    ("version", "3.11", "aarch64", "host", "bookworm-arm64"),
    ("version", "3.13", "aarch64", "host", "sid-arm64"),
    ("version", "3.14", "aarch64", "sid-amd64", "sid-arm64"),
    ("version", "3.15", "aarch64", "sid-amd64", "sid-arm64"),
    ("abi3", "3.14", "aarch64", "sid-amd64", "sid-arm64"),
    ("abi3t", "3.15", "aarch64", "sid-amd64", "sid-arm64"),
]
# The interpreters the suite runs on, each on the wheel pip picks for it, and where. No
# Debian suite carries an arm64 3.12.
INTERPRETERS = [
    ("3.11", "x86_64", "host"),
    ("3.12", "x86_64", "host"),
    ("3.13", "x86_64", "host"),
    ("3.14", "x86_64", "sid-amd64"),
    ("3.15", "x86_64", "sid-amd64"),
    ("3.11", "aarch64", "bookworm-arm64"),
    ("3.13", "aarch64", "sid-arm64"),
    ("3.14", "aarch64", "sid-arm64"),
    ("3.15", "aarch64", "sid-arm64"),
]
# Each stable-ABI wheel also forced on these interpreters where pip picks another: on
# x86_64 what a CPython newer than the wheels gets; under emulation once each.
FORCED = [
    ("abi3", "x86_64", ("3.12", "3.13", "3.14", "3.15")),
    ("abi3t", "x86_64", ("3.15",)),
    ("abi3", "aarch64", ("3.14",)),
    ("abi3t", "aarch64", ("3.15",)),
]
# What each build's module exports: the abi3t build is entered through PEP 793's export hook.
ENTRY = {
    "version": "PyInit__norvel_core",
    "abi3": "PyInit__norvel_core",
    "abi3t": "PyModExport__norvel_core",
}
# abi3audit takes that hook for an interpreter symbol: the one report it may make.
MISTAKEN = {"abi3t": {"PyModExport__norvel_core"}}
LOGS = TOP / "build/wheel-logs"
EMULATED_SCALE = "0.1"


def python_at(place: str, version: str) -> str:
    found = interpreter(version) if place == "host" else f"python{version}"
    if not found:
        sys.exit(f"wheels: no CPython {version} on the host")
    return found


def tag(abi: str, version: str) -> str:
    if abi == "version":
        return "cp{0}-cp{0}".format(version.replace(".", ""))
    return f"{PY_API[abi]}-" + ("abi3.abi3t" if abi == "abi3t" else "abi3")


def key_of(abi: str, version: str, arch: str) -> str:
    return f"{tag(abi, version)}-{arch}"


def oldest(abi: str, version: str) -> int:
    """The minor version of the oldest 3.x a build loads into: its own, per-version."""
    return int(PY_API[abi][3:]) if PY_API[abi] else int(version.split(".")[1])


def claims(wheel: tuple[str, ...], version: str) -> bool:
    minor, low = int(version.split(".")[1]), oldest(*wheel[:2])
    return minor == low or (wheel[0] != "version" and minor > low)


def plan() -> list[tuple[str, str, str, str]]:
    """Each suite: the interpreter's version, the wheel, where it runs, `pick` or `force`.

    pip ranks a wheel of the interpreter's own version first, then the stable-ABI ones,
    the newest oldest-version first; the suite fails if pip picks another than this."""
    chosen = []
    for version, arch, place in INTERPRETERS:
        mine = [w for w in WHEELS if w[2] == arch and claims(w, version)]
        best = max(mine, key=lambda w: (w[0] == "version", oldest(*w[:2])))
        chosen.append((version, key_of(*best[:3]), place, "pick"))
        for abi in (abi for abi, where, on in FORCED if where == arch and version in on):
            forced = [key_of(*w[:3]) for w in mine if w[0] == abi and w != best]
            chosen += [(version, key, place, "force") for key in forced]
    return chosen


def build(abi: str, version: str, arch: str, builder: str, headers: str) -> Path:
    name = key_of(abi, version, arch)
    if arch != "x86_64":
        prepare(version, arch, headers)
    elif builder != "host":
        prepare(version, arch, builder)
    else:
        shutil.rmtree(TOP / f"build/cross/{version}-{arch}", ignore_errors=True)
    raw = TOP / f"build/wheels-raw/{name}"
    step = [python_at(builder, version), "tools/wheel_step.py", "build", arch, abi, raw]
    run(*at(builder, *step))
    if abi == "abi3t":
        # The backend knows abi3t only on a free-threaded interpreter.
        retag = ["-m", "wheel", "tags", "--remove", "--abi-tag", "abi3.abi3t"]
        run(sys.executable, *retag, *raw.glob("*.whl"))
    # The platform is left to auditwheel, which only offers the host's by name;
    # check() holds it to manylinux_2_17.
    run("auditwheel", "repair", "-w", "wheelhouse", *raw.glob("*.whl"))
    return next((TOP / "wheelhouse").glob(f"kestrova-*-{tag(abi, version)}-*{arch}.whl"))


def check(wheel: Path, abi: str, arch: str) -> str:
    """The checks that need no interpreter of the wheel's own."""
    plat = f"manylinux_2_17_{arch}"
    shown = " ".join(output("auditwheel", "show", wheel).split())
    if f'consistent with the following platform tag: "{plat}"' not in shown:
        sys.exit(f"{shown}\nwheels: {wheel} is not {plat}")
    with tempfile.TemporaryDirectory() as unpacked:
        zipfile.ZipFile(wheel).extractall(unpacked)
        so = next(Path(unpacked).glob("kestrova/_norvel_core.*.so"))
        exported = output("nm", "-D", "--defined-only", so).split("\n")
        names = [line.split()[-1] for line in exported if line]
        if names != [ENTRY[abi]]:
            sys.exit(f"wheels: {wheel} exports: {names}")
        licence = next(Path(unpacked).glob("kestrova-*.dist-info/licenses/LICENSE"), None)
        if not licence or licence.read_bytes() != (TOP / "LICENSE").read_bytes():
            sys.exit(f"wheels: {wheel} lacks the LICENSE")
    return f"{plat}, exports {ENTRY[abi]} alone, LICENSE" + audit(wheel, abi)


def audit(wheel: Path, abi: str) -> str:
    """abi3audit's verdict on a stable-ABI wheel: no symbol outside the stable ABI of its
    tag's version, but for MISTAKEN."""
    if abi == "version":
        return ""
    report = LOGS / f"{wheel.name}.abi3audit.json"
    # It exits 1 on any report, the one allowed among them: the report decides.
    run(sys.executable, "-m", "abi3audit", "--strict", "-v", "-R", "-o", report, wheel, check=False)
    found = [
        so for spec in json.loads(report.read_text())["specs"].values() for so in spec["wheel"]
    ]
    allowed = MISTAKEN.get(abi, set())
    for so in found:
        outside = set(so["result"]["non_abi3_symbols"])
        if outside - allowed or so["result"]["future_abi3_objects"]:
            sys.exit(f"wheels: abi3audit finds {wheel.name} outside its stable ABI: {so}")
    if len(found) != 1:
        sys.exit(f"wheels: abi3audit audited {len(found)} modules in {wheel.name}, not 1")
    mistaken = sorted(set(found[0]["result"]["non_abi3_symbols"]))
    return f"; abi3audit: {found[0]['result']['computed']} stable ABI" + (
        f", {' '.join(mistaken)} taken for the interpreter's" if mistaken else ""
    )


def test(name: str, arch: str, tester: str, how: str, wheel: Path) -> tuple[int, float]:
    """One suite, to its own log, whose last line is the suite's totals."""
    start = time.monotonic()
    version = name.split("-")[0]
    env = dict(os.environ)
    deps = []
    if arch != "x86_64":
        deps = [str(TOP / f"build/wheel-deps/{version}-{arch}")]
        # Under emulation the stress loops run at a tenth: what they prove on a
        # platform shows at any count, and the full counts run on the x86_64 wheels.
        # The type check, a minute there, reads the same text on every architecture.
        env["KESTROVA_STRESS_SCALE"] = EMULATED_SCALE
        env["PYTEST_ADDOPTS"] = "-m 'not static'"
    python = python_at(tester, version)
    cmd = at(tester, python, "tools/wheel_step.py", "test", wheel, name, how, *deps)
    with (LOGS / f"{name}.log").open("w") as log:
        status = subprocess.run(cmd, cwd=TOP, env=env, stdout=log, stderr=subprocess.STDOUT)
    return status.returncode, time.monotonic() - start


def make_root(place: str) -> None:
    t = time.monotonic()
    # nm: the suite checks what the module exports.
    extra = f"binutils {os.environ.get('DEBIAN_ROOT_PACKAGES', '')}".strip()
    run(*at(place), env={"DEBIAN_ROOT_PACKAGES": extra})
    record(f"wheels: root {place}", time.monotonic() - t, "made")


def main() -> int:
    start = time.monotonic()
    zig_drivers()
    for path in ("wheelhouse", "build/wheels-raw", "build/wheel-logs"):
        shutil.rmtree(TOP / path, ignore_errors=True)
    (TOP / "wheelhouse").mkdir()
    LOGS.mkdir(parents=True)
    places = sorted(({p for w in WHEELS for p in w[3:]} | {i[2] for i in INTERPRETERS}) - {"host"})
    wheels: dict[str, Path] = {}
    checks: dict[str, str] = {}
    suites: dict[str, Future[tuple[int, float]]] = {}
    # The roots are made side by side while the host builds and tests what needs no
    # root yet; each suite starts, two at a time, as soon as the wheels it may be given
    # are built: its own, or for pip to pick from, every wheel of its architecture.
    with ThreadPoolExecutor(len(places) + 1) as makers, ThreadPoolExecutor(2) as testers:
        made = {place: makers.submit(make_root, place) for place in places}
        warmed = makers.submit(warm, "aarch64")
        for abi, version, arch, builder, headers in WHEELS:
            for place in {builder, headers} - {"host"}:
                made[place].result()
            if arch != "x86_64":
                warmed.result()
            key, t = key_of(abi, version, arch), time.monotonic()
            say(f"== {key}: build")
            wheels[key] = build(abi, version, arch, builder, headers)
            checks[key] = check(wheels[key], abi, arch)
            record(f"wheels: build {key}", time.monotonic() - t, "built")
            for version, wheel, tester, how in plan():
                name, arch = f"{version}-{wheel}", wheel.rsplit("-", 1)[1]
                mine = {key_of(*w[:3]) for w in WHEELS if w[2] == arch}
                if name in suites or not ({wheel} if how == "force" else mine) <= wheels.keys():
                    continue
                if tester != "host":
                    made[tester].result()
                if arch != "x86_64":
                    fetch_requirements(version, arch)
                suites[name] = testers.submit(test, name, arch, tester, how, wheels[wheel])
                say(f"== {name}: suite started (log in {LOGS.relative_to(TOP)}/{name}.log)")
    failed = 0
    say("== wheels: summary")
    for key, wheel in wheels.items():
        say(f"{wheel.name}: {checks[key]}")
    for version, wheel, _, _ in plan():
        name = f"{version}-{wheel}"
        status, took = suites[name].result()
        lines = (LOGS / f"{name}.log").read_text(errors="replace").splitlines()
        totals = lines[-1] if lines else "no output"
        if status:
            failed = 1
            totals = f"FAILED ({totals}), see {LOGS.relative_to(TOP)}/{name}.log"
        say(f"{name}: {totals} in {took:.0f}s")
        record(f"wheels: suite {name}", took, "FAILED" if status else "passed")
    say(f"wheels: {len(wheels)} wheels, {len(suites)} suites in {time.monotonic() - start:.0f}s")
    return failed


if __name__ == "__main__":
    sys.exit(main())
