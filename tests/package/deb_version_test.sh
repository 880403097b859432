# The Debian version of the tool's version (cmake/deb_version.cmake): the
# mapping, case by case; that each result is a valid native version (no
# Debian revision); that the builds sort as they were made; and that what
# makes no version is refused.
set -euo pipefail
: "${SOURCE_DIR:?}" "${CMAKE_COMMAND:?}"
command -v dpkg >/dev/null || { echo "deb_version_test: dpkg is missing" >&2; exit 1; }
fails=0
fail() { echo "FAIL $*"; fails=$((fails + 1)); }

deb_version() {
  "$CMAKE_COMMAND" -DVERSION="$1" -P "$SOURCE_DIR/cmake/deb_version.cmake" 2>/dev/null
}

# SMSPROBE_VERSION                Debian version
cases=(
  "1.0.0                          1.0.0"
  "1.0.0-3-gabc1234               1.0.0+3.gabc1234"
  "1.0.0-57-g0123abc              1.0.0+57.g0123abc"
  "2.10.3-1-gdeadbee              2.10.3+1.gdeadbee"
  "1.0.0-1000-gffffff0            1.0.0+1000.gffffff0"
)
for case in "${cases[@]}"; do
  read -r version want <<<"$case"
  got="$(deb_version "$version")" || { fail "$version: refused"; continue; }
  [[ "$got" == "$want" ]] || { fail "$version: gave '$got', not '$want'"; continue; }
  dpkg --validate-version "$got" 2>/dev/null || fail "$version: '$got' is no valid Debian version"
  [[ "$got" != *-* ]] || fail "$version: '$got' has a Debian revision"
  echo "ok   $version -> $got"
done

# In the order they were made: a release, builds after it, the next release.
order=(1.0.0 1.0.0-3-gabc1234 1.0.0-12-g0000000 1.0.1 1.0.1-1-gabc1234 1.1.0)
for ((i = 0; i + 1 < ${#order[@]}; i++)); do
  a="$(deb_version "${order[i]}")" && b="$(deb_version "${order[i + 1]}")" &&
    dpkg --compare-versions "$a" lt "$b" &&
    echo "ok   $a sorts before $b" ||
    fail "${order[i]} ($a) does not sort before ${order[i + 1]} ($b)"
done

for bad in "" "1.0 beta" "v1.0.0" "-1.0.0" "1.0.0_3"; do
  if got="$(deb_version "$bad")"; then
    fail "'$bad' gave '$got', not a refusal"
  else
    echo "ok   '$bad' is refused"
  fi
done

((fails == 0)) || { echo "deb_version_test: $fails case(s) failed"; exit 1; }
echo "deb_version_test: all cases passed"
