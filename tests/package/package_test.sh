#!/usr/bin/env bash
# Installs the built programs with `cmake --install` into scratch prefixes,
# builds the Debian package with cpack, has lintian check it (any error or
# warning fails), installs it with dpkg into a scratch root that holds
# nothing but the package's declared dependencies, and runs the installed
# programs and manual pages from there. Nothing outside a temporary folder
# is touched: not the system's dpkg database, not /usr.
#
# usage: package_test.sh BUILD_DIR SOURCE_DIR CMAKE CPACK VERSION ORV INSTALLER
# (ORV and INSTALLER: the built programs)
set -euo pipefail

build=$1 source=$2 cmake=$3 cpack=$4 version=$5
# The installed commands; the installer's has a name of its own.
programs=(orv zantir-installer)
declare -A built=([orv]=$6 [zantir-installer]=$7)
docs=(usr/share/doc/orv/copyright usr/share/doc/orv/changelog.gz)

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "--- $*"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/orv-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# The page renders without a warning; its header names this version; every
# option of the program's --help appears in it.
check_page() {  # page program_binary
    local page=$1 binary=$2 name warnings rendered
    name=$(basename "$binary")
    [ -f "$page" ] || fail "manual page $page missing"
    if command -v man >/dev/null; then
        warnings=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null) || fail "man -l $page failed"
        rendered=$(MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$page" 2>/dev/null | col -b)
    else
        warnings=$(zcat -f "$page" | groff -man -ww -z 2>&1) || fail "groff $page failed"
        rendered=$(zcat -f "$page" | groff -man -Tutf8 -P-cbou 2>/dev/null)
    fi
    [ -z "$warnings" ] || fail "$page renders with warnings: $warnings"
    zcat -f "$page" | head -n 5 | grep -q "^\.TH .*\"orv $version\"" ||
        fail "$page does not name version $version in its header"
    local option
    for option in $("$binary" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
        grep -q -- "$option" <<<"$rendered" || fail "$page does not describe $name $option"
    done
    grep -q "^SYNOPSIS" <<<"$rendered" || fail "$page has no SYNOPSIS"
}

# --version prints "<name> <version>" and --help a usage text naming the
# program, both with status 0; "./--help" is not taken as the option.
check_programs() {  # host_bin_dir bin_dir_as_run [runner...]
    local host_bin=$1 bin=$2; shift 2
    local program out
    for program in "${programs[@]}"; do
        [ -f "$host_bin/$program" ] && [ -x "$host_bin/$program" ] || fail "$host_bin/$program missing or not executable"
        out=$("$@" "$bin/$program" --version) || fail "$program --version failed"
        [ "$out" = "$program $version" ] || fail "$program --version printed '$out'"
        out=$("$@" "$bin/$program" --help) || fail "$program --help failed"
        grep -q "^Usage: $program" <<<"$out" || fail "$program --help printed no usage line: $out"
    done
}

check_tree() {  # prefix_dir
    local prefix=$1 program
    check_programs "$prefix/bin" "$prefix/bin"
    for program in "${programs[@]}"; do
        check_page "$prefix/share/man/man1/$program.1.gz" "$prefix/bin/$program"
    done
    [ ! -e "$prefix/bin/installer" ] || fail "$prefix/bin/installer: the installer's command has a name of its own"
}

# Stripped: no symbol table, no debug information, no compiler notes.
check_stripped() {  # program_file
    local sections
    sections=$(LC_ALL=C readelf -S -W "$1" | { grep -oE '\.(symtab|debug_[a-z]+|comment)\b' || true; } | sort -u | tr '\n' ' ')
    [ -z "$sections" ] || fail "$1 is not stripped: $sections"
}

for program in "${programs[@]}"; do
    [ -f "${built[$program]}" ] && [ -x "${built[$program]}" ] || fail "${built[$program]} is not built"
done

step "cmake --install --strip into a user's own prefix"
HOME="$scratch/home" "$cmake" --install "$build" --strip --prefix "$scratch/home/.local" >/dev/null
check_tree "$scratch/home/.local"
for program in "${programs[@]}"; do
    check_stripped "$scratch/home/.local/bin/$program"
done

step "cmake --install with DESTDIR and the prefix /usr/local"
DESTDIR="$scratch/destdir" "$cmake" --install "$build" --prefix /usr/local >/dev/null
check_tree "$scratch/destdir/usr/local"
[ -z "$(find "$scratch/destdir" -mindepth 1 -maxdepth 1 ! -name usr)" ] || fail "files outside DESTDIR/usr"

command -v dpkg-deb >/dev/null || fail "dpkg-deb is needed for the package test"

step "cpack builds the Debian package"
"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
! grep -q 'CMake Warning' "$scratch/cpack.log" || { cat "$scratch/cpack.log" >&2; fail "cpack warned"; }
deb=$(find "$scratch/cpack" -maxdepth 1 -name '*.deb' | head -n 1)
[ -n "$deb" ] || fail "cpack made no .deb"
echo "$(basename "$deb")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = orv ] || fail "package name is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "package version is '$(field Version)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture is '$(field Architecture)'"
grep -q '^orv maintainers <' <<<"$(field Maintainer)" || fail "maintainer is '$(field Maintainer)'"
[ -n "$(field Description)" ] || fail "no description"
depends=$(field Depends)
[ -n "$depends" ] || fail "no dependencies declared"
echo "Depends: $depends"
dpkg-deb -c "$deb" >"$scratch/contents"
for path in usr/bin/orv usr/bin/zantir-installer usr/share/man/man1/orv.1.gz \
        usr/share/man/man1/zantir-installer.1.gz "${docs[@]}"; do
    grep -q " \./$path\$" "$scratch/contents" || fail "package lacks /$path"
done
! grep -q ' \./usr/bin/installer$' "$scratch/contents" || fail "package puts a command named installer into /usr/bin"

step "lintian finds no error and no warning"
command -v lintian >/dev/null || fail "lintian is needed for the package test"
# Information and pedantic tags are shown, not failed on. Lintian warns
# that it runs as root; that line is dropped.
lintian_status=0
lintian --info --pedantic --display-experimental --fail-on error,warning "$deb" \
    >"$scratch/lintian.log" 2>&1 || lintian_status=$?
grep -v 'running with root privileges is not recommended' "$scratch/lintian.log" || true
[ "$lintian_status" -eq 0 ] || fail "lintian found errors or warnings (status $lintian_status)"
# The hardening tags are information only in some lintian versions; none is kept.
! grep -q 'hardening-' "$scratch/lintian.log" || fail "lintian finds hardening missing"

# The names of the declared dependencies, first alternatives only.
dep_names() { tr ',' '\n' <<<"$1" | sed -e 's/|.*//' -e 's/(.*)//' -e 's/:.*//' -e 's/[[:space:]]//g' | grep -v '^$' || true; }
declared=$(dep_names "$depends")

step "every shared library the programs load comes from a declared dependency"
for program in "${programs[@]}"; do
    while read -r lib path; do
        owner=$(dpkg-query -S "$(readlink -f "$path")" 2>/dev/null || dpkg-query -S "$path" 2>/dev/null) ||
            fail "no package owns $path ($lib, needed by $program)"
        owner=${owner%%:*}
        grep -qx "$owner" <<<"$declared" || fail "$program needs $lib from $owner, which is not declared"
    done < <(ldd "${built[$program]}" | awk '$2 == "=>" && $3 ~ /^\// {print $1, $3}')
done

step "dpkg installs the package into a scratch root holding only its dependencies"
root="$scratch/root"
mkdir -p "$root/usr/bin" "$root/usr/lib" "$root/usr/lib64" "$root/usr/sbin" "$root/tmp"
for dir in bin lib lib64 sbin; do
    [ -L "/$dir" ] && ln -s "usr/$dir" "$root/$dir"  # merged /usr, as on the host
done
admin="$root/var/lib/dpkg"
mkdir -p "$admin/info" "$admin/updates" "$admin/triggers"
: >"$admin/status"
: >"$admin/available"

# The dependencies and theirs, copied from this machine with their status
# entries, so that dpkg sees exactly what it would on a clean machine.
queue=($declared) seen=" "
while [ ${#queue[@]} -gt 0 ]; do
    pkg=${queue[0]}; queue=("${queue[@]:1}")
    case "$seen" in *" $pkg "*) continue ;; esac
    seen="$seen$pkg "
    dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null | grep -qx installed ||
        fail "dependency $pkg is not installed on this machine"
    dpkg-query -s "$pkg" >>"$admin/status"
    echo >>"$admin/status"
    while read -r path; do
        [ -e "$path" ] || [ -L "$path" ] || continue
        [ -d "$path" ] && [ ! -L "$path" ] && { mkdir -p "$root$path"; continue; }
        mkdir -p "$(dirname "$root$path")"
        cp -P --preserve=mode,links "$path" "$root$path"
    done < <(dpkg-query -L "$pkg")
    queue+=($(dep_names "$(dpkg-query -W -f='${Pre-Depends}, ${Depends}' "$pkg")"))
done

dpkg --root="$root" --log=/dev/null --force-script-chrootless -i "$deb" >"$scratch/dpkg.log" 2>&1 ||
    { cat "$scratch/dpkg.log" >&2; fail "dpkg could not install the package into the scratch root"; }
dpkg-query --admindir="$admin" -W -f='${db:Status-Status}' orv | grep -qx installed ||
    fail "the scratch root's dpkg does not list orv as installed"
for path in /usr/bin/orv /usr/bin/zantir-installer /usr/share/man/man1/orv.1.gz \
        /usr/share/man/man1/zantir-installer.1.gz "${docs[@]/#//}"; do
    [ -e "$root$path" ] || fail "installed package lacks $path"
done
for program in "${programs[@]}"; do
    check_stripped "$root/usr/bin/$program"
done

step "the installed programs run inside the scratch root"
if chroot "$root" /usr/bin/orv --version >/dev/null 2>&1; then
    check_programs "$root/usr/bin" /usr/bin chroot "$root"
else
    # No chroot here (not root, or no CAP_SYS_CHROOT): the root's own loader,
    # kept off this machine's library cache, shows the same thing.
    echo "chroot not available; running through the scratch root's loader"
    loader=$(find "$root/lib64/" "$root/usr/lib64/" -maxdepth 1 -name 'ld-linux*.so*' 2>/dev/null | head -n 1)
    [ -n "$loader" ] || fail "no dynamic loader in the scratch root"
    libs="$root/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)"
    libs="$libs:$root/usr/lib/$(basename "$libs")"
    for program in "${programs[@]}"; do
        LD_TRACE_LOADED_OBJECTS=1 "$loader" --inhibit-cache --library-path "$libs" "$root/usr/bin/$program" |
            awk '$2 == "=>" {print $3}' | while read -r lib; do
                case "$lib" in "$root"/*) ;; *) fail "$program loads $lib from outside the scratch root" ;; esac
            done
    done
    check_programs "$root/usr/bin" "$root/usr/bin" "$loader" --inhibit-cache --library-path "$libs"
fi

step "the installed manual pages render"
for program in "${programs[@]}"; do
    check_page "$root/usr/share/man/man1/$program.1.gz" "$root/usr/bin/$program"
done

echo "package test passed"
