/*
 * Generates synthetic type 27 epochs, serialises them and compresses them with the library's
 * codec. Rec27Stream keeps one current epoch: its first next() call fills it at random, and later
 * calls move it on and may change its layout. rec27Raw turns an epoch into a full frame.
 * Rec27Compressor holds the codec state between calls, so the records of a stream must be given to
 * it in order.
 */
#include "tests/support/rec27_records.h"

#include <algorithm>
#include <cmath>

#include "tests/support/raw_record_fields.h"

namespace {

// Smallest two's complement width that holds v, stopping at 7 bytes: 127 and -128 take one byte,
// 128 takes two.
int valueWidth(int64_t v) {
  int n = 1;
  while (n < 7 && (v < -(int64_t(1) << (8 * n - 1)) || v >= (int64_t(1) << (8 * n - 1)))) ++n;
  return n;
}

void putSignal(RawFields& f, const Signal27& s, bool first) {
  // A later signal's range needs a third byte when the ext byte is present and its bit 0 is set.
  bool high = !first && (s.flags & 0x80) && (s.ext & 1);
  // The 13 fixed bytes are length, type, byte2, strength (2), phase (6), lock and flags. A first
  // signal with flags 0x84 has 13 + 4 + 1 + 3 = 21 bytes.
  int length = 13 + (first ? 4 : 2) + ((s.flags & 0x80) ? 1 : 0) + ((s.flags & 0x04) ? 3 : 0) +
               (high ? 1 : 0);
  f.u8(length).u8(s.type).u8(s.byte2).be(s.strength, 2);
  if (first)
    f.be(s.range, 4);
  else
    f.be(s.range, 2);  // the low two bytes; the high byte comes last
  f.be(s.phase, 6).u8(s.lock).u8(s.flags);
  if (s.flags & 0x80) f.u8(s.ext);
  if (s.flags & 0x04) f.be(s.doppler, 3);
  // For a range of 70000 (0x011170) the two bytes above are 11 70 and this one is 01.
  if (high) f.u8(static_cast<uint8_t>(s.range >> 16));
}

// Frequencies (Hz) of the signal types the stream uses, for ranges that follow the phase.
double wavelength(const Sat27& sat, uint8_t type) {
  // Indexed by type, which must be 0 to 8; newSignal keeps to that.
  static const double f[] = {1575.42e6, 1227.60e6, 1176.45e6, 1207.14e6, 1191.795e6,
                             1278.75e6, 1207.14e6, 1268.52e6, 1589.742e6};
  double hz = f[type];
  // System 2 has a frequency per channel, so the table value is replaced: type 0 on channel -7
  // gives 1598.0625 MHz.
  if (sat.system == 2) hz = type == 0 ? 1602e6 + 562500.0 * sat.channel : 1246e6 + 437500.0 * sat.channel;
  return 299792458.0 / hz;
}

// Metres per unit of the range field.
double rangeUnit(const Sat27& sat) { return sat.system == 1 ? 1.0 / 64 : 1.0 / 128; }

}  // namespace

Bytes rec27Raw(const Epoch27& e) {
  RawFields f;
  // The fixed part is 12 bytes, its own length byte included; with both optional fields it is 16.
  int h = 12 + ((e.flags & 0x02) ? 3 : 0) + ((e.flags & 0x10) ? 1 : 0);
  f.u8(h).be(e.week, 2).be(e.time, 4).be(e.clock, 3).u8(e.sats.size()).u8(e.flags);
  if (e.flags & 0x02) f.be(e.field3, 3);
  if (e.flags & 0x10) f.u8(e.field1);
  if (e.flags & 0x20) {
    // Counts itself and the count/tag byte, then an id/width byte and the value for each item:
    // widths 1 and 3 give 2 + 2 + 4 = 8.
    int length = 2;
    for (const SubItem27& it : e.sub) length += 1 + it.width;
    f.u8(length).u8(static_cast<uint8_t>(e.sub.size() << 4 | (e.subTag & 0x0F)));
    for (const SubItem27& it : e.sub) f.u8(it.id | it.width << 4).be(it.value, it.width);
  }
  for (const Sat27& s : e.sats) {
    f.u8(8).u8(s.sv).u8(s.system).u8(static_cast<uint8_t>(s.channel)).u8(s.count());
    f.u8(s.byte5).u8(s.byte6).u8(s.byte7);
    for (size_t j = 0; j < s.signals.size(); ++j) putSignal(f, s.signals[j], j == 0);
  }
  Bytes payload = f.bytes();
  return rawRecord(27, payload);
}

Rec27Stream::Rec27Stream(uint32_t seed, uint32_t startTime, uint32_t stepMs)
    : rng_(seed), step_(stepMs) {
  epoch_.time = startTime;
}

