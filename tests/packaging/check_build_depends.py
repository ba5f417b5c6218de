#!/usr/bin/env python3
"""Fails when a Debian package that the build needs (scripts/lib.sh's MORVANE_BUILD_PACKAGES) is missing from
debian/control's Build-Depends. The machine that runs the tests has every one of them installed, so
dpkg-buildpackage builds there whatever Build-Depends says; a clean build machine has only what it lists.

Usage: check_build_depends.py LIB_SH CONTROL
"""
import re
import subprocess
import sys

# dpkg-buildpackage takes build-essential (the C++ compiler, make) for granted: Build-Depends leaves it out.
BUILD_ESSENTIAL = {"g++"}


def build_packages(lib_sh):
    script = 'source "$1"; printf "%s\\n" "${MORVANE_BUILD_PACKAGES[@]}"'
    result = subprocess.run(["bash", "-c", script, "bash", lib_sh], check=True, capture_output=True, text=True)
    return result.stdout.split()


def build_depends(control):
    """The package names of the source paragraph's Build-Depends, every alternative of a relation counted."""
    with open(control, encoding="utf-8") as file:
        source = file.read().split("\n\n")[0]
    # A field goes on in the lines that start with a space; comment lines start with "#".
    lines = [line for line in source.splitlines() if not line.startswith("#")]
    field = re.search(r"^Build-Depends:(.*(?:\n[ \t].*)*)", "\n".join(lines), re.MULTILINE)
    if not field:
        return set()
    return {re.match(r"\s*([^\s(\[<]+)", alternative).group(1)
            for relation in field.group(1).split(",") if relation.strip()
            for alternative in relation.split("|")}


def main():
    lib_sh, control = sys.argv[1:]
    listed = build_depends(control)
    missing = [name for name in build_packages(lib_sh) if name not in listed and name not in BUILD_ESSENTIAL]
    if missing:
        sys.exit(f"{control}: Build-Depends lacks {' '.join(missing)}, which the build needs (MORVANE_BUILD_PACKAGES "
                 f"in {lib_sh})")
    print(f"{control}: Build-Depends holds every package the build needs")


if __name__ == "__main__":
    main()
