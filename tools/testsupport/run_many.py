"""Runs a Python tool's main(argv) once per line of a listing, in one
interpreter: oracle tests run such tools over many cases, and starting Python
and importing the tool costs as much as a small case does.

usage: run_many.py TOOLS_DIR MODULE LISTING OUTDIR

Each line of LISTING holds the tool's arguments as a shell would split them,
after any NAME=VALUE words that set the environment for that line alone (a
TZ takes effect at once). Line N's exit status goes to OUTDIR/N.rc, what it
wrote to stdout to OUTDIR/N.out and to stderr to OUTDIR/N.err, as a run of its
own would give them; a line the tool fails on does not stop the lines after
it."""
import contextlib
import importlib
import io
import os
import re
import shlex
import sys
import time
import traceback


def run_line(tool, words):
    env = {}
    while words and re.match(r"[A-Za-z_][A-Za-z0-9_]*=", words[0]):
        name, _, value = words.pop(0).partition("=")
        env[name] = value
    saved = {name: os.environ.get(name) for name in env}
    os.environ.update(env)
    if "TZ" in env:
        time.tzset()
    out, err = io.StringIO(), io.StringIO()
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            try:
                rc = tool.main(words)
            except SystemExit as e:
                rc = e.code
            except Exception:
                traceback.print_exc()
                rc = 1
            if rc is not None and not isinstance(rc, int):
                # sys.exit("message") prints the message and exits with 1.
                print(rc, file=sys.stderr)
                rc = 1
    finally:
        for name, value in saved.items():
            if value is None:
                os.environ.pop(name, None)
            else:
                os.environ[name] = value
        if "TZ" in env:
            time.tzset()
    return rc or 0, out.getvalue(), err.getvalue()


def main():
    tools, module, listing, outdir = sys.argv[1:5]
    sys.path.insert(0, tools)
    # The tool's messages name it as a run of its own would.
    sys.argv[0] = os.path.join(tools, module + ".py")
    tool = importlib.import_module(module)
    with open(listing) as f:
        lines = f.read().splitlines()
    for i, line in enumerate(lines):
        rc, out, err = run_line(tool, shlex.split(line))
        for ext, text in (("out", out), ("err", err)):
            with open(os.path.join(outdir, "%d.%s" % (i, ext)), "w") as f:
                f.write(text)
        with open(os.path.join(outdir, "%d.rc" % i), "w") as f:
            f.write("%d\n" % rc)
    return 0


if __name__ == "__main__":
    sys.exit(main())
