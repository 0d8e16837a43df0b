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
#    sequence number unless the second is a retry (declared tests are counted apart);
#  - airtime, with tshark's own PPDU start and end (from the radiotap TSF of the MPDU): no
#    frame on a channel starts before the one before it on that channel has ended;
#  - a Duration the chip's transmit engine wrote is SIFS plus an ACK at the response
#    rate (the highest of 1, 2, 5.5, 11 Mb/s not above a DSSS frame's rate; of 6, 12,
#    24 Mb/s not above an OFDM or HT frame's non-HT rate) within 1 us, and an ACK that
#    answers the frame before it starts SIFS after it at that response rate;
#  - a frame with the Retry bit never repeats a frame from the same address whose ACK
#    came (retries of frames the firmware itself marked as retries are counted).
#    Figures: frames per rate, ACKs, retries. Declared tests count their Duration and
#    retry findings apart too.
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
  tshark -r "{}" -o wlan.check_checksum:TRUE -o wlan_radio.tsf_at_end:FALSE -T fields -E separator=/t \
    -E occurrence=f \
    -e radiotap.present.txflags -e wlan.fc.type -e wlan.fc.type_subtype -e wlan.ra -e wlan.ta \
    -e wlan.duration -e wlan.seq -e wlan.fc.retry -e wlan.fcs.status -e _ws.malformed \
    -e _ws.expert.severity -e frame.len -e radiotap.length -e wlan_radio.frequency \
    -e wlan_radio.start_tsf -e wlan_radio.end_tsf -e wlan_radio.data_rate -e wlan_radio.11n.mcs_index \
    -e wlan_radio.short_preamble -e wlan.fc.moredata -e wlan.qos.tid 2>/dev/null | sed "s/^/$n\t/" > "{}.fields"'
cat "$dir"/*.pcap.fields > "$dir/merged.pcap.out"
rm -f "$dir"/*.pcap.fields
files=$(ls "$dir"/*.pcap | grep -v '/merged.pcap$')
# shellcheck disable=SC2086
mergecap -F pcap -w "$dir/merged.pcap" $files
awk -F'\t' -v allowed="$allowed" '
  BEGIN { while ((getline line < allowed) > 0) if (line !~ /^#/ && line != "") { split(line, a, " "); ok[a[1]] = 1 } }
  function fail(what) { bad[what]++; if (shown[what]++ < 5) print "FAIL " what ": " $1 " frame " seen[$1] }
  function ceil(x) { return (x == int(x)) ? x : int(x) + 1 }
  # The response rate (Mb/s) of a frame at rate r (Mb/s), MCS m ("" for non-HT).
  function response(r, m,   ref) {
    if (m == "" && (r == 1 || r == 2 || r == 5.5 || r == 11)) return r
    ref = r
    if (m != "") { split("6 12 18 24 36 48 54 54", h, " "); ref = h[(m % 8) + 1] }
    return ref >= 24 ? 24 : ref >= 12 ? 12 : 6
  }
  # An ACK (14 bytes) at rate r on freq f, short preamble sp, in us.
  function ack_us(r, f, sp) {
    if (r == 1 || r == 2 || r == 5.5 || r == 11) return (sp ? 96 : 192) + ceil(112 / r)
    return 20 + 4 * ceil(134 / (4 * r)) + (f < 4000 ? 6 : 0)
  }
  function sifs(f) { return f > 4000 ? 16 : 10 }
  # The frame before in this test was unicast, wanted an ACK and got none: it must be retried.
  function settle(t) {
    if (t in pend) { unacked[pend_key[t]] = 1; delete pend[t] }
  }
  {
    test = $1; seen[test]++; frames++
    sent = $2 == 1; type = $3; sub_ = $4; ra = $5; ta = $6; dur = $7; seq = $8; retry = $9
    fcs = $10; malformed = $11 != ""; sev = $12; len = $13; rt = $14
    mhz = $15; start = $16; end = $17; rate = $18; mcs = $19; sp = $20 == 1 || $20 == "True"
    # tshark leaves out the 6 us signal extension of OFDM frames at 2.4 GHz.
    if (end != "" && mhz < 4000 && (mcs != "" || (rate != 1 && rate != 2 && rate != 5.5 && rate != 11))) end += 6
    isretry = retry == 1 || retry == "True"
    # A sequence number belongs to its space: that of a QoS data TID, or the shared one.
    key = test SUBSEP ta SUBSEP ($22 != "" ? "tid" $22 : "shared") SUBSEP seq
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
      if ((k in last) && last[k] == seq && !isretry) {
        if (test in ok) declared_seq++; else fail("sequence number repeated")
      }
      last[k] = seq
    }
    if (sent && rate != "") rates[(mcs != "" ? "MCS " mcs : rate " Mb/s")]++
    # Airtime: nothing on a channel starts before the frame before it there ended.
    c = test SUBSEP mhz
    if (start != "" && end != "") {
      if ((c in busy) && start + 0 < busy[c]) { overlaps++; fail("overlapping frames") }
      if (!(c in busy) || end + 0 > busy[c]) busy[c] = end + 0
      pairs++
    }
    # The ACK that answers the frame before it.
    if (sub_ == "0x001d") {
      if ((test in pend) && ra == pend_ta[test]) {
        if (start - pend_end[test] > sifs(mhz) + 1 || start - pend_end[test] < sifs(mhz) - 1) fail("ACK not SIFS after its frame")
        if (rate + 0 != response(pend_rate[test], pend_mcs[test])) fail("ACK not at the response rate")
        delivered[pend_key[test]] = 1
        delete pend[test]; acked++
      }
    } else if (type != "") {
      settle(test)
      if (type != 1 && unicast && ta != "") {
        pend[test] = 1; pend_ta[test] = ta; pend_key[test] = key; pend_end[test] = end
        pend_rate[test] = rate; pend_mcs[test] = mcs
      }
      if (isretry && sent && ta != "" && type != 1) {
        retries++
        if (key in delivered) {
          if (test in ok) declared_retry++; else fail("retry of an acknowledged frame")
        } else if (!(key in unacked)) first_marked++
      } else if (!isretry) { delete delivered[key]; delete unacked[key] }
      # The Duration the engine writes: SIFS + the ACK at the response rate.
      if (sent && type != 1 && unicast && dur > 0 && rate != "") {
        want = sifs(mhz) + ack_us(response(rate, mcs), mhz, sp && response(rate, mcs) < 6)
        if (dur - want > 1 || want - dur > 1) {
          if (test in ok) declared_dur++; else { durbad++; fail("Duration not SIFS + ACK at the response rate") }
        }
        durok++
      }
    }
  }
  END {
    printf "%d frames (%d sent by the chip) in %d captures; %d malformed frames and %d repeated sequence numbers in declared tests\n", frames, sentn, length(seen), declared, declared_seq
    printf "airtime: %d frames placed, %d overlapping; Durations: %d checked, %d off (%d in declared tests); %d ACKs answered their frame; %d retries (%d first sent with Retry by the firmware; %d after an ACK in declared tests)\n", pairs, overlaps, durok, durbad, declared_dur, acked, retries, first_marked, declared_retry
    printf "rates of the frames the chip sent:"; for (r in rates) printf " %s: %d;", r, rates[r]; printf "\n"
    for (w in bad) { printf "%s: %d\n", w, bad[w]; failed = 1 }
    exit failed
  }' "$dir/merged.pcap.out"
