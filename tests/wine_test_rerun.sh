#!/usr/bin/env bash
# cmake/wine-test's rerun: a test that fails once passes on its rerun but is reported, fails when
# it passed only on its rerun in the previous run of the tests too, and fails when it fails twice.
#
#   wine_test_rerun.sh WINE_TEST
#
# WINE_TEST is cmake/wine-test, run here beside a stand-in for cmake/wine-run that fails each
# test named in fail-next once, and every test named in fail-always.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$1" "$work/wine-test"
cat >"$work/wine-run" <<'STANDIN'
#!/bin/sh
prefix=$1
shift
[ "$1" = cmd ] && exit 0
name=${2#--gtest_filter=}
if grep -qxF "$name" "$prefix/fail-always" 2>/dev/null; then echo "$name: always"; exit 1; fi
if grep -qxF "$name" "$prefix/fail-next" 2>/dev/null; then
  grep -vxF "$name" "$prefix/fail-next" >"$prefix/fail-next.new" || true
  mv "$prefix/fail-next.new" "$prefix/fail-next"
  echo "$name: once"
  exit 1
fi
echo "$name: ok"
STANDIN
chmod +x "$work/wine-run" "$work/wine-test"
mkdir "$work/prefix"
status=0
# expect WHAT CODE TEXT -- COMMAND...: COMMAND ends with CODE and its output holds TEXT.
expect() {
  local what=$1 code=$2 text=$3
  shift 4
  local out rc=0
  out=$("$@" 2>&1) || rc=$?
  if [ "$rc" != "$code" ] || [[ "$out" != *"$text"* ]]; then
    echo "FAIL: $what: exit $rc (want $code), output:"
    echo "$out"
    status=1
  fi
}
test() { "$work/wine-test" "$work/records" "$work/prefix" kovarn_tests.exe "--gtest_filter=$1"; }

"$work/wine-test" "$work/records" "$work/prefix" --start
echo Flaky.Once >"$work/prefix/fail-next"
echo Broken.Always >"$work/prefix/fail-always"
expect "a steady test" 0 "Steady.Test: ok" -- test Steady.Test
expect "a test that fails once" 0 "Flaky.Once passed only on its rerun" -- test Flaky.Once
expect "a test that fails twice" 1 "Broken.Always: always" -- test Broken.Always
expect "the run's list" 0 "Flaky.Once" -- cat "$work/records/now"
expect "the failed run's output" 0 "Flaky.Once: once" -- cat "$work/records/now.out"
expect "the listing" 0 "" -- "$work/wine-test" "$work/records" "$work/prefix" x.exe --gtest_list_tests

"$work/wine-test" "$work/records" "$work/prefix" --start
echo Flaky.Once >"$work/prefix/fail-next"
expect "the same test again in the next run" 1 "in the previous run of the tests too" -- test Flaky.Once
expect "a steady test in the next run" 0 "Steady.Test: ok" -- test Steady.Test

"$work/wine-test" "$work/records" "$work/prefix" --start
"$work/wine-test" "$work/records" "$work/prefix" --start
echo Flaky.Once >"$work/prefix/fail-next"
expect "after a run without it" 0 "passed only on its rerun" -- test Flaky.Once
exit $status
