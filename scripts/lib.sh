# Shared by scripts/run and scripts/test: installing what is missing, configuring and building.
# Sourced, not run.

MORVANE_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the build and the tests need.
MORVANE_BUILD_PACKAGES=(cmake ninja-build g++ pkg-config python3 libcurl4-openssl-dev libjson-c-dev libmicrohttpd-dev
                        libsqlite3-dev qt6-base-dev)
# What the window needs to show itself and its Chinese captions: the X11 platform plugin, CJK fonts, and Qt's
# own texts (the save-file dialog's) in the user's language.
MORVANE_RUN_PACKAGES=(qt6-qpa-plugins fonts-noto-cjk qt6-translations-l10n)
# The window's tests run offscreen; the one that starts the real program as a user would drives it on Xvfb with
# xdotool and reads the clipboard with xclip, on a D-Bus session bus of its own (dbus-run-session). A locale with a
# decimal comma proves the status texts ignore it.
MORVANE_TEST_PACKAGES=(googletest libgtest-dev libgmock-dev clang-format python3-jieba xvfb xdotool xclip xauth
                       dbus-daemon locales)
# The fuzz preset builds the libFuzzer targets with clang and its sanitizer and fuzzer runtimes.
MORVANE_FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The Windows edition: the MinGW-w64 cross compiler (posix threads), wine to run what it builds, wine's own fonts
# for the caption buttons, dpkg-dev to unpack Debian's source packages of curl, json-c, libmicrohttpd and sqlite3,
# and the tools those builds and the zip need (tcl: SQLite's tree makes its one-file source with tclsh); GoogleTest's
# sources, which the windows preset builds along; curl asks the service that the start script's test starts under
# wine.
MORVANE_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 fonts-wine dpkg-dev make autoconf automake libtool
                          tcl zip unzip xvfb xdotool xclip xauth locales fonts-noto-cjk googletest curl)

# The Debian package and its checks (scripts/package, and the package preset of scripts/test): debhelper and
# dpkg-dev build it (with build-essential, which dpkg-buildpackage asks for), help2man makes the man pages, lintian
# checks the package, appstreamcli and desktop-file-validate the metainfo and the desktop entry, and bash, zsh and
# fish are asked for their completions.
MORVANE_PACKAGE_PACKAGES=(build-essential debhelper dpkg-dev lintian help2man appstream desktop-file-utils
                          zsh fish)

morvane_say() { printf 'morvane: %s\n' "$*" >&2; }

# The version that CMakeLists.txt's project() gives, the one every program, package and zip shows.
morvane_version() {
    sed -n 's/^project(Morvane VERSION \([0-9.]*\).*/\1/p' "$MORVANE_ROOT/CMakeLists.txt"
}

# Installs the named Debian packages that are not installed yet; runs apt-get update once, and only when
# something is missing.
morvane_ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    morvane_say "installing ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

# Makes the locale named $1 (for example de_DE.UTF-8) available, from the sources of Debian's locales package.
morvane_ensure_locale() {
    local name=$1
    locale -a 2>/dev/null | grep -qix "${name/UTF-8/utf8}" && return 0
    morvane_say "generating the locale $name"
    localedef -i "${name%%.*}" -c -f UTF-8 "$name" 2>/dev/null || morvane_say "could not generate $name"
}

# Configures and builds one preset (default, asan, tsan, bench).
morvane_build() {
    local preset=$1
    cmake --preset "$preset" -S "$MORVANE_ROOT" >/dev/null
    cmake --build --preset "$preset" --parallel "$(nproc)"
}

# The cross-built static libraries live here, built once and reused by every later build.
MORVANE_WINDOWS_DEPS_DIR=${MORVANE_WINDOWS_DEPS_DIR:-$MORVANE_ROOT/build/windows-deps}

