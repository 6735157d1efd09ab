#!/usr/bin/env bash
# Builds the Debian package from a built tree, checks it with lintian, unpacks
# it into a temporary root and uses it there as an installed program: the
# menu entries and metadata validate, dtmf-report decodes a key file, and the
# window programs start (offscreen) and keep their files in the user's data
# folder, not beside the executables.
#
#   package-test.sh BUILD_DIR "WINDOW_PROGRAM..." [CPACK]
set -euo pipefail

build=$1
programs=$2
cpack=${3:-cpack}
tmp=$(mktemp -d /tmp/dtmf-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT

fail() {
  echo "package-test: $*" >&2
  exit 1
}

# The package, from the already built tree.
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
debs=("$tmp"/pkg/dtmf_*.deb)
[ -f "${debs[0]}" ] || fail "no package in $tmp/pkg"
deb=${debs[0]}
dpkg-deb -I "$deb" | sed -n '/Package:/,$p'

echo "== lintian"
status=0
lintian --fail-on error --display-info "$deb" >"$tmp/lintian.log" 2>&1 || status=$?
grep -v 'running with root privileges' "$tmp/lintian.log" || true
[ "$status" -eq 0 ] || fail "lintian reports errors (status $status)"

root=$tmp/root
dpkg -x "$deb" "$root"
share=$root/usr/share

echo "== files"
expect=(usr/bin/dtmf-report usr/share/man/man1/dtmf-report.1.gz usr/share/doc/dtmf/copyright
        usr/share/doc/dtmf/changelog.gz usr/share/metainfo/org.dtmf_fft.dtmf.metainfo.xml)
for program in $programs; do
  id=org.dtmf_fft.$program
  expect+=(usr/bin/$program usr/share/man/man1/$program.1.gz usr/share/applications/$id.desktop
           usr/share/icons/hicolor/scalable/apps/$id.svg)
  for size in 16 22 24 32 48 64 128 256; do
    expect+=(usr/share/icons/hicolor/${size}x${size}/apps/$id.png)
  done
done
for f in "${expect[@]}"; do
  [ -s "$root/$f" ] || fail "missing from the package: /$f"
done
echo "${#expect[@]} files present"

echo "== menu entries and metadata"
for desktop in "$share"/applications/*.desktop; do
  desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
  exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
  icon=$(sed -n 's/^Icon=//p' "$desktop")
  [ -x "$root/usr/bin/$exec_name" ] || fail "$desktop starts $exec_name, which is not installed"
  [ -f "$share/icons/hicolor/scalable/apps/$icon.svg" ] || fail "$desktop names icon $icon, not installed"
done
appstreamcli validate --no-net "$share"/metainfo/*.metainfo.xml || fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

echo "== dtmf-report"
sox -D -n -r 44100 -b 16 -c 2 "$tmp/key5.wav" synth 0.2 sine 770 sine 1336 remix 1,2 1,2 gain -3
report=$("$root/usr/bin/dtmf-report" "$tmp/key5.wav") || fail "dtmf-report failed"
echo "$report"
grep -q '^DTMF(5): ' <<<"$report" || fail "dtmf-report did not decode key 5"
"$root/usr/bin/dtmf-report" --version >/dev/null || fail "dtmf-report --version failed"

# The window programs, as a user without a sound server starts them: they must
# still be running after a moment, and write nothing into the package's folders.
echo "== window programs"
before=$(cd "$root" && find . | sort)
home=$tmp/home
mkdir -p "$home" "$tmp/run"
chmod 700 "$tmp/run"
data=$home/.local/share/dtmf
for program in $programs; do
  env -u PULSE_SERVER HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    XDG_RUNTIME_DIR="$tmp/run" QT_QPA_PLATFORM=offscreen \
    timeout 30 "$root/usr/bin/$program" >"$tmp/$program.log" 2>&1 &
  pid=$!
  # Up and running: the analyser once it has made its files, any other after two seconds.
  for i in $(seq 1 100); do
    if [ "$program" = dtmf ]; then
      [ -s "$data/dtmf.manifest" ] && [ -d "$data/out" ] && break
    else
      [ "$i" -ge 10 ] && break
    fi
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  sleep 0.5
  running=no
  kill -0 "$pid" 2>/dev/null && running=yes
  kill "$pid" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  cat "$tmp/$program.log"
  [ "$running" = yes ] || fail "$program ended early with status $status"
  echo "$program ran until stopped"
done
after=$(cd "$root" && find . | sort)
[ "$before" = "$after" ] || fail "a program wrote into the installed tree: $(diff <(echo "$before") <(echo "$after"))"
if [[ " $programs " == *" dtmf "* ]]; then
  [ -d "$data/out" ] || fail "no output folder in the user's data folder"
  [ -s "$data/dtmf.manifest" ] || fail "no manifest in the user's data folder"
  echo "dtmf keeps its files in $data"
fi
echo "package test passed"
