// The RF front end behind the registers the WLAN calibrations read
// (sim/chip_wlan_phy_rf.cpp): the AGC's DC estimate and the calibration
// measurement block's DC result as functions of the RX DCO codes, the capture-done
// and measurement-busy bits, the baseband's 64-point FFT engine with its capture
// counter, and the housekeeping ADC that reads the temperature. Every parameter is
// set per test.
#pragma once

#include <cstdint>
#include <deque>

namespace sim {

class Chip;

constexpr uint32_t kRfDcoCodes = 0xfb000acc;     // bits 15..8 I, 7..0 Q
constexpr uint32_t kRfMeasResult = 0xfb008028;   // 11-bit DC result of the measurement block
constexpr uint32_t kRfFftInput = 0xfb008800;     // 64 x {I, Q} words
constexpr uint32_t kRfFftOutput = 0xfb00c000;    // 64 x 2 words, bit-reversed slots
constexpr uint32_t kRfFftCounter = 0xfb00d004;   // changes on each capture, one read after its start
constexpr uint32_t kRfCaptureStatus = 0xfb015004;  // bit 4: capture done
constexpr uint32_t kRfMeasBusy = 0xfb008038;     // bits 15..14: engine running
constexpr uint32_t kRfCapture = 0xfb001500;       // 64 x 16-bit samples
constexpr uint32_t kRfCaptureCount = 0xfb00143c;
constexpr uint32_t kRfHkadcStart = 0xfb0014d0, kRfHkadcValue = 0xfb0014d4;

class RfModel {
 public:
  explicit RfModel(Chip& chip) : chip_(chip) {}
  void build();