# Fetches json-c, curl, libmicrohttpd and sqlite3 from Debian's source packages, through an apt source list of our
# own (the machine's lists stay as they are), and builds each of them once, statically, for 64-bit Windows into
# $MORVANE_WINDOWS_DEPS_DIR/prefix. A library already built is left alone.
morvane_windows_deps() {
    local top=$MORVANE_WINDOWS_DEPS_DIR
    local prefix=$top/prefix src=$top/src apt=$top/apt
    local toolchain=$MORVANE_ROOT/cmake/mingw-w64-x86_64.cmake
    local jobs=${MORVANE_WINDOWS_DEPS_JOBS:-2}
    mkdir -p "$prefix" "$src" "$apt/lists/partial" "$apt/cache/archives/partial"
    local pending=() pkg
    for pkg in json-c curl libmicrohttpd sqlite3; do
        [ -e "$top/$pkg.done" ] || pending+=("$pkg")
    done
    [ ${#pending[@]} -eq 0 ] && return 0

    # The mirror is the one the machine's apt already fetches Debian from, unless MORVANE_DEBIAN_MIRROR names one.
    source "$MORVANE_ROOT/scripts/debian_mirrors.sh"
    local suite=${MORVANE_DEBIAN_SUITE:-bookworm} mirrors
    if [ -n "${MORVANE_DEBIAN_MIRROR:-}" ]; then
        mirrors=$MORVANE_DEBIAN_MIRROR
    else
        mirrors=$(morvane_debian_mirrors "$suite")
        if [ -z "$mirrors" ]; then
            morvane_say "no Debian 'deb' entry for $suite in the apt configuration (/etc/apt/sources.list and" \
                "sources.list.d): set MORVANE_DEBIAN_MIRROR to the mirror that holds its source packages"
            return 1
        fi
    fi
    local mirror
    for mirror in $mirrors; do
        printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' "$mirror" "$suite"
    done >"$apt/sources.list"
    local aptopts=(-o "Dir::Etc::sourcelist=$apt/sources.list" -o "Dir::Etc::sourceparts=-"
                   -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Get::List-Cleanup=0")
    morvane_say "fetching the source packages ${pending[*]}"
    apt-get "${aptopts[@]}" update -qq
    (cd "$src" && apt-get "${aptopts[@]}" source -qq "${pending[@]}" >/dev/null)

    local dir
    for pkg in "${pending[@]}"; do
        dir=$(find "$src" -maxdepth 1 -mindepth 1 -type d -name "$pkg-*" | sort | tail -n 1)
        morvane_say "cross-building $pkg ($(basename "$dir")) for Windows"
        case $pkg in
        json-c)
            cmake -S "$dir" -B "$top/build-json-c" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
                -DMORVANE_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
                -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_TESTING=OFF -DDISABLE_WERROR=ON \
                -DCMAKE_CROSSCOMPILING_EMULATOR= >/dev/null
            cmake --build "$top/build-json-c" --parallel "$jobs" >/dev/null
            cmake --install "$top/build-json-c" >/dev/null
            ;;
        curl)
            # Schannel is Windows' own TLS; without a TLS backend curl refuses the protocol list "http,https".
            cmake -S "$dir" -B "$top/build-curl" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
                -DMORVANE_WINDOWS_DEPS="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
                -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON \
                -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
                -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DENABLE_MANUAL=OFF \
                -DCMAKE_CROSSCOMPILING_EMULATOR= >/dev/null
            cmake --build "$top/build-curl" --parallel "$jobs" >/dev/null
            cmake --install "$top/build-curl" >/dev/null
            ;;
        libmicrohttpd)
            mkdir -p "$top/build-libmicrohttpd"
            (cd "$top/build-libmicrohttpd" &&
                "$dir/configure" --host=x86_64-w64-mingw32 --prefix="$prefix" --enable-static --disable-shared \
                    --disable-https --without-gnutls --disable-curl --disable-doc --disable-examples \
                    --disable-nls CC=x86_64-w64-mingw32-gcc-posix >/dev/null &&
                make -j"$jobs" -C src/microhttpd >/dev/null && make -C src/microhttpd install >/dev/null &&
                make -C src/include install >/dev/null && make install-pkgconfigDATA >/dev/null)
            ;;
        sqlite3)
            # Debian's source is SQLite's tree, not its one-file amalgamation: the amalgamation is made by the
            # build machine's tools (tclsh among them), then compiled for Windows on its own.
            mkdir -p "$top/build-sqlite3"
            (cd "$top/build-sqlite3" && "$dir/configure" --disable-tcl --disable-readline >/dev/null &&
                make sqlite3.c >/dev/null &&
                x86_64-w64-mingw32-gcc-posix -O2 -c sqlite3.c -o sqlite3.o -DSQLITE_THREADSAFE=1 \
                    -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DQS=0 &&
                rm -f libsqlite3.a && x86_64-w64-mingw32-ar rcs libsqlite3.a sqlite3.o &&
                install -d "$prefix/include" "$prefix/lib" &&
                install -m 644 sqlite3.h sqlite3ext.h "$prefix/include/" &&
                install -m 644 libsqlite3.a "$prefix/lib/")
            ;;
        esac
        touch "$top/$pkg.done"
    done
}

