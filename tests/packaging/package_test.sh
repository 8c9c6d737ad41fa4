#!/usr/bin/env bash
# The Debian package as a branch's administrator gets it: built by CPack
# from this build tree, unpacked into a scratch root, its programs run from
# there: the versions, a demo run from a configuration folder, the menu
# entry's start, the tier's start from its settings and a run through it;
# then lintian, which must find no error.
# usage: package_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d /tmp/tq47150-package-XXXXXX)
tier_pid=""
cleanup() {
  if [ -n "$tier_pid" ]; then kill "$tier_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/package/tq47150_*.deb)
deb=${debs[0]}
[ -f "$deb" ] || fail "no package tq47150_<version>_<arch>.deb"
version=$(dpkg-deb -f "$deb" Version)
root=$scratch/root
dpkg -x "$deb" "$root"

# The versions, and the files an administrator looks for.
[ "$("$root/usr/bin/tq47150-batch" --version)" = "tq47150-batch $version" ] || fail "tq47150-batch --version"
for file in usr/bin/tq-demo-db usr/share/man/man1/tq47150-batch.1.gz usr/share/man/man1/tq-demo-db.1.gz \
            usr/share/doc/tq47150/README.Debian usr/share/doc/tq47150/copyright usr/share/doc/tq47150/changelog.gz; do
  [ -e "$root/$file" ] || fail "$file missing"
done
[ -d "$root/etc/tq47150/Report" ] || fail "configuration folder /etc/tq47150/Report missing"

# A demo run from a configuration folder: the installed executable's
# folder holds no connect.TXT, so the batch takes the configuration folder.
config=$scratch/config
mkdir -p "$config"
"$root/usr/bin/tq-demo-db" "$config/demo.db" --write-connect "$config" >"$scratch/demo-db.out"
status=0
TQ47150_CONFIG_DIR=$config "$root/usr/bin/tq47150-batch" --no-pause --month 9405 --all DEMO X 01 Y \
  >"$scratch/batch.out" 2>"$scratch/batch.err" || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/batch.out" "$scratch/batch.err" >&2; fail "demo run ended with $status"; }
grep -q "處理完成" "$scratch/batch.out" || fail "demo run did not end with 處理完成"

# The menu entry's start hands the line of the clerk's command-line file
# to the installed screen as it stands (here the one value --version).
if [ -e "$root/usr/bin/tq47150" ]; then
  [ "$("$root/usr/bin/tq47150" --version)" = "tq47150 $version" ] || fail "tq47150 --version"
  grep -q '^Name=學費管理--學生收費整批複製結轉$' "$root/usr/share/applications/tq47150.desktop" || fail "menu entry name"
  [ -f "$root/usr/share/icons/hicolor/48x48/apps/tq47150.png" ] || fail "icon missing"
  mkdir -p "$scratch/xdg/tq47150"
  echo "--version" >"$scratch/xdg/tq47150/command-line"
  [ "$(XDG_CONFIG_HOME=$scratch/xdg "$root/usr/libexec/tq47150/tq47150-menu")" = "tq47150 $version" ] ||
    fail "the menu entry's start does not reach the screen"
fi

# The tier as its service starts it: settings from the environment, as
# systemd reads them from tier.conf; none set is refused with the
# configuration's exit status, so that systemd does not restart it.
if [ -e "$root/usr/bin/tq-remote-tier" ]; then
  [ "$("$root/usr/bin/tq-remote-tier" --version)" = "tq-remote-tier $version" ] || fail "tq-remote-tier --version"
  status=0
  env -u TQ_TIER_LISTEN -u TQ_TIER_CONNECT -u TQ_TIER_SIGNING_FILE \
    "$root/usr/libexec/tq47150/tq-remote-tier-start" 2>"$scratch/tier-unset.err" || status=$?
  [ "$status" -eq 78 ] || fail "tier without settings ended with $status"
  if command -v systemd-analyze >/dev/null; then
    sed "s|^ExecStart=/usr/|ExecStart=$root/usr/|" "$root/usr/lib/systemd/system/tq-remote-tier.service" \
      >"$scratch/tq-remote-tier.service"
    systemd-analyze verify --man=no "$scratch/tq-remote-tier.service" || fail "systemd-analyze verify"
  fi
  # The clerks' signing file, which the tier reads as well.
  remote=$scratch/remote
  mkdir -p "$remote/Report"
  printf 'ABCDEFGHIJKLMNOPQRST\r\nbranch-key-01\r\n' >"$remote/Report/Enc.rpt"
  TQ_TIER_LISTEN=127.0.0.1:0 TQ_TIER_CONNECT="Driver=SQLite3;Database=$config/demo.db" \
    TQ_TIER_SIGNING_FILE=$remote/Report/Enc.rpt TQ_TIER_THREADS=2 \
    "$root/usr/libexec/tq47150/tq-remote-tier-start" 2>"$scratch/tier.err" &
  tier_pid=$!
  address=""
  # Up to a minute on a busy machine; a tier that ends ends the wait.
  for _ in $(seq 1 600); do
    address=$(sed -n 's/.*listening on \([^ ]*\).*/\1/p' "$scratch/tier.err" | head -n 1)
    [ -n "$address" ] && break
    kill -0 "$tier_pid" 2>/dev/null || { cat "$scratch/tier.err" >&2; fail "the tier did not start"; }
    sleep 0.1
  done
  [ -n "$address" ] || { cat "$scratch/tier.err" >&2; fail "the tier said no address"; }
  case $address in http*) ;; *) address="http://$address" ;; esac
  echo "$address" >"$remote/connect.TXT"
  status=0
  TQ47150_CONFIG_DIR=$remote "$root/usr/bin/tq47150-batch" --no-pause --month 9405 --all DEMO X 01 Y \
    >"$scratch/remote.out" 2>"$scratch/remote.err" || status=$?
  [ "$status" -eq 0 ] || { cat "$scratch/remote.out" "$scratch/remote.err" "$scratch/tier.err" >&2; fail "run through the tier ended with $status"; }
  kill -TERM "$tier_pid"
  status=0
  wait "$tier_pid" || status=$?
  tier_pid=""
  [ "$status" -eq 0 ] || fail "the tier ended with $status on SIGTERM"
fi

# lintian: warnings are allowed, errors are not.
lintian --fail-on error "$deb" 2>&1 | tee "$scratch/lintian.out" ||
  fail "lintian found errors"
echo "package test: $(basename "$deb") passed"
