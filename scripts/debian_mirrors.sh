# The Debian mirrors of the machine's own apt configuration, for fetching source packages (scripts/windows).
# Sourced, not run.

# The URIs of the machine's own apt entries of type deb for Debian suite $1 (one-line form in
# /etc/apt/sources.list and sources.list.d/*.list, deb822 form in sources.list.d/*.sources; entries switched off with
# "Enabled: no" left out), one per line, each once: the mirror or proxy this machine already fetches Debian from.
# $MORVANE_APT_ETC reads another apt configuration folder (the tests' own).
morvane_debian_mirrors() {
    local suite=$1 etc=${MORVANE_APT_ETC:-/etc/apt}
    local lists=() sources=() file
    for file in "$etc/sources.list" "$etc"/sources.list.d/*.list; do [ -f "$file" ] && lists+=("$file"); done
    for file in "$etc"/sources.list.d/*.sources; do [ -f "$file" ] && sources+=("$file"); done
    {
        # deb [option=value ...] URI SUITE COMPONENT...
        [ ${#lists[@]} -eq 0 ] || awk -v suite="$suite" '
            { sub(/#.*/, "") }
            $1 != "deb" { next }
            {
                i = 2
                if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                if ($(i + 1) == suite) print $i
            }' "${lists[@]}"
        # Stanzas of "Field: value" lines apart by blank lines; a field may go on in indented lines.
        [ ${#sources[@]} -eq 0 ] || awk -v suite="$suite" '
            function flush(   n, u, s, i, j, types, uris, suites) {
                if (enabled != "no" && split(f["types"], types, " ") > 0) {
                    for (i in types) if (types[i] == "deb") {
                        n = split(f["suites"], suites, " ")
                        for (j = 1; j <= n; j++) if (suites[j] == suite) {
                            u = split(f["uris"], uris, " ")
                            for (s = 1; s <= u; s++) print uris[s]
                        }
                    }
                }
                delete f; field = ""; enabled = ""
            }
            FNR == 1 { flush() }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[ \t]/ { if (field != "") f[field] = f[field] " " $0; next }
            {
                field = tolower(substr($0, 1, index($0, ":") - 1))
                value = substr($0, index($0, ":") + 1)
                f[field] = value
                if (field == "enabled") { gsub(/[ \t]/, "", value); enabled = tolower(value) }
            }
            END { flush() }' "${sources[@]}"
    } | awk '!seen[$0]++'
}
