"""What building and testing a wheel for another target needs, made on the host.

Used by tools/wheels.py: zig's compiler drivers and their C++ runtimes, a
Debian interpreter's headers and, for a cross-compile, the target's build-time
configuration, and the suite's requirements fetched for the target.
"""

from __future__ import annotations

import re
import shutil
import sys
import tempfile
import time
from pathlib import Path

from common import PIP, TOP, at, output, record, run


def zig_drivers() -> None:
    """The compiler wrappers; the zig binary is static, so they serve inside the roots too."""
    import ziglang  # type: ignore[import-not-found]

    zig = Path(ziglang.__file__).parent / "zig"
    (TOP / "build/zig").mkdir(parents=True, exist_ok=True)
    for arch in ("x86_64", "aarch64"):
        driver = TOP / f"build/zig/c++-{arch}"
        driver.write_text(
            f'#!/bin/sh\nZIG_GLOBAL_CACHE_DIR={TOP}/build/zig/cache exec "{zig}" '
            f'c++ -target {arch}-linux-gnu.2.17 "$@"\n'
        )
        driver.chmod(0o755)


def warm(arch: str) -> None:
    """zig builds its C++ runtime for a target on first use: once for CMake's probe of
    the compiler (an executable), once more for the module (a stripped shared object at
    -O3). Both are built here, from a stub, while the roots a cross-compile waits for
    are made."""
    t = time.monotonic()
    with tempfile.TemporaryDirectory() as stub:
        source = Path(stub) / "stub.cpp"
        source.write_text(
            "#include <string>\nint main(int n, char**) { return std::to_string(n).size(); }\n"
        )
        driver = TOP / f"build/zig/c++-{arch}"
        run(driver, source, "-o", Path(stub) / "probe", quiet=True)
        run(
            driver,
            "-O3",
            "-DNDEBUG",
            "-fPIC",
            "-shared",
            "-s",
            source,
            "-o",
            Path(stub) / "so",
            quiet=True,
        )
    record(f"wheels: zig runtimes {arch}", time.monotonic() - t, "built")


def prepare(version: str, arch: str, place: str) -> None:
    """What a build against a Debian interpreter needs: its headers, with the multiarch
    pyconfig.h they include reachable without the root's libc headers on the path (zig
    brings glibc 2.17's); for a cross-compile, also the target's build-time configuration,
    which names the extension suffix."""
    rootdir, cross = TOP / f"build/roots/{place}", TOP / f"build/cross/{version}-{arch}"
    shutil.rmtree(cross, ignore_errors=True)
    (cross / f"include/{arch}-linux-gnu").mkdir(parents=True)
    for header in (rootdir / f"usr/include/python{version}").iterdir():
        (cross / "include" / header.name).symlink_to(header)
    multiarch = f"{arch}-linux-gnu/python{version}"
    (cross / "include" / multiarch).symlink_to(rootdir / "usr/include" / multiarch)
    if arch == "x86_64":
        return
    # The target names its configuration module and suffix itself.
    code = (
        "import os, sysconfig; print(sysconfig._get_sysconfigdata_name(), "
        'sysconfig.get_config_var("EXT_SUFFIX"), os.confstr("CS_GNU_LIBC_VERSION").split()[1])'
    )
    data, suffix, glibc = output(*at(place, f"python{version}", "-c", code)).split()
    module = rootdir / f"usr/lib/python{version}/{data}.py"
    if not (module.exists() and re.fullmatch(r"\..*\.so", suffix) and glibc.startswith("2.")):
        sys.exit(f"wheels: {place}'s python{version}: no configuration module ({data}, {suffix})")
    (cross / "glibc").write_text(glibc)
    (cross / "sysconfig").mkdir()
    (cross / "sysconfig" / module.name).symlink_to(module)
    (cross / "sysconfig-name").write_text(data)
    (cross / "ext-suffix").write_text(suffix)


def fetch_requirements(version: str, arch: str) -> None:
    """An emulated pip spends minutes resolving and fetching (TLS included) what the host's
    fetches in seconds: the suite's requirements for a foreign target are fetched here, for
    its interpreter, architecture and glibc, and installed there from this folder alone."""
    glibc = int((TOP / f"build/cross/{version}-{arch}/glibc").read_text().split(".")[1])
    plats = [f"manylinux_2_{minor}_{arch}" for minor in range(17, glibc + 1)]
    plats += [f"manylinux2014_{arch}", f"linux_{arch}"]
    deps = TOP / f"build/wheel-deps/{version}-{arch}"
    shutil.rmtree(deps, ignore_errors=True)
    run(
        sys.executable,
        *PIP,
        "download",
        "--only-binary=:all:",
        *[arg for plat in plats for arg in ("--platform", plat)],
        "--python-version",
        version,
        "--implementation",
        "cp",
        "--abi",
        f"cp{version.replace('.', '')}",
        "--abi",
        "abi3",
        "--abi",
        "none",
        "-d",
        deps,
        "--group",
        "pyproject.toml:test",
        "pip",
    )
