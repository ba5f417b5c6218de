#!/usr/bin/env bash
# What Explorer's Properties and Task Manager show of each program: its icon, and a version resource naming the
# product, a description, the version (project()'s), the copyright and the program's own file name. Read back from
# the built executables with windres.
# Usage: version_resources_test.sh WINDRES VERSION EXE...
set -euo pipefail
windres=$1 version=$2
shift 2
IFS=. read -r major minor patch <<<"$version"
failed=0
for exe in "$@"; do
    name=$(basename "$exe")
    rc=$("$windres" -J coff -O rc -i "$exe")
    want=(
        "FILEVERSION $major, $minor, $patch, 0"
        "PRODUCTVERSION $major, $minor, $patch, 0"
        "VALUE \"ProductName\", \"Morvane\""
        "VALUE \"FileVersion\", \"$version\""
        "VALUE \"ProductVersion\", \"$version\""
        "VALUE \"OriginalFilename\", \"$name\""
        "VALUE \"LegalCopyright\", \"Copyright (C) "
        "VALUE \"FileDescription\", \"Morvane "
        "1 14 /* RT_GROUP_ICON */"
    )
    for line in "${want[@]}"; do
        if ! grep -qF -- "$line" <<<"$rc"; then
            echo "$name: no $line in its resources" >&2
            failed=1
        fi
    done
    [ "$failed" -eq 0 ] && echo "$name: icon and version resource of Morvane $version"
done
exit "$failed"