  // DC seen by the baseband: gain x (code - centre) per branch, in estimate LSBs.
  struct Dc {
    int32_t centre_i = 128, centre_q = 128;
    int32_t gain = 2;
    bool stuck = false;  // the AGC estimate never changes
    // The RF transceiver's DC codes (bits 12..7 of 0xfb000ab0 / 0xfb000ab4, sign and
    // magnitude) add rf_gain x (code - rf_centre) to the measurement block's result.
    int32_t rf_gain = 0;
    int32_t rf_centre_i = 0, rf_centre_q = 0;
  } dc;
  // Holds: the capture never completes, the measurement engine never runs.
  bool hold_capture = false;
  bool hold_engine = false;
  // TX LO leakage: a bowl per TX gain index with its minimum at (I0, Q0) of the LO
  // correction codes. While enabled, the calibration capture holds a tone at FFT bin
  // `bin` whose amplitude grows with the distance d from the minimum,
  // 2000 x d / (d + 8), and the capture count reads full.
  struct Lo {
    bool enabled = false;
    bool invalid = false;  // every capture saturates
    int32_t bin = 3;
    int32_t i0[32], q0[32];
    Lo() {
      for (int k = 0; k < 32; ++k) i0[k] = q0[k] = 127;
    }
  } lo;
  // The leakage amplitude for the LO codes and gain now programmed.
  double lo_amplitude() const;
  // TX IQ imbalance: the image of the calibration tone at FFT bin `bin` of the
  // capture, 5000 x d / (d + 50), d the distance of the correction's centre taps
  // (a2, b2 of the TX IQ entry of the programmed gain index; a1, b1 of the
  // housekeeping taps with `housekeeping`) from the taps that cancel the imbalance.
  struct Iq {
    bool enabled = false;
    bool housekeeping = false;
    int32_t bin = 6;
    int32_t a0[24] = {}, b0[24] = {};
    int32_t hk_a0 = 0, hk_b0 = 0;
  } iq;
  double iq_image() const;
  // RX IQ imbalance, seen while the loop-back is in mode 3 or 5: each measurement
  // fills the FFT bins with the tone `signal` at +k (-k when the tone generator's sign
  // word is negative) and its image at the mirror bin, and the amplitude estimate at
  // 0xfb008044. With (cpm, ca) the centre taps coeff_i[2], coeff_q[2] of RX IQ row
  // `row`, the image is ((ca0 - ca) x signal / 512 + 1, (cpm - cpm0) x signal / 512)
  // (the 1 is the image floor) and the amplitude estimate ca0 - ca.
  struct RxIq {
    bool enabled = false;
    uint32_t row = 25;
    int32_t ca0 = 0, cpm0 = 0;
    int32_t signal = 2000;
  } rxiq;
  // The distance of the row's centre taps from (cpm0, ca0).
  double rxiq_error() const;
  // The RX filter seen by the ADC capture: while enabled, a capture start (bit 0 of
  // 0xfb004010) fills the 1024 samples at 0xfb006000 with a complex tone at bin 4 of
  // 64 whose amplitude is peak x max(0, 1 - d / width), d the distance of the filter
  // codes (A in bits 7..4 of 0xfb000904, B in bits 7..3 of 0xfb000910) from (a0, b0),
  // in the coding bit 0 of 0xfb00402c selects, and the fill count 0xfb004074 reads 0x400.
  // `interferer` holds an in-band interferer's amplitude for the captures to come, one
  // each (a tone at bin 12 of 64 that the filter codes do not shape, as a burst from a
  // neighbouring radio would be); none once it is used up.
  struct Adc {
    bool enabled = false;
    int32_t a0 = 10, b0 = 18;
    double peak = 200, width = 40;
    std::deque<double> interferer;
  } adc;
  // The HDET DC-offset calibration engine: setting bit 15 of 0xfb000e34 starts it and
  // puts {code, rcal << 7, scal << 8} into 0xfb000e50; bit 15 reads back as 1 (done)
  // unless `hold_busy` keeps it 0. `ctrl_reads` counts the reads of 0xfb000e34.
  struct Hdet {
    uint32_t code = 45, rcal = 1, scal = 0;
    bool hold_busy = false;
    uint32_t starts = 0, ctrl_reads = 0;
  } hdet;
  // The power amplifier between the TX path and the loop-back capture. While enabled (and
  // the RX filter model above is not), a capture start (bit 0 of 0xfb004010) fills the 1024 samples at 0xfb006000 with the
  // tone memory's playback seen through the amplifier: the playback (entries 0..n-1 of
  // 0xfb001800 and +4, 10-bit I and Q; a playback set-up, bit 13 of 0xfb001420, takes n
  // from the entries written since the last one) runs at 4/3 of the
  // capture rate (a 256-entry waveform repeats every 192 captured samples), linearly
  // interpolated; with the tone off (bit 15 of 0xfb001400 clear) the capture is zero. The
  // DPD table at 0xfb019000 (128 x {edge a, gain b, gain slope c, phase d, phase slope e},
  // the 60-bit entry layout) is applied to the amplifier input unless bit 3 of 0xfb018000
  // (bypass) is set. The amplifier is Saleh's: with u = |x| / in_scale, the output
  // amplitude is gain x alpha_a u / (1 + beta_a u^2) and the phase turns by
  // alpha_p_deg u^2 / (1 + beta_p u^2) degrees, plus the loop-back phase. Each
  // synthesiser programming (bit 9 of 0xfb000000 rising) takes the next loop-back phase
  // (the last repeats); the default loop-back inverts (180 degrees). While the debug packet generator runs (bit 0 of 0xfb004058) the
  // TPC's sensed power 0xfb010034 reads `sensed`.
  struct Pa {
    bool enabled = false;
    double in_scale = 512, gain = 900;
    double alpha_a = 1, beta_a = 0.25, alpha_p_deg = 10, beta_p = 1;
    std::deque<double> loop_phase_deg{180};
    uint32_t sensed = 0;
    uint32_t playback = 0;  // entries of the playback
    uint32_t captures = 0, tunes = 0;
  } pa;
  // The amplifier's output (I, Q in capture LSB) for one input of the tone memory's units,
  // with the DPD table applied when `dpd` is set.
  void pa_output(double i, double q, bool dpd, double* out_i, double* out_q) const;
  // Housekeeping ADC readings, one per conversion (the last one repeats).
  std::deque<uint32_t> hkadc;

  // The FFT engine's transform of 64 inputs as the hardware computes it: the DFT
  // divided by 256 (rounded half up), 12-bit components, spectrum shifted so that
  // tone t sits at index t + 32, written to slot bitrev6(index).
  static void fft_engine(const int32_t in_i[64], const int32_t in_q[64], int32_t out_i[64], int32_t out_q[64]);

 private:
  int32_t estimate(bool q) const;
  int32_t rf_dc(bool q) const;
  bool tone_enabled() const { return lo.enabled || iq.enabled; }
  uint32_t agc_estimate_read(bool q, uint32_t address);
  void run_fft();
  void run_adc_capture();
  void run_pa_capture();
  void write_bins(const int32_t out_i[64], const int32_t out_q[64]);
  bool rxiq_loopback() const;
  void rxiq_taps(int32_t* cpm, int32_t* ca) const;

  Chip& chip_;
  // The estimate trails a code change by one read of each branch.
  int32_t last_i_ = 0, last_q_ = 0;
  bool stale_i_ = false, stale_q_ = false;
  int32_t stuck_i_ = 0, stuck_q_ = 0;
  bool stuck_taken_ = false;
  uint32_t tone_written_ = 0;
  bool fft_pending_ = false;
  uint32_t fft_quiet_reads_ = 0;
};

}  // namespace sim