# Fails unless the Windows executable $1 imports no DLL but Windows' own.
morvane_windows_own_dlls_only() {
    local dll
    for dll in $(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\tDLL Name: //p'); do
        case ${dll,,} in
        kernel32.dll | user32.dll | gdi32.dll | comctl32.dll | comdlg32.dll | uxtheme.dll | advapi32.dll | \
            ws2_32.dll | crypt32.dll | bcrypt.dll | secur32.dll | shell32.dll | ole32.dll | msvcrt.dll | \
            api-ms-win-*) ;;
        *)
            morvane_say "$(basename "$1") imports $dll, which is not Windows' own"
            return 1
            ;;
        esac
    done
}

# Writes dist/morvane-<version>-windows-x64.zip from the windows preset's build: the program, the local service
# with the bundled corpus as a file beside it, the start script, the README and the licences of what is linked in
# and of the corpus. Checks first that the executables import no DLL but Windows' own.
morvane_windows_zip() {
    local build=$MORVANE_ROOT/build/windows
    local version
    version=$(morvane_version)
    local name=morvane-$version-windows-x64
    local stage=$MORVANE_ROOT/build/windows-dist/$name
    local exe=$build/ui/win32/morvane.exe recomd=$build/service/morvane-recomd.exe
    morvane_windows_own_dlls_only "$exe"
    morvane_windows_own_dlls_only "$recomd"
    rm -rf "$stage" && mkdir -p "$stage/licences"
    x86_64-w64-mingw32-strip -o "$stage/morvane.exe" "$exe"
    x86_64-w64-mingw32-strip -o "$stage/morvane-recomd.exe" "$recomd"
    cp "$MORVANE_ROOT/service/data/bundled_corpus.txt" "$stage/corpus.txt"
    # Windows' own tools (Notepad, cmd.exe) read text with CR LF line ends; the README, which holds Chinese, starts
    # with the byte-order mark that tells every Notepad it is UTF-8 (cmd.exe would take one as a command).
    printf '\xef\xbb\xbf' >"$stage/README.txt"
    sed 's/\r*$/\r/' "$MORVANE_ROOT/packaging/windows/README.txt" >>"$stage/README.txt"
    # The same for the Chinese one, which names the version and the zip.
    printf '\xef\xbb\xbf' >"$stage/说明.txt"
    sed "s/@VERSION@/$version/g; s/\r*\$/\r/" "$MORVANE_ROOT/packaging/windows/说明.txt" >>"$stage/说明.txt"
    # Not "start.cmd": typed in a console, cmd.exe would take that for its own start command.
    morvane_windows_start_script "$MORVANE_ROOT/packaging/windows/morvane-start.cmd" "$stage/morvane-start.cmd"
    sed 's/\r*$/\r/' "$MORVANE_ROOT/packaging/windows/corpus-licence.txt" >"$stage/licences/corpus.txt"
    local src=$MORVANE_WINDOWS_DEPS_DIR/src mhd sqlite
    cp "$(find "$src" -maxdepth 2 -path '*/curl-*/COPYING' | head -n 1)" "$stage/licences/curl.txt"
    cp "$(find "$src" -maxdepth 2 -path '*/json-c-*/COPYING' | head -n 1)" "$stage/licences/json-c.txt"
    # libmicrohttpd's own terms (without HTTPS, as built here, LGPL or eCos at the user's choice) and Debian's
    # account of its copyright holders.
    mhd=$(find "$src" -maxdepth 1 -type d -name 'libmicrohttpd-*' | sort | tail -n 1)
    cat "$mhd/COPYING" <(printf '\n\n----- debian/copyright -----\n\n') "$mhd/debian/copyright" \
        >"$stage/licences/libmicrohttpd.txt"
    # SQLite is in the public domain: its own words on that, and Debian's account of it.
    sqlite=$(find "$src" -maxdepth 1 -type d -name 'sqlite3-*' | sort | tail -n 1)
    cat <(printf 'SQLite is in the public domain.\n\n') "$sqlite/LICENSE.md" \
        <(printf '\n\n----- debian/copyright -----\n\n') "$sqlite/debian/copyright" >"$stage/licences/sqlite.txt"
    mkdir -p "$MORVANE_ROOT/dist"
    rm -f "$MORVANE_ROOT/dist/$name.zip"
    morvane_zip_folder "$MORVANE_ROOT/dist/$name.zip" "$stage"
    morvane_windows_zip_texts_check "$MORVANE_ROOT/dist/$name.zip"
    morvane_say "wrote dist/$name.zip"
}

