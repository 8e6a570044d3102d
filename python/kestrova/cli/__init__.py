"""The ``kestrova`` command line (also ``python -m kestrova``).

Every command reads its data through one set of twins: the native functions
by default, the pure-Python ones with ``--pure``. Where no pure twin exists
(the CKM matrix, and the quark figures beyond the names), both modes use the
same source, so the two modes print the same text. The expressions of
pending constants, which the native datasheet leaves out, come from the
package's own table in both modes, and so do the descriptions and the
search. ``compare`` reads the measured figures from the optional packages of
``kestrova[compare]``.
"""

from __future__ import annotations

import errno
import io
import os
import sys
from collections.abc import Sequence

from kestrova._about import suggestions
from kestrova.cli._commands import Failure, twins
from kestrova.cli._parser import build_parser

__all__ = ["build_parser", "main", "suggestions", "twins"]


class _WriteError(OSError):
    """Standard output refused the text: the error's reason is the message."""


class _Closed(io.StringIO):
    # Standard output whose descriptor was closed at the start: what is
    # written fails at the flush, as it does on any bad descriptor, once.
    def flush(self) -> None:
        if self.tell():
            self.seek(0)
            self.truncate()
            raise OSError(errno.EBADF, os.strerror(errno.EBADF))


def _degrade() -> None:
    # A standard output closed at the start fails as a bad descriptor does; an
    # encoding that cannot show φ, √ or ₀ shows them as escapes instead.
    if sys.stdout is None:
        sys.stdout = _Closed()
    for stream in (sys.stdout, sys.stderr):
        reconfigure = getattr(stream, "reconfigure", None)
        if reconfigure is not None:
            reconfigure(errors="backslashreplace")


def _failed(exc: OSError) -> OSError:
    # A closed pipe is the reader's choice; any other refusal is a write error.
    return exc if isinstance(exc, BrokenPipeError) else _WriteError(exc.strerror or str(exc))


def _write(lines: Sequence[str]) -> None:
    try:
        if lines:
            print("\n".join(lines))
        sys.stdout.flush()
    except OSError as exc:
        raise _failed(exc) from None


def _discard() -> None:
    # The unwritten rest goes nowhere, so that the flush at exit cannot fail again.
    try:
        fd = sys.stdout.fileno()
    except (OSError, ValueError):  # no descriptor of its own: nothing is kept
        return
    os.dup2(os.open(os.devnull, os.O_WRONLY), fd)


def _complain(line: str) -> None:
    if sys.stderr is None:  # closed at the start: print would fall back on standard output
        return
    try:
        print(f"kestrova: {line}", file=sys.stderr)
    except OSError:  # standard error refuses it too: the status says it
        pass


def main(argv: Sequence[str] | None = None) -> int:
    """Run the command line with ``argv`` (default ``sys.argv[1:]``); return the exit status."""
    _degrade()
    try:
        parser = build_parser()
        try:
            args = parser.parse_args(argv)
        except SystemExit:
            # --help and --version exit from inside argparse, their text
            # perhaps still in the buffer.
            _write(())
            raise
        except OSError as exc:  # the text of --help or --version refused
            raise _failed(exc) from None
        if args.json and args.no_json:
            parser.error(f"argument --json: {args.no_json} has no JSON form")
        try:
            lines, failure = args.run(args), None
        except Failure as exc:
            lines, failure = exc.output, exc
        _write(lines)
        if failure is not None:
            for line in str(failure).splitlines():
                _complain(line)
            return 1
    except BrokenPipeError:
        # The reader has all it wanted (`kestrova | head`): not a failure.
        _discard()
        return 0
    except _WriteError as exc:
        # A full disk or a bad descriptor: one line, as any command-line tool says it.
        _discard()
        _complain(f"write error: {exc}")
        return 1
    except KeyboardInterrupt:
        return 130
    return 0
