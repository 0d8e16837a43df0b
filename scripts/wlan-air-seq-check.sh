#!/bin/sh
# Judges the sequence numbers of the frames the chip sent in every WLAN air capture of
# a test run (one per test, written while WLAN_AIR_PCAP_DIR was set; the frames it
# heard are the tests' and the peers') with Debian's tshark, as 802.11 numbers them:
# per transmitter, one counter for management frames, non-QoS data (NULL
# included) and QoS data to a group, and one per receiver and TID for unicast QoS data
# (QoS NULL frames may carry any number and are not judged). Within a counter a frame
# either takes a later number than the one before it or, with the Retry bit, the same
# (or an earlier one, a retransmission); a repeat without Retry and a step back fail.
# The coexistence NULLs with their fixed numbers 555 (PM 1) and 999 (PM 0) stand
# outside the counter. Tests listed in ALLOWED ("Suite.Test reason" a line) are counted
# apart. A missing folder fails; an empty one fails when WLAN_AIR_REQUIRE_CAPTURES is
# set and is reported skipped otherwise.
# Usage: wlan-air-seq-check.sh DIR [ALLOWED]
set -eu
dir=$1
allowed=${2:-/dev/null}
[ -d "$dir" ] || { echo "FAIL no captures: $dir does not exist"; exit 1; }
command -v tshark >/dev/null || { echo "tshark is not installed (scripts/install-deps.sh)"; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for f in "$dir"/*.pcap; do
  [ -e "$f" ] || continue
  [ "$(basename "$f")" = merged.pcap ] && continue

  printf '%s\n' "$f"
done | xargs -P 6 -I{} sh -c '
  n=$(basename "{}" .pcap)
  tshark -r "{}" -T fields -E separator=/t -E occurrence=f \
    -e wlan.fc.type -e wlan.fc.subtype -e wlan.ta -e wlan.ra -e wlan.seq -e wlan.fc.retry \
    -e wlan.qos.tid -e radiotap.present.txflags -e frame.number 2>/dev/null | sed "s/^/$n\t/" > "$0/$n.fields"' "$out"
set -- "$out"/*.fields
if [ ! -e "$1" ]; then
  [ -z "${WLAN_AIR_REQUIRE_CAPTURES:-}" ] || { echo "FAIL no captures in $dir"; exit 1; }
  echo "SKIPPED no captures in $dir (WLAN_AIR_REQUIRE_CAPTURES=1 makes this fail)"
  exit 0
fi
cat "$out"/*.fields | awk -F'\t' -v allowed="$allowed" '
  BEGIN { while ((getline line < allowed) > 0) if (line !~ /^#/ && line != "") { split(line, a, " "); ok[a[1]] = 1 } }
  function yes(v) { return v == 1 || v == "True" }
  function flag(what) {
    if (test in ok) { declared[what]++; return }
    bad[what]++
    if (shown[what]++ < 8) printf "FAIL %s: %s frame %s from %s (%s after %s, retry %s)\n", what, test, num, ta, seq, last[k], retry
  }
  {
    test = $1; type = $2; sub_ = $3; ta = $4; ra = $5; seq = $6; retry = $7; tid = $8; sent = $9; num = $10
    if (sent != 1) next
    if ((type != 0 && type != 2) || seq == "" || ta == "") next
    if (type == 2 && sub_ == 12) next                                  # QoS NULL: any number
    if (type == 2 && sub_ == 4 && (seq == 555 || seq == 999)) { fixed++; next }  # coexistence NULLs
    group = substr(ra, 2, 1) ~ /[13579bdf]/
    if (type == 2 && sub_ >= 8 && !group) k = test SUBSEP ta SUBSEP ra SUBSEP tid
    else k = test SUBSEP ta
    judged++
    if (k in last) {
      d = (seq - last[k] + 4096) % 4096
      if (d == 0 && !yes(retry)) flag("sequence number repeated without Retry")
      else if (d >= 2048 && !yes(retry)) flag("sequence number stepped back")
    }
    last[k] = seq
  }
  END {
    printf "%d numbered frames judged (%d coexistence NULLs with fixed numbers apart)\n", judged, fixed
    for (w in declared) printf "declared tests: %s: %d\n", w, declared[w]
    for (w in bad) { printf "%s: %d\n", w, bad[w]; failed = 1 }
    exit failed
  }'
