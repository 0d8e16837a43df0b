#!/bin/sh
# Judges the WLAN air captures of a test run with Debian's tshark (an independent
# 802.11 decoder): every capture of DIR (one per test, written while
# WLAN_AIR_PCAP_DIR was set) is merged into DIR/merged.pcap and every frame is checked:
#  - its FCS is good and it is longer than an FCS;
#  - tshark marks nothing malformed and raises no error (tests listed in ALLOWED, one
#    "Suite.Test reason" a line, hand the firmware frames that are malformed on purpose
#    or by their fixture; their frames are counted apart);
#  - a frame the chip sent that is not a control frame and goes to one station carries
#    a Duration;
#  - two management frames the chip sent from one address in a row never share a
#    sequence number unless the second is a retry (declared tests are counted apart).
# A missing folder fails; an empty one fails when WLAN_AIR_REQUIRE_CAPTURES is set
# (scripts/test.sh) and is reported skipped otherwise.
# Usage: wlan-air-check.sh DIR [ALLOWED]
set -eu
dir=$1
allowed=${2:-/dev/null}
# No capture means nothing was judged (no test that writes one ran, or none sent or
# heard a frame): that fails too.
[ -d "$dir" ] || { echo "FAIL no captures: $dir does not exist"; exit 1; }
n=0
for f in "$dir"/*.pcap; do
  [ -e "$f" ] && [ "$(basename "$f")" != merged.pcap ] && n=$((n + 1))
done
if [ "$n" -eq 0 ]; then
  # A full run (scripts/test.sh sets WLAN_AIR_REQUIRE_CAPTURES) always writes captures;
  # a narrow run of tests that send no frame writes none and is told so, not passed.
  [ -z "${WLAN_AIR_REQUIRE_CAPTURES:-}" ] || { echo "FAIL no captures in $dir"; exit 1; }
  echo "SKIPPED no captures in $dir (WLAN_AIR_REQUIRE_CAPTURES=1 makes this fail)"
  exit 0
fi
set -- "$dir"/*.pcap
command -v tshark >/dev/null || { echo "tshark is not installed (scripts/install-deps.sh)"; exit 1; }
rm -f "$dir/merged.pcap.out"
# One line per frame: capture name, then the fields below.
for f in "$@"; do
  [ "$(basename "$f")" = merged.pcap ] && continue
  printf '%s\n' "$f"
done | xargs -P 6 -I{} sh -c '
  n=$(basename "{}" .pcap)
  tshark -r "{}" -o wlan.check_checksum:TRUE -T fields -E separator=/t -E occurrence=f \
    -e radiotap.present.txflags -e wlan.fc.type -e wlan.fc.type_subtype -e wlan.ra -e wlan.ta \
    -e wlan.duration -e wlan.seq -e wlan.fc.retry -e wlan.fcs.status -e _ws.malformed \
    -e _ws.expert.severity -e frame.len -e radiotap.length 2>/dev/null | sed "s/^/$n\t/" > "{}.fields"'
cat "$dir"/*.pcap.fields > "$dir/merged.pcap.out"
rm -f "$dir"/*.pcap.fields
files=$(ls "$dir"/*.pcap | grep -v '/merged.pcap$')
# shellcheck disable=SC2086
mergecap -F pcap -w "$dir/merged.pcap" $files
awk -F'\t' -v allowed="$allowed" '
  BEGIN { while ((getline line < allowed) > 0) if (line !~ /^#/ && line != "") { split(line, a, " "); ok[a[1]] = 1 } }
  function fail(what) { bad[what]++; if (shown[what]++ < 5) print "FAIL " what ": " $1 " frame " seen[$1] }
  {
    test = $1; seen[test]++; frames++
    sent = $2 == 1; type = $3; sub_ = $4; ra = $5; ta = $6; dur = $7; seq = $8; retry = $9
    fcs = $10; malformed = $11 != ""; sev = $12; len = $13; rt = $14
    if (sent) sentn++
    m = malformed
    n = split(sev, s, ","); for (i = 1; i <= n; ++i) if (s[i] + 0 >= 8388608) m = 1
    if (len - rt <= 4) fail("zero-length frame")
    else if (m || fcs == "") { if (test in ok) declared++; else fail("malformed frame") }
    else if (fcs != 1) fail("bad FCS")
    unicast = ra != "" && substr(ra, 2, 1) ~ /[02468ace]/
    if (sent && type != 1 && type != "" && unicast && dur == 0) fail("no Duration")
    if (sent && type == 0 && seq != "") {
      k = test SUBSEP ta
      if ((k in last) && last[k] == seq && retry != 1 && retry != "True") {
        if (test in ok) declared_seq++; else fail("sequence number repeated")
      }
      last[k] = seq
    }
  }
  END {
    printf "%d frames (%d sent by the chip) in %d captures; %d malformed frames and %d repeated sequence numbers in declared tests\n", frames, sentn, length(seen), declared, declared_seq
    for (w in bad) { printf "%s: %d\n", w, bad[w]; failed = 1 }
    exit failed
  }' "$dir/merged.pcap.out"
