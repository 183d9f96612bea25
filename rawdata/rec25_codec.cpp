/*
 * Replaces a repeated message by its slot in a ring that compressor and expander fill in step, and
 * sends other records whole. Storing, dropping the oldest entry and resetting must therefore
 * happen in the same order on both sides, or a ring index would name a different message.
 * rec25_encode guards this by expanding its own output from the old state and keeping the state
 * the expander arrives at. When that does not give back the record, it sends a key, which empties
 * the rings.
 */
#include "rawdata/rec25_codec.h"

#include <cstring>

#include "h/gnss_constants.h"
#include "rawdata/record_framing.h"

namespace {

constexpr uint16_t kMessageAt = 11;
constexpr uint8_t kLastBackRefNumber = 61;
constexpr uint8_t kQuiet = 62;  // repeats go unsent
constexpr uint8_t kKeyOnly = 63;

// Six bits give 0 to 63, so the result always indexes one of the 64 rings.
uint8_t number_of(const uint8_t* message) { return message[0] >> 2; }
uint32_t time_of(const uint8_t* rec) { return get_be_uint(rec, 4, 4); }

void store(rec25_state_t* st, const uint8_t* message) {
  rec25_ring_t* ring = &st->ring[number_of(message)];
  std::memcpy(ring->message[ring->head], message, REC25_MESSAGE);
  ring->head = static_cast<uint8_t>((ring->head + 1) % REC25_RING);
  // One slot stays free so that head equal to tail can mean empty. After 19 messages head is 19
  // and tail 0; the 20th goes into slot 19, head wraps to 0 and tail moves to 1, dropping the
  // oldest.
  if (ring->head == ring->tail) ring->tail = static_cast<uint8_t>((ring->tail + 1) % REC25_RING);
}

bool holds(const rec25_ring_t* ring, uint8_t index) {
  for (uint8_t i = ring->tail; i != ring->head; i = static_cast<uint8_t>((i + 1) % REC25_RING))
    if (i == index) return true;
  return false;
}

// The ring slot of an equal message (its last byte compared in its top two bits), or -1.
int find(const rec25_state_t* st, const uint8_t* message) {
  const rec25_ring_t* ring = &st->ring[number_of(message)];
  for (uint8_t i = ring->tail; i != ring->head; i = static_cast<uint8_t>((i + 1) % REC25_RING)) {
    const uint8_t* m = ring->message[i];
    // The low six bits of the last byte may differ in a match. A back-reference then returns the
    // stored bits, which the byte comparison in rebuilds detects.
    if (std::memcmp(m, message, REC25_MESSAGE - 1) == 0 &&
        ((m[REC25_MESSAGE - 1] ^ message[REC25_MESSAGE - 1]) & 0xC0) == 0)
      return i;
  }
  return -1;
}

// A whole record less its ETX: LEN 41 and the given type.
void write_whole(const uint8_t* rec, uint8_t type, uint8_t* out) {
  // The CHK is copied unchanged, so it still belongs to the type 25 record that take_whole
  // restores.
  std::memcpy(out, rec, REC25_WHOLE_LEN);
  out[1] = REC25_WHOLE_LEN;
  out[2] = type;
}

// Takes in a whole record: its message stored, week and time from it, the record 25 at out.
void take_whole(rec25_state_t* st, const uint8_t* in, uint8_t* out) {
  store(st, in + kMessageAt);
  st->week = static_cast<uint16_t>(get_be_uint(in, 8, 2));
  st->time = time_of(in);
  std::memcpy(out, in, REC25_WHOLE_LEN);
  out[1] = REC25_LEN;
  out[2] = REC25_TYPE;
  out[REC25_LEN - 1] = REC_ETX;
}

void seed(rec25_state_t* st, const uint8_t* rec) {
  rec25_reset(st);
  store(st, rec + kMessageAt);
  st->week = static_cast<uint16_t>(get_be_uint(rec, 8, 2));
  st->time = time_of(rec);
}

uint8_t expand_backref(rec25_state_t* st, const uint8_t* in, uint8_t* out) {
  const uint8_t m = in[4], index = in[5];
  // Tested before the state is touched; holds also turns down a slot whose message has been
  // dropped or was never written.
  if (m > kLastBackRefNumber || index >= REC25_RING || !holds(&st->ring[m], index))
    return REC25_BAD_RECORD;
  uint32_t t = st->time + get_be_uint(in, 6, 2);
  uint16_t week = st->week;
  // With 604800 seconds in a week, time 604790 plus a difference of 20 gives 604810, which becomes
  // 10 in the next week.
  if (t >= gnss::weekSeconds) {
    t -= gnss::weekSeconds;
    ++week;
  }
  // Byte 3 is not carried and comes back as 0; a record with another value there fails rebuilds
  // and goes out as a key.
  const uint8_t head[4] = {REC_STX, REC25_LEN, REC25_TYPE, 0};
  std::memcpy(out, head, 4);
  const uint8_t tw[6] = {static_cast<uint8_t>(t >> 24), static_cast<uint8_t>(t >> 16),
                         static_cast<uint8_t>(t >> 8),  static_cast<uint8_t>(t),
                         static_cast<uint8_t>(week >> 8), static_cast<uint8_t>(week)};
  std::memcpy(out + 4, tw, 6);
  out[10] = in[8];
  std::memcpy(out + kMessageAt, st->ring[m].message[index], REC25_MESSAGE);
  out[39] = in[9];
  out[40] = in[10];
  out[41] = REC_ETX;
  st->time = t;
  st->week = week;
  return REC25_OK;
}

bool rebuilds(rec25_state_t* probe, const uint8_t* out, uint16_t n, const uint8_t* rec) {
  uint8_t back[REC25_LEN];
  return rec25_expand(probe, out, n, back) == REC25_OK && std::memcmp(back, rec, REC25_LEN) == 0;
}

}  // namespace

