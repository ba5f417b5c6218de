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
# and the tools those builds and the zip need (tcl: SQLite's tree makes its one-file source with tclsh).
MORVANE_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix wine wine64 fonts-wine dpkg-dev make autoconf automake libtool
                          tcl zip unzip xvfb xdotool xclip xauth locales fonts-noto-cjk)

morvane_say() { printf 'morvane: %s\n' "$*" >&2; }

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

    local mirror=${MORVANE_DEBIAN_MIRROR:-http://deb.debian.org/debian}
    local suite=${MORVANE_DEBIAN_SUITE:-bookworm}
    printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' "$mirror" "$suite" \
        >"$apt/sources.list"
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
    version=$(sed -n 's/^project(Morvane VERSION \([0-9.]*\).*/\1/p' "$MORVANE_ROOT/CMakeLists.txt")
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
    # Not "start.cmd": typed in a console, cmd.exe would take that for its own start command.
    sed 's/\r*$/\r/' "$MORVANE_ROOT/packaging/windows/morvane-start.cmd" >"$stage/morvane-start.cmd"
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
    (cd "$stage/.." && zip -qr "$MORVANE_ROOT/dist/$name.zip" "$name")
    morvane_say "wrote dist/$name.zip"
}
