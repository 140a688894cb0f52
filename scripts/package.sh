#!/usr/bin/env bash
# Builds the Debian package: scripts/package.sh builds the release preset and packages it;
# scripts/package.sh <build folder> packages that configured build (the package tests' fixture).
# The package lands in <build folder>/package/; its path is the last line printed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if (($# == 0)); then
  "$root/scripts/setup.sh"
  "$root/scripts/build.sh" release
  build="$root/build/release"
else
  build="$(cd "$1" && pwd)"
fi
cd "$build"
# cpack first brings the build up to date (its preinstall step), then installs it into a staging root,
# strips the binaries, reads their library dependencies with dpkg-shlibdeps and writes the .deb.
cpack -G DEB --config CPackConfig.cmake >&2
package="$(ls -1t "$build"/package/kavodisplay_*.deb | head -n 1)"
# A user's build is checked by lintian too (the fixture's tests check what they need themselves).
if (($# == 0)) && command -v lintian >/dev/null; then
  lintian --info "$package" >&2 || true
fi
echo "$package"
