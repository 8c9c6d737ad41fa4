#!/usr/bin/env bash
# The Debian packages as a branch's administrator gets them: built by
# scripts/package (with Debian's hardening flags) into a build folder of
# their own, unpacked into scratch roots, their programs run from there:
# the versions, the files an administrator looks for, the hardening, the
# demo tool in its own package, a demo run from a configuration folder, a
# connect.TXT with a password, the menu entry's start, the tier's start
# from its settings and a run through it, the maintainer scripts' systemd
# calls; then lintian --pedantic with its notes, which must find nothing
# but what README.Debian explains.
# usage: package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1
build_dir=$2
scratch=$(mktemp -d /tmp/tq47150-package-XXXXXX)
tier_pid=""
database=""
cleanup() {
  if [ -n "$tier_pid" ]; then kill "$tier_pid" 2>/dev/null || true; fi
  if [ -n "$database" ]; then
    mariadb --no-defaults --socket="$TQ_TEST_MARIADB_SOCKET" -uroot \
      -e "DROP DATABASE IF EXISTS $database; DROP USER IF EXISTS '$database'@'localhost'" || true
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() { echo "package test: $*" >&2; exit 1; }

package_dir=$build_dir/package
TQ_BUILD_DIR=$package_dir "$source_dir/scripts/package" >"$scratch/package.log" 2>&1 ||
  { cat "$scratch/package.log" >&2; fail "scripts/package failed"; }
deb=$(ls "$package_dir"/tq47150_*.deb)
demo_deb=$(ls "$package_dir"/tq47150-demo_*.deb)
version=$(dpkg-deb -f "$deb" Version)
[ "$(dpkg-deb -f "$demo_deb" Version)" = "$version" ] || fail "the two packages' versions differ"
# One version: the package's is the changelog's first entry, with a Debian
# revision; the programs say it without the revision; CMake names none.
upstream=${version%-*}
[ "$upstream" != "$version" ] || fail "package version $version has no Debian revision"
[ "$(head -n 1 "$source_dir/packaging/changelog")" = "tq47150 ($version) unstable; urgency=medium" ] ||
  fail "package version $version is not the first entry of packaging/changelog"
if grep -q 'project(tq47150 VERSION [0-9]' "$source_dir/CMakeLists.txt"; then fail "CMakeLists.txt names a version of its own"; fi
root=$scratch/root
demo_root=$scratch/demo-root
dpkg -x "$deb" "$root"
dpkg -x "$demo_deb" "$demo_root"

# The versions, and the files an administrator looks for. The tier is a
# daemon: /usr/sbin, its manual in section 8.
[ "$("$root/usr/bin/tq47150-batch" --version)" = "tq47150-batch $upstream" ] || fail "tq47150-batch --version"
for file in usr/sbin/tq-remote-tier usr/share/man/man8/tq-remote-tier.8.gz usr/share/man/man1/tq47150-batch.1.gz \
            usr/share/doc/tq47150/README.Debian usr/share/doc/tq47150/copyright usr/share/doc/tq47150/changelog.Debian.gz \
            usr/share/tq47150/clerk-guide.html; do
  [ -e "$root/$file" ] || fail "$file missing"
done
[ "$(zcat "$root/usr/share/doc/tq47150/changelog.Debian.gz" | head -n 1)" = "tq47150 ($version) unstable; urgency=medium" ] ||
  fail "the installed changelog does not start with $version"

# The administrator's guide with the DDL and grants as files, and the
# examples; every file a program's message names is there, and no program
# sends its reader to a README the machine does not have.
admin=$root/usr/share/doc/tq47150/admin
for file in README.md install.md connect.md tier.md program-tables.md troubleshooting.md exit-codes.md refusals.md \
            program-tables-mariadb.sql program-tables-sqlite.sql grants-clerk.sql grants-tier.sql \
            grants-tier-raw-statements.sql; do
  [ -s "$admin/$file" ] || fail "admin guide $file missing"
done
examples=$root/usr/share/doc/tq47150/examples
grep -q '^Driver=SQLite3;' "$examples/sqlite/connect.TXT" || fail "example connect.TXT for SQLite"
grep -q '^Driver=MariaDB;' "$examples/mariadb/connect.TXT" || fail "example connect.TXT for MariaDB"
grep -q '^https://' "$examples/tier/connect.TXT" || fail "example connect.TXT for the tier"
[ "$(wc -l <"$examples/tier/Report/Enc.rpt")" = 2 ] || fail "example signing file is not two lines"
grep -q 'REPLACE' "$examples/tier/Report/Enc.rpt" || fail "example signing file holds no placeholder"
[ "$(wc -w <"$examples/command-line")" = 4 ] || fail "example command-line is not four values"
sqlite3 "$scratch/ddl.db" <"$admin/program-tables-sqlite.sql" || fail "program-tables-sqlite.sql does not run"
for program in "$root"/usr/bin/* "$root"/usr/sbin/* "$root"/usr/libexec/tq47150/*; do
  if strings "$program" | grep -v 'README\.Debian' | grep -q 'README'; then fail "$(basename "$program") names the README"; fi
  for guide in $(strings "$program" | grep -o '/usr/share/doc/tq47150/[A-Za-z0-9/._-]*' | sort -u); do
    [ -e "$root$guide" ] || fail "$(basename "$program") names $guide, which the package lacks"
  done
done
[ ! -e "$root/usr/bin/tq-remote-tier" ] || fail "the tier is in /usr/bin too"
[ -d "$root/etc/tq47150/Report" ] || fail "configuration folder /etc/tq47150/Report missing"
[ "$(stat -c %a "$root/etc/tq47150/tier")" = 750 ] || fail "the tier's folder /etc/tq47150/tier is not 0750"
dpkg-deb -f "$deb" Recommends | grep -q 'xdg-utils' || fail "xdg-utils not recommended"

# The demo tool, which drops tables, is in tq47150-demo alone.
for file in usr/bin/tq-demo-db usr/share/man/man1/tq-demo-db.1.gz usr/share/doc/tq47150-demo/copyright; do
  [ -e "$demo_root/$file" ] || fail "tq47150-demo lacks $file"
done
if dpkg-deb -c "$deb" | grep -q 'tq-demo-db'; then fail "tq47150 holds the demo tool"; fi

# Debian's hardening in every program: PIE, stack protector, fortify,
# relro, bindnow (bookworm's dpkg-buildflags has no control-flow
# protection to give).
for program in "$root"/usr/bin/* "$root"/usr/sbin/* "$demo_root"/usr/bin/*; do
  if readelf -h "$program" >/dev/null 2>&1; then
    hardening-check --nocfprotection "$program" >"$scratch/hardening.out" ||
      { cat "$scratch/hardening.out" >&2; fail "$(basename "$program") lacks hardening"; }
  fi
done

# A demo run from a configuration folder: the installed executable's
# folder holds no connect.TXT, so the batch takes the configuration folder.
config=$scratch/config
mkdir -p "$config"
"$demo_root/usr/bin/tq-demo-db" "$config/demo.db" --write-connect "$config" >"$scratch/demo-db.out"
status=0
TQ47150_CONFIG_DIR=$config "$root/usr/bin/tq47150-batch" --no-pause --month 9405 --all DEMO X 01 Y \
  >"$scratch/batch.out" 2>"$scratch/batch.err" || status=$?
[ "$status" -eq 0 ] || { cat "$scratch/batch.out" "$scratch/batch.err" >&2; fail "demo run ended with $status"; }
grep -q "處理完成" "$scratch/batch.out" || fail "demo run did not end with 處理完成"

# The scheduled month-end as its unit starts it: the installed script with a
# branch's settings in the environment runs the batch on the month before
# the machine's date and keeps the report under a dated name. (The demo's
# months are long past, so the run is a dry run of any month.)
month_end=$root/usr/libexec/tq47150/tq47150-month-end
for unit in service timer; do
  [ -f "$root/usr/lib/systemd/system/tq47150-month-end@.$unit" ] || fail "tq47150-month-end@.$unit missing"
  sed "s|/usr/libexec/|$root/usr/libexec/|" "$root/usr/lib/systemd/system/tq47150-month-end@.$unit" \
    >"$scratch/tq47150-month-end@01.$unit"
done
systemd-analyze verify --man=no "$scratch/tq47150-month-end@01.service" "$scratch/tq47150-month-end@01.timer" ||
  fail "systemd-analyze verify of the month-end units"
grep -q 'TQ_MONTH_END_COMMAND_LINE="DEMO X 01 Y"' "$root/usr/share/doc/tq47150/examples/month-end/01.conf" ||
  fail "the month-end example"
mkdir -p "$scratch/month-end-state"
status=0
TQ47150_CONFIG_DIR=$config STATE_DIRECTORY=$scratch/month-end-state TQ_MONTH_END_BATCH=$root/usr/bin/tq47150-batch \
  TQ_MONTH_END_COMMAND_LINE="DEMO X 01 Y" TQ_MONTH_END_OPTIONS="--all --month previous --no-pause --dry-run" \
  "$month_end" 01 >"$scratch/month-end.out" 2>"$scratch/month-end.err" || status=$?
year=$(date +%Y); month=$(date +%m)
if [ "$month" = 01 ]; then previous="$((year - 1 - 1911))/12"; else previous="$((year - 1911))/$(printf %02d $((10#$month - 1)))"; fi
grep -q "轉檔月份：$previous（--month previous" "$scratch/month-end.out" ||
  { cat "$scratch/month-end.out" "$scratch/month-end.err" >&2; fail "the month-end run does not name $previous"; }
[ "$status" -eq 0 ] || { cat "$scratch/month-end.out" "$scratch/month-end.err" >&2; fail "month-end run ended with $status"; }
ls "$scratch/month-end-state" | grep -qxE '01-[0-9]{8}-[0-9]{6}\.json' ||
  { ls -l "$scratch/month-end-state" >&2; fail "the month-end run kept no dated report"; }
status=0
TQ_MONTH_END_COMMAND_LINE="DEMO X 01 Y" "$month_end" '../01' 2>"$scratch/month-end-bad.err" || status=$?
[ "$status" -eq 2 ] || fail "the month-end run took a branch ../01"

# A connect.TXT that holds a password is its owner's alone.
if [ -n "${TQ_TEST_MARIADB_SOCKET:-}" ]; then
  database=tq_package_$$
  mariadb --no-defaults --socket="$TQ_TEST_MARIADB_SOCKET" -uroot -e \
    "CREATE DATABASE $database; CREATE USER '$database'@'localhost' IDENTIFIED BY 'pw-$$';
     GRANT ALL ON $database.* TO '$database'@'localhost'"
  umask 022
  "$demo_root/usr/bin/tq-demo-db" --write-connect "$scratch/with-password" \
    --connect "Driver=MariaDB;Socket=$TQ_TEST_MARIADB_SOCKET;Database=$database;Uid=$database;Pwd=pw-$$" \
    >"$scratch/demo-db-password.out"
  [ "$(stat -c %a "$scratch/with-password/connect.TXT")" = 600 ] ||
    fail "connect.TXT with a password is $(stat -c %a "$scratch/with-password/connect.TXT"), not 600"
else
  echo "package test: no test MariaDB server; connect.TXT with a password not tried" >&2
fi

# The menu entry's start hands the line of the clerk's command-line file
# to the installed screen as it stands (here the one value --version).
if [ -e "$root/usr/bin/tq47150" ]; then
  [ "$("$root/usr/bin/tq47150" --version)" = "tq47150 $upstream" ] || fail "tq47150 --version"
  grep -q '^Name=學費管理--學生收費整批複製結轉$' "$root/usr/share/applications/tq47150.desktop" || fail "menu entry name"
  [ -f "$root/usr/share/icons/hicolor/48x48/apps/tq47150.png" ] || fail "icon missing"
  mkdir -p "$scratch/xdg/tq47150"
  echo "--version" >"$scratch/xdg/tq47150/command-line"
  [ "$(XDG_CONFIG_HOME=$scratch/xdg "$root/usr/libexec/tq47150/tq47150-menu")" = "tq47150 $upstream" ] ||
    fail "the menu entry's start does not reach the screen"
fi

# The tier as its unit starts it: the program itself, its settings in the
# environment as systemd reads them from tier.conf; none set is refused as
# a wrong command line, which the unit does not restart.
tier=$root/usr/sbin/tq-remote-tier
[ "$("$tier" --version)" = "tq-remote-tier $upstream" ] || fail "tq-remote-tier --version"
grep -q '^ExecStart=/usr/sbin/tq-remote-tier$' "$root/usr/lib/systemd/system/tq-remote-tier.service" ||
  fail "the unit does not start the tier itself"
status=0
env -u TQ_TIER_LISTEN -u TQ_TIER_CONNECT -u TQ_TIER_SIGNING_FILE "$tier" 2>"$scratch/tier-unset.err" || status=$?
[ "$status" -eq 2 ] || fail "tier without settings ended with $status"
grep -q 'TQ_TIER_CONNECT' "$scratch/tier-unset.err" || fail "the tier without settings does not name TQ_TIER_CONNECT"
sed "s|^ExecStart=/usr/|ExecStart=$root/usr/|" "$root/usr/lib/systemd/system/tq-remote-tier.service" \
  >"$scratch/tq-remote-tier.service"
systemd-analyze verify --man=no "$scratch/tq-remote-tier.service" || fail "systemd-analyze verify"
# The tier's own signing file, the same two lines as the clerks'.
remote=$scratch/remote
mkdir -p "$remote/Report" "$scratch/etc-tier"
printf 'ABCDEFGHIJKLMNOPQRST\r\nbranch-key-01\r\n' >"$remote/Report/Enc.rpt"
cp "$remote/Report/Enc.rpt" "$scratch/etc-tier/Enc.rpt"
TQ_TIER_LISTEN=127.0.0.1:0 TQ_TIER_CONNECT="Driver=SQLite3;Database=$config/demo.db" \
  TQ_TIER_SIGNING_FILE=$scratch/etc-tier/Enc.rpt TQ_TIER_THREADS=2 "$tier" 2>"$scratch/tier.err" &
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

# The maintainer scripts' systemd calls, under stubs on PATH that record
# them, on a machine whose systemd runs (the scripts' paths moved into the
# scratch folder): a first install enables and starts nothing, an upgrade
# keeps the enabled state and restarts a running tier, removal stops it,
# purge forgets the enabled state and names what the administrator wrote.
stubs=$scratch/stubs
machine=$scratch/machine
calls=$scratch/calls
mkdir -p "$stubs" "$machine/run/systemd/system" "$machine/etc/tq47150" "$machine/var/lib"
for command in deb-systemd-helper deb-systemd-invoke systemctl adduser dpkg-statoverride install getent; do
  cat >"$stubs/$command" <<EOF
#!/bin/sh
echo "$command \$*" >>"$calls"
case "$command \$1 \$2" in
  "deb-systemd-helper debian-installed "*) [ -e "$machine/installed" ] ;;
  "deb-systemd-helper --quiet was-enabled") [ -e "$machine/enabled" ] ;;
  "dpkg-statoverride --list "*) grep -qxF -- "\$2" "$machine/statoverrides" 2>/dev/null ;;
  "dpkg-statoverride --update --add") echo "\$6" >>"$machine/statoverrides" ;;
  "install "*) mkdir -p "$machine/var/lib/tq47150-tier" ;;
esac
EOF
  chmod +x "$stubs/$command"
done
scripts=$scratch/maintainer-scripts
mkdir -p "$scripts"
for script in postinst prerm postrm; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO "./$script" |
    sed -e "s|/run/systemd/system|$machine/run/systemd/system|g" -e "s|/etc/tq47150|$machine/etc/tq47150|g" \
        -e "s|/var/lib/tq47150-tier|$machine/var/lib/tq47150-tier|g" -e "s|/usr/bin/deb-systemd-helper|$stubs/deb-systemd-helper|g" \
        >"$scripts/$script"
done
maintainer() {
  : >"$calls"
  PATH=$stubs:$PATH sh "$scripts/$1" "${@:2}" >"$scratch/maintainer.out" || fail "$* failed"
}
expect_call() { grep -qx -- "$1" "$calls" || { cat "$calls" >&2; fail "$2: no call \"$1\""; }; }
expect_no_call() { if grep -q -- "$1" "$calls"; then cat "$calls" >&2; fail "$2: a call \"$1\""; fi; }
maintainer postinst configure
expect_call "deb-systemd-helper update-state tq-remote-tier.service" "first install"
expect_no_call "deb-systemd-invoke" "first install"
expect_no_call "deb-systemd-helper enable" "first install"
expect_call "dpkg-statoverride --update --add root tq47150-tier 0750 $machine/etc/tq47150/tier" "first install"
touch "$machine/installed" "$machine/enabled"
maintainer prerm upgrade "$version"
expect_no_call "deb-systemd-invoke" "prerm upgrade"
maintainer postinst configure 0.1
expect_call "deb-systemd-helper enable tq-remote-tier.service" "upgrade of an enabled tier"
expect_call "deb-systemd-invoke try-restart tq-remote-tier.service" "upgrade"
rm "$machine/enabled"
maintainer postinst configure 0.1
expect_no_call "deb-systemd-helper enable" "upgrade of a disabled tier"
maintainer prerm remove
expect_call "deb-systemd-invoke stop tq-remote-tier.service" "remove"
echo "Driver=SQLite3;Database=/var/lib/tq47150-tier/branch.db" >"$machine/etc/tq47150/connect.TXT"
touch "$machine/var/lib/tq47150-tier/branch.db"
maintainer postrm purge
expect_call "deb-systemd-helper purge tq-remote-tier.service" "purge"
expect_call "dpkg-statoverride --remove $machine/etc/tq47150/tier.conf" "purge"
for kept in "$machine/etc/tq47150/connect.TXT" "$machine/var/lib/tq47150-tier/branch.db"; do
  [ -e "$kept" ] || fail "purge removed $kept"
  grep -q "$kept" "$scratch/maintainer.out" || fail "purge does not name $kept"
done
rm "$machine/var/lib/tq47150-tier/branch.db"
maintainer postrm purge
[ ! -e "$machine/var/lib/tq47150-tier" ] || fail "purge left the empty state folder"

# lintian --pedantic, its notes too: nothing but what README.Debian
# explains (the tier's modes, the guide outside /usr/share/doc, no init.d
# script).
lintian --pedantic --display-info "$deb" "$demo_deb" >"$scratch/lintian.out" 2>&1 || true
grep -E '^[EWIPX]: ' "$scratch/lintian.out" |
  grep -v -x -E 'W: tq47150: non-standard-(file-perm 0640 != 0644 \[etc/tq47150/(tier\.conf|tier-mariadb/my\.cnf)\]|dir-perm 0750 != 0755 \[etc/tq47150/tier/\])' |
  grep -v -x -E 'I: tq47150: package-contains-documentation-outside-usr-share-doc \[usr/share/tq47150/clerk-guide\.html\]' |
  grep -v -x -E 'I: tq47150: package-supports-alternative-init-but-no-init\.d-script \[usr/lib/systemd/system/tq-remote-tier\.service\]' \
  >"$scratch/lintian-unexplained.out" || true
[ ! -s "$scratch/lintian-unexplained.out" ] || { cat "$scratch/lintian-unexplained.out" >&2; fail "lintian"; }
echo "package test: $(basename "$deb") and $(basename "$demo_deb") passed"
