#!/usr/bin/env python3
"""Runs clang-tidy with the repository's .clang-tidy over every C++ source
file of a build (its compile_commands.json), several files at a time.

A file that passed is remembered in a cache (by default ~/.cache/lumitag-tidy,
shared by every clone on the machine, as ccache is for the build), keyed by a
hash of everything its result depends on: the clang-tidy version, .clang-tidy,
the compile command, and the contents of the file and of every header it
includes (the dependency list ninja recorded when it compiled the file, so
nothing is preprocessed again). Paths inside the clone are hashed relative to
it, so another clone of the same commit reuses the passes. Files with
findings are never cached: they run again, with fresh line numbers.

Findings in the files listed in scripts/tidy-report-only.txt are printed but
do not fail the run.

Usage: scripts/tidy.py [--build DIR] [--jobs N] [--no-cache] [FILE...]
Exit code: 0 clean, 1 findings, 2 the build or clang-tidy is missing.
"""

import argparse
import concurrent.futures
import fnmatch
import hashlib
import json
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Only the program's own sources; generated files (moc, uic, rcc) live in the build.
SOURCE_FOLDERS = ("annotation/", "inference/", "batch/", "editor/", "app/", "view/", "tools/", "tests/", "bench/")


def normalised(text):
    """The text with the clone's path replaced, so that clones share keys."""
    return text.replace(HERE, "@SOURCE@")


def ninja_dependencies(build):
    """{object file: [dependency paths]} from ninja's record of the last build."""
    try:
        out = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return {}
    deps, current = {}, None
    for line in out.splitlines():
        if not line.strip():
            current = None
        elif not line.startswith(" "):
            current = line.split(":", 1)[0]
            deps[current] = [] if "(VALID)" in line else None
        elif current is not None and deps.get(current) is not None:
            deps[current].append(line.strip())
    return {obj: files for obj, files in deps.items() if files is not None}


class FileHashes:
    """The SHA-256 of a file's bytes, each file read once."""

    def __init__(self):
        self.known = {}

    def __call__(self, path):
        if path not in self.known:
            try:
                with open(path, "rb") as f:
                    self.known[path] = hashlib.sha256(f.read()).hexdigest()
            except OSError:
                self.known[path] = "missing"
        return self.known[path]


def output_of(entry):
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    for i, argument in enumerate(arguments):
        if argument == "-o" and i + 1 < len(arguments):
            return arguments[i + 1]
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.environ.get("LUMITAG_BUILD_DIR", os.path.join(HERE, "build")))
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--no-cache", action="store_true")
    parser.add_argument("files", nargs="*", help="only these sources (paths relative to the repository)")
    options = parser.parse_args()

    database = os.path.join(options.build, "compile_commands.json")
    if not os.path.exists(database):
        print(f"tidy: {database} is missing; build first (scripts/build.sh)", file=sys.stderr)
        return 2
    try:
        version = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        print("tidy: clang-tidy is not installed (scripts/setup.sh installs it)", file=sys.stderr)
        return 2

    with open(database) as f:
        entries = json.load(f)
    wanted = set(options.files)
    sources = {}
    for entry in entries:
        path = os.path.realpath(os.path.join(entry["directory"], entry["file"]))
        relative = os.path.relpath(path, HERE)
        if relative.startswith(SOURCE_FOLDERS) and (not wanted or relative in wanted):
            sources[relative] = entry

    report_only = []
    with open(os.path.join(HERE, "scripts", "tidy-report-only.txt")) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                report_only.append(line)

    cache = os.environ.get("LUMITAG_TIDY_CACHE") or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "lumitag-tidy")
    os.makedirs(cache, exist_ok=True)
    with open(os.path.join(HERE, ".clang-tidy"), "rb") as f:
        config = f.read()
    dependencies = {} if options.no_cache else ninja_dependencies(options.build)
    hashes = FileHashes()

    def key_of(relative, entry):
        obj = output_of(entry)
        deps = dependencies.get(obj) if obj else None
        if not deps:
            return None
        key = hashlib.sha256()
        key.update(version.encode())
        key.update(config)
        key.update(normalised(entry.get("command") or " ".join(entry["arguments"])).encode())
        key.update(relative.encode())
        for dep in sorted(deps):
            path = os.path.normpath(os.path.join(options.build, dep))
            key.update(normalised(path).encode() + b"\0" + hashes(path).encode() + b"\n")
        return key.hexdigest()

    def check(relative):
        entry = sources[relative]
        key = key_of(relative, entry)
        stamp = os.path.join(cache, key) if key else None
        if stamp and os.path.exists(stamp):
            return relative, True, ""
        run = subprocess.run(["clang-tidy", "-p", options.build, "--quiet", os.path.join(HERE, relative)],
                             capture_output=True, text=True)
        findings = "\n".join(line for line in run.stdout.splitlines() if line.strip())
        clean = run.returncode == 0 and "warning:" not in findings and "error:" not in findings
        if clean and stamp:
            with open(stamp, "w") as f:
                f.write(relative + "\n")
        return relative, False, "" if clean else findings + ("\n" + run.stderr if run.returncode else "")

    failing, reported, cached = [], [], 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, options.jobs)) as pool:
        for relative, from_cache, findings in pool.map(check, sorted(sources)):
            cached += from_cache
            if not findings:
                continue
            print(findings.replace(HERE + "/", ""), flush=True)
            if any(fnmatch.fnmatch(relative, pattern) for pattern in report_only):
                reported.append(relative)
            else:
                failing.append(relative)

    print(f"tidy: {len(sources)} files, {cached} passed before (cache {cache}), "
          f"{len(failing)} with findings, {len(reported)} more reported only (scripts/tidy-report-only.txt)")
    for relative in failing:
        print(f"  {relative}", file=sys.stderr)
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