# Fails unless the zip $1 holds its texts as Windows' own tools read them: every name flagged UTF-8 where it is not
# ASCII, 说明.txt and README.txt in UTF-8 with a byte-order mark, and they and morvane-start.cmd (GBK) with CR LF
# line ends only.
morvane_windows_zip_texts_check() {
    python3 - "$1" <<'EOF'
import sys
import zipfile

problems = []
with zipfile.ZipFile(sys.argv[1]) as archive:
    entries = {info.filename.split("/", 1)[-1]: info for info in archive.infolist()}
    for name, info in entries.items():
        if not name.isascii() and not info.flag_bits & 0x800:
            problems.append(f"{name}: its name is not flagged as UTF-8")
    for name, encoding, mark in (("说明.txt", "utf-8", True), ("README.txt", "utf-8", True),
                                 ("morvane-start.cmd", "gbk", False)):
        if name not in entries:
            problems.append(f"{name} is missing")
            continue
        data = archive.read(entries[name])
        if data.startswith(b"\xef\xbb\xbf") != mark:
            problems.append(f"{name}: {'no' if mark else 'a'} byte-order mark")
        if data.count(b"\n") != data.count(b"\r\n"):
            problems.append(f"{name}: a line that does not end with CR LF")
        try:
            data.decode(encoding)
        except UnicodeDecodeError as error:
            problems.append(f"{name}: not {encoding}: {error}")
for problem in problems:
    print(f"morvane: the zip's {problem}", file=sys.stderr)
sys.exit(1 if problems else 0)
EOF
}

# Writes the start script $1 as the zip holds it, to $2: in GBK, the code page of a Chinese Windows console, in
# which cmd.exe reads a batch file, so that its Chinese message reads right there; with CR LF line ends.
morvane_windows_start_script() {
    iconv -f UTF-8 -t GBK "$1" | sed 's/\r*$/\r/' >"$2"
}

# Zips the folder $2 into $1, the folder itself at the top. The entries' names are flagged as UTF-8, as Windows'
# own unzipping and 7-Zip read them; Info-ZIP's zip leaves the flag out, and Windows then reads 说明.txt's name in
# the console's code page.
morvane_zip_folder() {
    python3 - "$1" "$2" <<'EOF'
import os
import sys
import zipfile

out, folder = sys.argv[1], sys.argv[2]
top = os.path.dirname(os.path.abspath(folder))
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
    for parent, folders, files in os.walk(folder):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(parent, name)
            archive.write(path, os.path.relpath(path, top))
EOF
}

# Builds the Debian package with dpkg-buildpackage from a copy of the sources in build/deb (so that what it
# writes beside the source folder and in debian/ stays out of the tree), checks it with lintian, which must
# report no error and no warning, and copies it to dist/. Fails when debian/changelog names another version than
# CMakeLists.txt.
morvane_deb() {
    local version changelog arch
    version=$(morvane_version)
    changelog=$(dpkg-parsechangelog -l "$MORVANE_ROOT/debian/changelog" -S Version)
    if [ "$changelog" != "$version" ]; then
        morvane_say "debian/changelog names version $changelog, CMakeLists.txt $version: give both the same"
        return 1
    fi
    arch=$(dpkg --print-architecture)
    local top=$MORVANE_ROOT/build/deb
    local src=$top/morvane-$version
    rm -rf "$top" && mkdir -p "$src"
    if git -C "$MORVANE_ROOT" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (cd "$MORVANE_ROOT" && git ls-files -z --cached --others --exclude-standard |
            while IFS= read -r -d '' file; do if [ -e "$file" ]; then printf '%s\0' "$file"; fi; done |
            tar --null -T - -cf -) | tar -xf - -C "$src"
    else
        (cd "$MORVANE_ROOT" && tar --exclude=./build --exclude=./dist --exclude=./.git -cf - .) | tar -xf - -C "$src"
    fi
    morvane_say "building the Debian package morvane $version"
    (cd "$src" && DEB_BUILD_OPTIONS="nocheck parallel=${MORVANE_PACKAGE_JOBS:-$(nproc)}" \
        dpkg-buildpackage -b -us -uc >"$top/build.log" 2>&1) || {
        tail -n 40 "$top/build.log" >&2
        morvane_say "dpkg-buildpackage failed; the whole log is $top/build.log"
        return 1
    }
    local deb=morvane_${version}_$arch.deb
    if dpkg-deb -I "$top/$deb" postinst 2>/dev/null | grep -q 'deb-systemd-helper --user enable'; then
        morvane_say "$deb enables the systemd user unit on installation; it must only install it"
        return 1
    fi
    morvane_say "checking $deb with lintian"
    lintian --fail-on error,warning --display-level '>=warning' "$top/morvane_${version}_$arch.changes"
    mkdir -p "$MORVANE_ROOT/dist"
    cp "$top/$deb" "$MORVANE_ROOT/dist/$deb"
    morvane_say "wrote dist/$deb"
}
