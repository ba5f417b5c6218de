#!/usr/bin/env bash
# The Debian mirror that scripts/windows fetches source packages from is the machine's own: the URIs of the apt
# configuration's deb entries for the suite, in the one-line and the deb822 forms, and nothing else.
# Usage: debian_mirrors_test.sh DEBIAN_MIRRORS_SH
set -euo pipefail
lib=$(readlink -f "$1")
etc=$(mktemp -d)
trap 'rm -rf "$etc"' EXIT
fail() { echo "debian mirrors: $*" >&2; exit 1; }
source "$lib"
export MORVANE_APT_ETC=$etc

mirrors() { morvane_debian_mirrors bookworm | tr '\n' ' '; }
expect() { [ "$(mirrors)" = "$1" ] || fail "$2: got '$(mirrors)', expected '$1'"; }

expect "" "an empty configuration"

mkdir -p "$etc/sources.list.d"
cat >"$etc/sources.list" <<'LIST'
# deb http://10.0.0.9/commented bookworm main
deb [arch=amd64 signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://10.0.0.1/debian bookworm main
deb-src http://10.0.0.2/source-only bookworm main
deb http://10.0.0.3/other-suite bookworm-security main
deb http://10.0.0.1/debian bookworm contrib   # the same mirror again
LIST
expect "http://10.0.0.1/debian " "one-line entries"

cat >"$etc/sources.list.d/debian.sources" <<'SOURCES'
Types: deb deb-src
URIs: http://10.0.0.4/debian
 http://10.0.0.5/debian
Suites: bookworm-updates
  bookworm
Components: main

# switched off
Enabled: no
Types: deb
URIs: http://10.0.0.6/disabled
Suites: bookworm

Types: deb-src
URIs: http://10.0.0.7/source-only
Suites: bookworm
SOURCES
cat >"$etc/sources.list.d/vendor.sources" <<'SOURCES'
Types: deb
URIs: http://10.0.0.8/vendor
Suites: nodistro
SOURCES
echo 'deb http://[::1]:3142/debian bookworm main' >"$etc/sources.list.d/proxy.list"
echo 'deb http://10.0.0.9/ignored bookworm main' >"$etc/sources.list.d/proxy.list.disabled"
expect "http://10.0.0.1/debian http://[::1]:3142/debian http://10.0.0.4/debian http://10.0.0.5/debian " \
    "every form"
echo "debian mirrors: the apt configuration's deb entries for the suite, each once"
