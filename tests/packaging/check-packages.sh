#!/usr/bin/env bash
# Makes the Debian packages from a build with cpack, in a temporary directory, and checks them:
# what each holds (dpkg-deb -c), that their dependencies came from the libraries the programs link,
# that the desktop entry validates, that every manual page renders without a warning, that kelsomctl's
# completion offers its commands, and that lintian finds no error.
# Usage: check-packages.sh CPACK BUILD_DIR
set -euo pipefail
cpack=$1
build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kelsom-packages-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAILED: cpack" >&2; exit 1; }

version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
arch=$(dpkg --print-architecture)
main=$work/kelsom_${version}_${arch}.deb
sim=$work/kelsom-quillsim_${version}_${arch}.deb
for deb in "$main" "$sim"; do
  [ -f "$deb" ] || { ls "$work" >&2; echo "FAILED: no $(basename "$deb")" >&2; exit 1; }
done

# What each package holds.
dpkg-deb -c "$main" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/main.list"
dpkg-deb -c "$sim" | awk '{print $NF}' | sed 's|^\./|/|' >"$work/sim.list"
for f in /usr/bin/kelsom /usr/bin/kelsomctl /usr/bin/netdir /usr/bin/dorrin /usr/share/kelsom/KELSOM.HLP \
         /usr/share/man/man1/kelsom.1.gz /usr/share/man/man1/kelsomctl.1.gz /usr/share/man/man1/netdir.1.gz \
         /usr/share/man/man1/dorrin.1.gz /usr/share/applications/kelsom.desktop \
         /usr/share/icons/hicolor/scalable/apps/kelsom.svg /usr/share/bash-completion/completions/kelsomctl \
         /usr/share/doc/kelsom/copyright /usr/share/doc/kelsom/changelog.gz; do
  grep -qx "$f" "$work/main.list" || fail "kelsom holds no $f"
done
grep -q quillsim "$work/main.list" && fail "kelsom holds quillsim: $(grep quillsim "$work/main.list")"
for f in /usr/bin/quillsim /usr/share/man/man1/quillsim.1.gz /usr/share/doc/kelsom-quillsim/copyright; do
  grep -qx "$f" "$work/sim.list" || fail "kelsom-quillsim holds no $f"
done

# Dependencies worked out from the linked libraries, not listed by hand.
depends=$(dpkg-deb -f "$main" Depends)
for lib in libqt6core6 libqt6widgets6 libsqlcipher; do
  [[ $depends == *"$lib"* ]] || fail "kelsom does not depend on $lib: $depends"
done
[[ $(dpkg-deb -f "$sim" Depends) == *libsqlcipher* ]] || fail "kelsom-quillsim does not depend on libsqlcipher"

dpkg-deb -x "$main" "$work/root"
desktop-file-validate "$work/root/usr/share/applications/kelsom.desktop" || fail "desktop-file-validate"

# Each manual page renders, without a warning from man or groff.
for page in "$work"/root/usr/share/man/man1/*.1.gz; do
  out=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
    fail "man cannot render $(basename "$page")"
  [ -z "$out" ] || fail "$(basename "$page"): $out"
  [ "$(LC_ALL=C.UTF-8 man -l "$page" 2>/dev/null | grep -c .)" -gt 5 ] || fail "$(basename "$page") is empty"
done
man -l "$work/root/usr/share/man/man1/kelsomctl.1.gz" 2>/dev/null | grep -q "EXIT STATUS" ||
  fail "kelsomctl(1) has no EXIT STATUS"

# The completion, loaded as bash-completion loads it, offers the commands of the built kelsomctl.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  offered=$(PATH="$build/bin:$PATH" bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    COMP_WORDS=(kelsomctl perm s); COMP_CWORD=2; COMP_LINE="kelsomctl perm s"; COMP_POINT=${#COMP_LINE}
    _kelsomctl kelsomctl s perm
    echo "${COMPREPLY[*]}"
    COMP_WORDS=(kelsomctl u); COMP_CWORD=1; COMP_LINE="kelsomctl u"; COMP_POINT=${#COMP_LINE}
    _kelsomctl kelsomctl u kelsomctl
    echo "${COMPREPLY[*]}"
    COMP_WORDS=(kelsomctl replace --c); COMP_CWORD=2; COMP_LINE="kelsomctl replace --c"; COMP_POINT=${#COMP_LINE}
    _kelsomctl kelsomctl --c replace
    echo "${COMPREPLY[*]}"' bash "$work/root/usr/share/bash-completion/completions/kelsomctl")
  [ "$offered" = $'set set-all show\nusers\n--contacts' ] || fail "completion offered: $offered"
fi

# lintian: no errors (what it notes otherwise is listed in the README).
if command -v lintian >/dev/null; then
  lintian --fail-on error --suppress-tags-from-file /dev/null "$main" "$sim" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log" >&2; fail "lintian found errors"; }
fi

[ "$failures" -eq 0 ] || exit 1
echo "packages: $(basename "$main") $(basename "$sim")"