Signal27 Rec27Stream::newSignal(const Sat27& sat, bool first) {
  Signal27 s;
  std::uniform_int_distribution<int> u(0, 255);
  s.type = static_cast<uint8_t>(sat.system == 2 ? u(rng_) % 2 : u(rng_) % 9);
  s.byte2 = static_cast<uint8_t>(u(rng_) % 6);
  s.strength = static_cast<uint16_t>(300 + u(rng_));
  s.lock = static_cast<uint8_t>(u(rng_));
  // Bit 0x20 is always set, 0x48 is random, and the doppler and ext bits each come up about one
  // time in three.
  s.flags = static_cast<uint8_t>(0x20 | (u(rng_) & 0x48) | (u(rng_) % 3 == 0 ? 0x04 : 0) |
                                 (u(rng_) % 3 == 0 ? 0x80 : 0));
  // Bit 0 is cleared on a first signal, whose range already has four bytes and takes no extra one.
  if (s.flags & 0x80) s.ext = static_cast<uint8_t>(first ? u(rng_) & 0xFE : u(rng_));
  // Offsets stay within 5120 units and fit two signed bytes; the wide ones below reach 2560000 and
  // need three.
  if (!first && !((s.flags & 0x80) && (s.ext & 1))) s.range = (u(rng_) - 128) * 40;
  if (!first && (s.flags & 0x80) && (s.ext & 1)) s.range = (u(rng_) - 128) * 20000;
  // At most 22550000 m, or 2886400000 units of 1/128 m, which fits four bytes only as an unsigned
  // value.
  if (first) s.range = static_cast<int64_t>((2.0e7 + 1.0e4 * u(rng_)) / rangeUnit(sat));
  s.phase = static_cast<int64_t>(u(rng_) * 1000003LL) * (u(rng_) % 2 ? 1 : -1);
  s.doppler = (u(rng_) - 128) * 3001;
  return s;
}

Sat27 Rec27Stream::newSat(uint8_t sv) {
  std::uniform_int_distribution<int> u(0, 255);
  Sat27 s;
  s.sv = sv;
  static const uint8_t systems[] = {0, 0, 0, 2, 2, 1, 3, 5};
  s.system = systems[u(rng_) % 8];
  // Numbers a receiver gives: within the system's range, each once in an epoch.
  const int range = s.system == 2 ? 24 : 32;
  auto taken = [&](int n) {
    for (const Sat27& o : epoch_.sats)
      if (o.system == s.system && o.sv == n) return true;
    return false;
  };
  // Folds sv into 1 to range, then steps round the circle past numbers in use. The satellites
  // already in epoch_ are the ones checked, so each must be added before the next is drawn.
  int n = 1 + sv % range;
  for (int k = 0; k < range && taken(n); ++k) n = 1 + n % range;
  s.sv = static_cast<uint8_t>(n);
  s.channel = static_cast<int8_t>(s.system == 2 ? u(rng_) % 14 - 7 : 0);
  s.byte5 = static_cast<uint8_t>(u(rng_) % 90);
  s.byte6 = static_cast<uint8_t>(u(rng_) % 180);
  s.byte7 = static_cast<uint8_t>(u(rng_));
  int m = 1 + u(rng_) % 6;
  for (int j = 0; j < m; ++j) s.signals.push_back(newSignal(s, j == 0));
  return s;
}

// Moves every value on by one step: ranges change with the satellite's motion and the phase
// follows them; now and then a lock byte, a strength or an elevation moves.
void Rec27Stream::advance(Epoch27* e) {
  std::uniform_int_distribution<int> u(0, 999);
  uint32_t t = e->time + step_;
  // Milliseconds in a week. From 604799000 a step of 1000 gives time 0 in the next week; the step
  // must be shorter than a week.
  if (t >= 604800000u) {
    t -= 604800000u;
    ++e->week;
  }
  e->time = t;
  e->clock += 37 + u(rng_) % 5;
  if (e->flags & 0x02) e->field3 += u(rng_) % 7 - 3;
  for (Sat27& s : e->sats) {
    if (u(rng_) < 20) s.byte5 = static_cast<uint8_t>(s.byte5 + (u(rng_) % 9) - 4);
    if (u(rng_) < 20) s.byte6 = static_cast<uint8_t>(s.byte6 + 1);
    // Fixed for each satellite: sv 10 moves 370 - 800 = -430 m in a step of 1000 ms.
    double rate = (static_cast<int>(s.sv) * 37 % 1600 - 800) * (step_ / 1000.0);  // m per step
    double dr = rate + (u(rng_) - 500) * 1e-4;  // later ranges keep their offset to the first
    for (size_t j = 0; j < s.signals.size(); ++j) {
      Signal27& g = s.signals[j];
      double lambda = wavelength(s, g.type);
      if (j == 0) g.range += static_cast<int64_t>(std::llround(dr / rangeUnit(s)));
      // Phase is in 1/32768 cycle and runs against the range: one wavelength farther lowers it by
      // 32768.
      g.phase -= static_cast<int64_t>(std::llround(dr / lambda * 32768.0));
      g.doppler += u(rng_) % 201 - 100;
      if (u(rng_) < 10) ++g.lock;
      if (u(rng_) < 30) g.strength = static_cast<uint16_t>(g.strength + u(rng_) % 41 - 20);
    }
  }
}

