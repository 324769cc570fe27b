#!/bin/sh
# The litter check (tests/support/litter) on a shared folder of the test's own standing in for /tmp:
# other programs, other runs and other checkouts' tests writing there and into the user's home while
# the tests run are not blamed; what this run's test programs leave, in the shared folder or in the
# run's own TMPDIR and HOME, is.
set -eu
litter="$(dirname "$0")/litter"
work=$(mktemp -d "${TMPDIR:-/tmp}/vexa-litter-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Everything below lives in this test's own folder: the shared folder and a user's home stand-ins.
export VEXA_LITTER_SHARED="$work/shared"
# This run's folder, in the shared folder as scripts/test makes it.
export VEXA_TEST_RUN_DIR="$VEXA_LITTER_SHARED/vexa-run-Mine12"
user_home="$work/user-home"
run_tmp="$work/run/tmp"
run_home="$work/run/home"
mkdir -p "$VEXA_LITTER_SHARED" "$user_home" "$run_tmp" "$run_home" "$VEXA_TEST_RUN_DIR"
failures=0
# expect pass|fail WHAT: runs the check against the snapshot and the run's folders.
expect() {
  if sh "$litter" check "$work/before" "$run_tmp" "$run_home" >"$work/out" 2>&1; then got=pass; else got=fail; fi
  if [ "$got" != "$1" ]; then
    echo "FAILED: $2: the check should $1, it did not:" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  fi
}

mkdir "$VEXA_LITTER_SHARED/vexa-before1"  # there before the run: not this run's
sh "$litter" snapshot "$work/before"
expect pass "nothing left"

# Other programs at work during the run (stand-ins of this test's own, named like no real file).
mkdir -p "$VEXA_LITTER_SHARED/other-server-sockets" "$user_home/other-program-settings"
echo log >"$VEXA_LITTER_SHARED/build-1234.log"
echo settings >"$user_home/other-program-settings/settings.txt"
mkdir "$VEXA_LITTER_SHARED/vexa-run-Other1"  # another run of scripts/test
# ... and what its tests make in the shared folder while it runs beside this one.
mkdir "$VEXA_LITTER_SHARED/vexa-run-Other1-test-AbC123" "$VEXA_LITTER_SHARED/vexa-run-Other1-Xy12Zq"
# Another checkout's test programs run by hand (no run of scripts/test names them), and a Vexa
# started there: the same kinds of names, none of this run's.
mkdir "$VEXA_LITTER_SHARED/vexa-tests-Nb12Cd" "$VEXA_LITTER_SHARED/vexa-Nb34Ef" \
  "$VEXA_LITTER_SHARED/zorvanta-dnc-1000-Nb56Gh" "$VEXA_LITTER_SHARED/kestrun-Nb78Ij"
expect pass "other programs' and other checkouts' files in the shared folder and the user's home"

# What this run's tests leave.
for planted in "$VEXA_LITTER_SHARED/vexa-run-Mine12-test-AbC123" "$VEXA_LITTER_SHARED/vexa-run-Mine12-Xy12Zq" \
  "$run_tmp/vexa-tests-AbC123" "$run_tmp/archive_test.Qw12Er" "$run_home/.cache"; do
  mkdir "$planted"
  expect fail "a leftover $planted"
  rmdir "$planted"
done
echo x >"$run_home/.bash_history"
expect fail "a file in the run's home"
rm "$run_home/.bash_history"
expect pass "all leftovers gone again"

[ "$failures" -eq 0 ] && echo "litter check: every case as expected"
exit "$failures"
