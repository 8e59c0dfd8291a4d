#!/usr/bin/env bash
# Checks the kzvcrc command line against the published check values.
set -u
tool=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
expect() {  # expect WANT COMMAND...
  local want=$1; shift
  local got
  got=$("$@" 2>/dev/null)
  if [[ "$got" != "$want" ]]; then
    echo "FAIL: $* -> '$got', want '$want'"
    fail=1
  fi
}
printf 123456789 > "$tmp/digits"
printf abc > "$tmp/abc"
: > "$tmp/empty"

expect e7e67603 bash -c "printf 123456789 | '$tool' -"
expect e7e67603 "$tool" "$tmp/digits"
expect 0376e6e7 "$tool" --register "$tmp/digits"
expect 8c44739b "$tool" "$tmp/abc"
expect 9b73448c "$tool" --register "$tmp/abc"
expect ffffffff "$tool" "$tmp/empty"
expect ffffffff bash -c "'$tool' - < /dev/null"
expect "e7e67603  $tmp/digits
8c44739b  $tmp/abc" "$tool" "$tmp/digits" "$tmp/abc"

# A file larger than the tool's read buffer, against the bitwise definition.
/usr/bin/python3 - "$tmp/big" <<'PY' > "$tmp/big.want"
import random, sys
random.seed(5)
data = bytes(random.getrandbits(8) for _ in range(3 * 1024 * 1024 + 17))
open(sys.argv[1], "wb").write(data)
import crcmod.predefined
f = crcmod.predefined.mkPredefinedCrcFun('crc-32-mpeg')
print("%08x" % f(data))
PY
expect "$(cat "$tmp/big.want")" "$tool" --register "$tmp/big"

for bad in "$tmp/missing" "--bogus" ""; do
  if [[ -z "$bad" ]]; then "$tool" >/dev/null 2>"$tmp/err"; else "$tool" "$bad" >/dev/null 2>"$tmp/err"; fi
  rc=$?
  if [[ $rc -ne 1 ]]; then echo "FAIL: '$bad' exit $rc, want 1"; fail=1; fi
  if [[ ! -s "$tmp/err" ]]; then echo "FAIL: '$bad' printed no message"; fail=1; fi
done
"$tool" "$tmp/missing" 2>&1 >/dev/null | grep -q "can't open $tmp/missing" || { echo "FAIL: missing-file message"; fail=1; }

if [[ $fail -eq 0 ]]; then echo "kzvcrc: all checks passed"; fi
exit $fail