void rec25_reset(rec25_state_t* st) { std::memset(st, 0, sizeof *st); }

uint8_t rec25_compress(rec25_state_t* st, const uint8_t* rec, uint8_t* out) {
  const uint8_t* message = rec + kMessageAt;
  const uint8_t m = number_of(message);
  if (m == kKeyOnly) return 0;
  const int found = find(st, message);
  if (found >= 0) {
    // Signed 64-bit, so that a new week shows as a negative difference: 10 - 604790 + 604800 = 20.
    int64_t d = static_cast<int64_t>(time_of(rec)) - st->time;
    if (d < 0) d += gnss::weekSeconds;
    // A gap above 65535 s does not fit the two bytes, so the message is stored again and sent
    // whole.
    if (d >= 0 && d <= 0xFFFF) {
      // The time is not moved on, so the gap keeps growing from the last record sent until the
      // message goes out whole again.
      if (m == kQuiet) return 0;
      const uint8_t ref[REC25_BACKREF_LEN] = {
          REC_STX, REC25_BACKREF_LEN, REC25_DIFF, 0, m, static_cast<uint8_t>(found),
          static_cast<uint8_t>(d >> 8), static_cast<uint8_t>(d), rec[10], rec[39], rec[40]};
      std::memcpy(out, ref, sizeof ref);
      st->time = time_of(rec);
      return 1;
    }
  }
  store(st, message);
  st->week = static_cast<uint16_t>(get_be_uint(rec, 8, 2));
  st->time = time_of(rec);
  write_whole(rec, REC25_DIFF, out);
  return 1;
}

bool rec25_compress_key(rec25_state_t* st, const uint8_t* rec, uint8_t* out) {
  seed(st, rec);
  write_whole(rec, REC25_KEY, out);
  return true;
}

uint8_t rec25_expand(rec25_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out) {
  if (in_len < REC25_BACKREF_LEN || in[1] > in_len) return REC25_BAD_RECORD;
  if (in[1] == REC25_BACKREF_LEN) return expand_backref(st, in, out);
  if (in[1] != REC25_WHOLE_LEN) return REC25_BAD_RECORD;
  take_whole(st, in, out);
  return REC25_OK;
}

uint8_t rec25_expand_key(rec25_state_t* st, const uint8_t* in, uint16_t in_len, uint8_t* out) {
  if (in_len < REC25_WHOLE_LEN || in[1] != REC25_WHOLE_LEN) return REC25_BAD_RECORD;
  // Comes after the length test, so a refused key leaves the rings intact.
  rec25_reset(st);
  take_whole(st, in, out);
  return REC25_OK;
}

uint16_t rec25_encode(rec25_state_t* st, const uint8_t* rec, uint8_t* out, bool key) {
  if (rec[0] != REC_STX || rec[1] != REC25_LEN || rec[2] != REC25_TYPE) return 0;
  if (!key) {
    // The compressor works on a scratch copy because the check below has to start from the state a
    // reader has before this record.
    rec25_state_t next = *st;
    if (rec25_compress(&next, rec, out) == 0) return 0;
    rec25_state_t probe = *st;
    if (rebuilds(&probe, out, out[1], rec)) {
      *st = probe;
      return out[1];
    }
  }
  rec25_compress_key(st, rec, out);
  return REC25_WHOLE_LEN;
}