Epoch27 Rec27Stream::next(bool layoutChange) {
  std::uniform_int_distribution<int> u(0, 999);
  // The first epoch is returned at the start time without a step, and layoutChange has no effect
  // on it.
  if (!started_) {
    started_ = true;
    int n = 1 + u(rng_) % 32;
    for (int i = 0; i < n; ++i) epoch_.sats.push_back(newSat(static_cast<uint8_t>(1 + i * 3 % 97)));
    epoch_.flags = static_cast<uint8_t>((u(rng_) % 2 ? 0x02 : 0) | (u(rng_) % 2 ? 0x10 : 0) |
                                        (u(rng_) % 2 ? 0x20 : 0));
    epoch_.field3 = u(rng_) * 1000 - 500000;
    epoch_.field1 = static_cast<uint8_t>(u(rng_));
    epoch_.subTag = static_cast<uint8_t>(u(rng_) % 16);
    // Items are made even if flag 0x20 is off, because a later layout change can switch the block
    // on.
    int items = 1 + u(rng_) % 7;
    for (int i = 0; i < items; ++i) {
      // The size reaches 500 * 2^39, above 2^47, so widths up to the full 7 bytes can occur.
      int64_t v = (static_cast<int64_t>(u(rng_)) - 500) * (int64_t(1) << (u(rng_) % 40));
      epoch_.sub.push_back({static_cast<uint8_t>(u(rng_) % 16), static_cast<uint8_t>(valueWidth(v)), v});
    }
    return epoch_;
  }
  advance(&epoch_);
  if (!layoutChange) return epoch_;
  std::vector<Sat27>& sats = epoch_.sats;
  // One of six changes is picked, and some do nothing at their bounds: the epoch keeps 1 to 32
  // satellites and a satellite 1 to 6 signals.
  int what = u(rng_) % 6;
  if (what == 0 && sats.size() < 32) sats.insert(sats.begin() + u(rng_) % (sats.size() + 1), newSat(static_cast<uint8_t>(100 + u(rng_) % 90)));
  if (what == 1 && sats.size() > 1) sats.erase(sats.begin() + u(rng_) % sats.size());
  // Taken after the insert and erase, which could leave an earlier reference dangling.
  Sat27& s = sats[u(rng_) % sats.size()];
  if (what == 2 && s.signals.size() < 6) s.signals.push_back(newSignal(s, false));
  if (what == 3 && s.signals.size() > 1) s.signals.pop_back();
  if (what == 4) {
    Signal27& g = s.signals[u(rng_) % s.signals.size()];
    g.flags ^= 0x04;
    g.flags ^= (u(rng_) % 2 ? 0x80 : 0);
  }
  if (what == 5) {
    epoch_.flags ^= 0x20;
    if (!epoch_.sub.empty()) epoch_.sub[0].value += 1;
    // The new value may need another byte, as when 127 becomes 128.
    epoch_.sub[0].width = static_cast<uint8_t>(valueWidth(epoch_.sub[0].value));
  }
  return epoch_;
}

#include <memory>

#include "rawdata/rec27_codec.h"

// The codec state must live as long as the compressor; the two record buffers are reused by each
// call.
struct Rec27Compressor::Impl {
  rec27_state_t state;
  uint8_t opts[3];
  rec_buf_t in;
  rec_buf_t out;
};

Rec27Compressor::Rec27Compressor(uint8_t opt0, uint8_t opt1, uint8_t opt2) : impl_(new Impl) {
  rec27_reset(&impl_->state);
  impl_->opts[0] = opt0;
  impl_->opts[1] = opt1;
  impl_->opts[2] = opt2;
}

Rec27Compressor::~Rec27Compressor() { delete impl_; }

Bytes Rec27Compressor::compress(const Bytes& raw, bool forceKey) {
  impl_->in = recBuf(raw);
  // The time follows four framing bytes, the header length byte and the two-byte week, hence
  // offset 7. raw must be an uncompressed type 27 frame.
  uint32_t time = get_be_uint(raw.data(), 7, 4);
  if (rec27_compress(&impl_->in, &impl_->out, &impl_->state, &lastKeyTime, time, impl_->opts,
                     forceKey ? 1 : 0) != J01_OK)
    return Bytes{};
  return Bytes(impl_->out.data, impl_->out.data + impl_->out.fill);
}

std::vector<Bytes> rec27CompressAll(const std::vector<Bytes>& raws, uint8_t opt0, uint8_t opt1,
                                    uint8_t opt2) {
  Rec27Compressor c(opt0, opt1, opt2);
  std::vector<Bytes> out;
  // A record that fails to compress leaves an empty entry, so results keep the positions of their
  // inputs.
  for (const Bytes& r : raws) out.push_back(c.compress(r));
  return out;
}
