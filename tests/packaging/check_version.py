#!/usr/bin/env python3
"""Fails unless the Debian package's version (debian/changelog), the AppStream metainfo's newest release and
every program's --version show the version that CMake's project() gives.

Usage: check_version.py VERSION CHANGELOG METAINFO PROGRAM...
"""
import os
import re
import subprocess
import sys


def main():
    version, changelog, metainfo, *programs = sys.argv[1:]
    shown = {}
    shown[changelog] = subprocess.run(["dpkg-parsechangelog", "-l", changelog, "-S", "Version"], check=True,
                                      capture_output=True, text=True).stdout.strip()
    with open(metainfo, encoding="utf-8") as file:
        release = re.search(r'<release\s+version="([^"]*)"', file.read())
    shown[metainfo] = release.group(1) if release else "(no release)"
    for program in programs:
        output = subprocess.run([program, "--version"], check=True, capture_output=True, text=True).stdout
        name = os.path.basename(program)
        shown[f"{name} --version"] = output.strip().removeprefix(name + " ")
    wrong = {place: value for place, value in shown.items() if value != version}
    for place, value in wrong.items():
        print(f"{place} shows {value}, not {version}", file=sys.stderr)
    if wrong:
        sys.exit(1)
    print(f"version {version} everywhere: {', '.join(shown)}")


if __name__ == "__main__":
    main()
