#!/usr/bin/env bash
# Installs what the project needs, builds the programs and the Debian package
# (in build-package/, apart from the test build), and prints the command that
# installs it. With --install it installs the package too (apt).
set -euo pipefail
cd "$(dirname "$0")/.."
install=no
case "${1:-}" in
  --install) install=yes ;;
  "") ;;
  *)
    echo "usage: $0 [--install]" >&2
    exit 2
    ;;
esac
./scripts/deps.sh
BUILD=${BUILD_DIR:-build-package}
# Only what the package holds is built: no tests, and cpack installs without
# building everything first. Compiler and linker flags are Debian's own,
# hardening included.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDTMF_BUILD_TESTS=OFF \
  -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake --build "$BUILD" -j"$(nproc)" --target package_contents
rm -f "$BUILD"/dtmf_*.deb
(cd "$BUILD" && cpack -G DEB)
debs=("$BUILD"/dtmf_*.deb)
deb=./${debs[0]}
if [ "$install" = yes ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y "$deb"
  echo "Installed. Start \"DTMF analyser\" from the desktop menu, or dtmf or dtmf-report from a terminal."
else
  echo "Built $deb. Install it with:"
  echo "  sudo apt install $deb"
fi
