// RINEX 2.10 and Compact RINEX 1.0 observation epochs from record 27.
#include "rawdata/rinex_obs.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "h/gnss_codes.h"
#include "rawdata/rec27_codec.h"
#include "rawdata/record_framing.h"
#include "rawdata/rinex_time.h"

namespace {

constexpr uint16_t kStrengthLimit = 1000;  // tenths; an integer strength field holds 99.9
// Above this magnitude rnx_fmt_obs leaves the digits to snprintf.
constexpr double kDigitLimit = 2147483647.0;

// One observation of the satellite being written.
struct rnx_obs_t {
  double value;       // range m, carrier phase cycles
  uint16_t strength;  // tenths
  uint8_t strength_digit;
  uint8_t lli;
  bool integer_strength;
  bool present;
};
// A value from a secondary map entry, kept aside until put_sat_obs knows whether a primary entry
// claimed the slot.
struct secondary_t {
  uint8_t slot;
  rnx_obs_t obs;
};
// The work area of one satellite.
struct sat_work_t {
  bool claimed[RNX_TYPES];
  rnx_obs_t primary[RNX_TYPES];
  secondary_t secondary[RNX_MAP];
  uint8_t secondary_count;
};

// A raw signal as the writer reads it.
struct signal_t {
  uint8_t type, byte2;
  uint16_t strength;
  double range, phase;
  uint8_t lock, flags, ext;
};

// The Compact RINEX state of the last written epoch, read while the live one is written.
struct crx_last_t {
  // Places shift as satellites come and go, so writing place 3 may need the old arc of place 5.
  // Reading from this copy keeps that arc intact after the live one has been overwritten.
  char ids[RNX_PLACES][2];
  rnx_arc_t arcs[RNX_TYPES][RNX_PLACES];
};

struct epoch_t {
  rnx_ctl_t* ctl;
  const crx_last_t* last;
  uint8_t count;  // GPS and GLONASS satellites
  char names[RNX_PLACES][4];
  std::string sats;  // the satellites' text
};

// Columns are slot, kind, byte 2 and signal type, and the slot indexes kDefaultNames. Slot 2 (L1),
// for example, takes its phase from byte 2 = 0 and type 0, and falls back on byte 2 = 1 through
// the 0x81 entry.
const rnx_map_t kDefaultMap[24] = {
    {0, 4, 0, 0},    {1, 4, 0, 1},    {0, 0x84, 1, 0}, {1, 0x84, 1, 1}, {1, 0x84, 2, 1},
    {1, 0x84, 5, 1}, {1, 0x84, 4, 1}, {1, 0x84, 3, 1}, {2, 1, 0, 0},    {3, 1, 0, 1},
    {2, 0x81, 1, 0}, {3, 0x81, 1, 1}, {3, 0x81, 2, 1}, {3, 0x81, 5, 1}, {3, 0x81, 4, 1},
    {3, 0x81, 3, 1}, {4, 2, 0, 0},    {5, 2, 0, 1},    {6, 2, 1, 0},    {7, 2, 1, 1},
    {5, 0x82, 5, 1}, {5, 0x82, 4, 1}, {5, 0x82, 3, 1}, {7, 0x82, 2, 1},
};
const char* const kDefaultNames[8] = {"S1", "S2", "L1", "L2", "C1", "C2", "P1", "P2"};

std::string int_text(int64_t v) {
  char buf[24];
  int n = rnx_int_text(v, buf);
  return std::string(buf, static_cast<size_t>(n));
}

// ---- Record reading ----

// Signal j of satellite i of the working record as the writer takes it.
signal_t signal_of(const rec27_work_t* w, int i, int j) {
  // The strength has its high byte first: 0x01 0xC2 gives 450 tenths, or 45.0.
  const rec27_signal_t& g = w->sat[i].sig[j];
  return signal_t{g.type,
                  g.byte2,
                  static_cast<uint16_t>(g.strength[0] << 8 | g.strength[1]),
                  rec27_range_m(w, i, j),
                  get_scaled(g.phase, 0, 6, -15, 1),
                  g.lock,
                  g.flags,
                  g.ext};
}

// ---- Lock tracking ----

const rnx_lock_sat_t* find_previous(const rnx_ctl_t* ctl, uint8_t place, uint8_t sv,
                                    uint8_t system) {
  // The same place is tried first, as satellites tend to keep it; the full search finds one that
  // has moved. A null result makes track_lock treat each of the signals as a loss.
  const rnx_lock_sat_t& own = ctl->lock_prev[place];
  if (own.sv == sv && own.system == system) return &own;
  for (const rnx_lock_sat_t& e : ctl->lock_prev)
    if (e.sv == sv && e.system == system) return &e;
  return nullptr;
}

// The previous record's entry of a signal: its own index when type and byte 2 agree, else
// the last entry that agrees, else its own index.
const rnx_lock_signal_t* previous_signal(const rnx_lock_sat_t* prev, int j, const signal_t& s) {
  // prev must not be null, and j must be below RNX_SIGNALS, which holds because rec27_parse
  // refuses satellites with more than 6 signals.
  const rnx_lock_signal_t* match = nullptr;
  if (prev->sig[j].type == s.type && prev->sig[j].byte2 == s.byte2) return &prev->sig[j];
  for (const rnx_lock_signal_t& g : prev->sig)
    if (g.type == s.type && g.byte2 == s.byte2) match = &g;
  return match ? match : &prev->sig[j];
}

// Whether a loss of lock reaches this written epoch for signal j of the satellite at `place`.
bool track_lock(rnx_ctl_t* ctl, uint8_t place, const rnx_lock_sat_t* prev, int j,
                const signal_t& s, bool kept) {
  const rnx_lock_signal_t* before = prev ? previous_signal(prev, j, s) : nullptr;
  // A new satellite, a changed lock value or flag 0x08 makes a loss pending; otherwise the earlier
  // state is carried on. With an interval of 30 s, a loss seen at 10 s thus waits through the
  // record at 20 s and is reported at 30 s.
  bool pending = !before || before->lock != s.lock || (s.flags & 0x08) ? true : before->pending;
  rnx_lock_signal_t& now = ctl->lock_now[place].sig[j];
  now = rnx_lock_signal_t{s.lock, static_cast<uint8_t>(pending), s.type, s.byte2};
  if (!kept || !pending) return false;
  // Cleared only once an epoch that is written has taken the loss, so that it is reported once.
  now.pending = 0;
  return true;
}

// ---- Signal map ----

void map_signal(const rnx_ctl_t* ctl, const signal_t& s, bool loss, sat_work_t* w) {
  // Without flag 0x20 no loss is marked, and the phase entry below counts as absent too.
  uint8_t lli = (s.flags & 0x20) && (loss || (s.flags & 0x08)) ? 1 : 0;
  // The loop runs on after a match, since one signal normally feeds a range, a phase and a
  // strength slot through separate entries.
  for (int i = 0; i < ctl->map_count && i < RNX_MAP; ++i) {
    const rnx_map_t& m = ctl->map[i];
    if (m.byte2 != s.byte2 || m.type != s.type || m.slot >= RNX_TYPES) continue;
    rnx_obs_t o{};
    switch (m.kind & 0x7F) {
      case RNX_KIND_RANGE: o = rnx_obs_t{s.range, 0, 9, lli, false, true}; break;
      // The phase changes sign on its way to RINEX.
      case RNX_KIND_PHASE: o = rnx_obs_t{-s.phase, 0, 9, lli, false, (s.flags & 0x20) != 0}; break;
      case RNX_KIND_STRENGTH: o = rnx_obs_t{0, s.strength, 0, 0, true, true}; break;
      default: break;
    }
    if (!(m.kind & RNX_SECONDARY)) {
      // The slot is claimed even when the observation is absent, so a primary signal without a
      // usable phase leaves the field blank and no secondary value takes its place.
      w->claimed[m.slot] = true;
      w->primary[m.slot] = o;
    } else if (w->secondary_count < RNX_MAP) {
      w->secondary[w->secondary_count++] = secondary_t{m.slot, o};
    }
  }
}

// ---- Observation fields ----

// The satellite's place in the last written epoch, -1 for none.
int last_place(const crx_last_t* last, int p, const char id[2]) {
  if (std::memcmp(last->ids[p], id, 2) == 0) return p;
  for (int q = 0; q < RNX_PLACES; ++q)
    if (std::memcmp(last->ids[q], id, 2) == 0) return q;
  return -1;
}

// The integer a Compact RINEX series carries; false when the value does not fit its field.
bool obs_integer(const rnx_obs_t& o, int64_t* v) {
  // A strength in tenths is scaled to thousandths like the other series: 450 becomes 45000, that
  // is 45.000.
  if (o.integer_strength) {
    *v = static_cast<int64_t>(o.strength) * 100;
    return o.strength < kStrengthLimit;
  }
  char text[15];
  *v = round_half_away(o.value * 1000.0);
  // The text is thrown away; the call only tests the fit, so both formats leave the same values
  // blank.
  return rnx_fmt_obs(o.value, text);
}

void put_blank_crx(epoch_t* e, int s, int p, char flags[2]) {
  e->sats += ' ';
  flags[0] = flags[1] = ' ';
  // Ends the arc, so the next value of this series has to start a new one.
  e->ctl->arcs[s][p].order_now = -1;
}

void put_obs_crx(epoch_t* e, const rnx_obs_t& o, int s, int p, const char id[2], char flags[2]) {
  int64_t v = 0;
  if (!o.present || !obs_integer(o, &v)) {
    if (o.present) e->ctl->unfit++;
    put_blank_crx(e, s, p, flags);
    return;
  }
  rnx_arc_t& now = e->ctl->arcs[s][p];
  int q = last_place(e->last, p, id);
  const rnx_arc_t* before = q >= 0 ? &e->last->arcs[s][q] : nullptr;
  // An arc starts afresh for a satellite that was not in the last written epoch, after a loss of
  // lock, or after a blank. "3&" announces third-order differences followed by the full value.
  if (!before || o.lli == 1 || before->order_last < 0) {
    e->sats += "3&" + int_text(v) + " ";
    now.order_now = 0;
    now.d[0] = v;
  } else {
    // The order grows by one per epoch up to 3. The values 1000, 1010, 1030 and 1070 are written
    // as 3&1000, 10, 10 and 10: the first difference, then the second, then the third.
    int order = before->order_last < 3 ? before->order_last + 1 : 3;
    int64_t d[4] = {v, 0, 0, 0};
    for (int i = 0; i < order; ++i) d[i + 1] = d[i] - before->d[i];
    e->sats += int_text(d[order]) + " ";
    now.order_now = static_cast<int8_t>(order);
    // Three levels are enough to form the next third difference. A new arc sets only d[0], because
    // the order keeps the older levels from being read before they are filled.
    for (int i = 0; i < 3; ++i) now.d[i] = d[i];
  }
  flags[0] = o.integer_strength ? ' ' : static_cast<char>('0' + o.lli);
  flags[1] = o.integer_strength ? ' ' : static_cast<char>('0' + o.strength_digit);
}

void put_obs_rinex(epoch_t* e, const rnx_obs_t& o) {
  if (!o.present) {
    // A field is 16 characters, 14 for the value and 2 for the flags, and it must be filled with
    // blanks to keep the later columns in place.
    e->sats.append(16, ' ');
    return;
  }
  if (o.integer_strength) {
    if (o.strength >= kStrengthLimit) {
      e->ctl->unfit++;
      e->sats.append(16, ' ');
      return;
    }
    uint16_t t = o.strength;
    char field[17];
    // The limit tested above keeps t / 100 to one digit. 450 prints as 45.000 and 45 as 04.500,
    // with blanks for both flags.
    std::snprintf(field, sizeof field, "        %c%c.%c00  ", '0' + t / 100, '0' + t / 10 % 10,
                  '0' + t % 10);
    e->sats += field;
    return;
  }
  char text[15];
  if (!rnx_fmt_obs(o.value, text)) {
    e->ctl->unfit++;
    e->sats.append(16, ' ');
    return;
  }
  e->sats += text;
  e->sats += static_cast<char>('0' + o.lli);
  e->sats += static_cast<char>('0' + o.strength_digit);
}

// Compact RINEX flags: each character against the satellite's last ones; a change to a blank
// is marked "&" as on the epoch line, so that a decompressor clears it.
void put_flags_crx(epoch_t* e, int p, const char id[2], const char* flags, int count,
                   size_t line_start) {
  int q = last_place(e->last, p, id);
  std::string diff;
  for (int s = 0; s < count; ++s)
    for (int k = 0; k < 2; ++k) {
      // A stored 0 means that nothing was written yet and compares as a blank, as does a satellite
      // that was not in the last epoch.
      char before = q >= 0 ? e->last->arcs[s][q].flags[k] : 0;
      if (before == 0) before = ' ';
      char now = flags[2 * s + k];
      diff += now == before ? ' ' : (now == ' ' ? '&' : now);
      e->ctl->arcs[s][p].flags[k] = now;
    }
  size_t end = diff.find_last_not_of(' ');
  // Blanks before the last change must stay, as the position tells which type and flag a character
  // belongs to. Only the tail is cut.
  if (end != std::string::npos) {
    e->sats += diff.substr(0, end + 1);
    return;
  }
  // With no flag changed, the separators after the last value are dropped as well, but not past
  // the start of this satellite's line.
  size_t keep = e->sats.size();
  while (keep > line_start && e->sats[keep - 1] == ' ') --keep;
  e->sats.erase(keep);
}

void put_sat_obs(epoch_t* e, const sat_work_t& w, int p, const char id[2]) {
  const int count = e->ctl->type_count;
  const bool compact = e->ctl->format == RNX_FORMAT_COMPACT;
  const size_t line_start = e->sats.size();
  char flags[2 * RNX_TYPES];
  for (int s = 0; s < count; ++s) {
    const rnx_obs_t* o = w.claimed[s] ? &w.primary[s] : nullptr;
    // Among secondary entries the first one stored for the slot wins, even if its observation
    // turns out to be absent.
    for (int i = 0; !w.claimed[s] && !o && i < w.secondary_count; ++i)
      if (w.secondary[i].slot == s) o = &w.secondary[i].obs;
    if (compact) {
      if (o)
        put_obs_crx(e, *o, s, p, id, flags + 2 * s);
      else
        put_blank_crx(e, s, p, flags + 2 * s);
      continue;
    }
    put_obs_rinex(e, o ? *o : rnx_obs_t{});
    // RINEX puts five observations on a line. Eight types give lines of five and three; with
    // exactly five, the second test keeps an extra line end from being added.
    if ((s + 1) % 5 == 0 || (s + 1 == count && count % 5 != 0)) e->sats += '\n';
  }
  if (compact) {
    put_flags_crx(e, p, id, flags, count, line_start);
    e->sats += '\n';
  }
  // Only the live ids change here; searches in this epoch go on reading the copy in e->last.
  std::memcpy(e->ctl->ids[p], id, 2);
}

// ---- Epoch lines ----

std::string epoch_head(const char* format, double time_ms, uint16_t week, uint8_t count) {
  double seconds;
  struct tm t = rnx_obs_time(time_ms, week, &seconds);
  char line[64];
  // The format must take five integers, a double and the count, in this order. tm_year - 100 gives
  // the two-digit year from 2000 on.
  std::snprintf(line, sizeof line, format, t.tm_year - 100, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, seconds, count);
  return line;
}

std::string rinex_epoch_lines(const epoch_t& e, double time_ms, uint16_t week, double clock_ms) {
  std::string out = epoch_head(" %02d %2d %2d %2d %2d%11.7f  0%3d", time_ms, week, e.count);
  // Unused places must already hold three blanks, which put_epoch sees to, so that the clock
  // offset stays in its column.
  for (int p = 0; p < 12; ++p) out += e.names[p];
  char clock[32];
  std::snprintf(clock, sizeof clock, "%12.9f", rnx_round_step(clock_ms / 1000.0, 1e-9));
  out += clock;
  out += '\n';
  // Each further line takes 12 names behind 32 blanks, the width of the epoch head. 12 satellites
  // need none and 13 need one. The inner bound matters because 88 is no multiple of 12.
  for (int group = 12; group < e.count && group < RNX_PLACES; group += 12) {
    out.append(32, ' ');
    for (int p = group; p < group + 12; ++p) out += p < RNX_PLACES ? e.names[p] : "   ";
    out += '\n';
  }
  return out;
}

std::string compact_epoch_line(rnx_ctl_t* ctl, const epoch_t& e, double time_ms, uint16_t week) {
  std::string line = epoch_head("&%02d %2d %2d %2d %2d%11.7f  0%3d", time_ms, week, e.count);
  for (int p = 0; p < e.count; ++p) line += e.names[p];
  // After rnx_init the last line is empty, so the first epoch comes out in full with its leading
  // '&'. Later that character matches and becomes a blank.
  std::string last(ctl->last_line, ctl->last_line_length);
  std::string out;
  size_t changed_end = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    bool had = i < last.size();
    if (had && last[i] == line[i]) {
      out += ' ';
      continue;
    }
    // A blank that replaces an old character is written as '&', since a plain blank means
    // unchanged. Past the end of the old line a blank stands for itself.
    out += line[i] == ' ' && had ? '&' : line[i];
    changed_end = i + 1;
  }
  if (line.size() >= last.size()) {
    out.resize(changed_end);
  } else {
    // A shorter line has to erase the rest of the old one, one '&' per character. Otherwise the
    // unchanged tail is simply cut off.
    out.append(last.size() - line.size(), '&');
  }
  // The head of 32 characters and 88 names of 3 make 296, which is RNX_LINE.
  size_t n = line.size() < RNX_LINE ? line.size() : RNX_LINE;
  std::memcpy(ctl->last_line, line.data(), n);
  ctl->last_line_length = static_cast<uint16_t>(n);
  return out + '\n';
}

std::string compact_clock_line(rnx_ctl_t* ctl, double clock_ms) {
  // The offset is carried as whole nanoseconds, so 0.5 ms becomes 500000.
  int64_t c = round_half_away(clock_ms * 1e6);
  if (ctl->clock_order < 0) {
    ctl->clock_order = 0;
    ctl->clock_d[0] = c;
    return "3&" + int_text(c) + "\n";
  }
  // The differences are formed as in put_obs_crx, but this series starts only once: after the
  // first epoch nothing here sets the order back to -1.
  int order = ctl->clock_order < 3 ? ctl->clock_order + 1 : 3;
  int64_t d[4] = {c, 0, 0, 0};
  for (int i = 0; i < order; ++i) d[i + 1] = d[i] - ctl->clock_d[i];
  for (int i = 0; i < 3; ++i) ctl->clock_d[i] = d[i];
  ctl->clock_order = static_cast<int8_t>(order);
  return int_text(d[order]) + "\n";
}

std::string put_epoch(epoch_t* e, double time_ms, uint16_t week, double clock_ms) {
  rnx_ctl_t* ctl = e->ctl;
  // Must run after the satellites are written, as they set order_now. Moving it to order_last
  // makes it the state the next epoch builds on.
  for (auto& slot : ctl->arcs)
    for (rnx_arc_t& a : slot) a.order_last = a.order_now;
  for (int p = e->count; p < RNX_PLACES; ++p) {
    std::memcpy(e->names[p], "   ", 4);
    // Clearing the ids makes the old arcs of unused places impossible to find, so a satellite that
    // returns later starts a new arc.
    ctl->ids[p][0] = ctl->ids[p][1] = 0;
  }
  // Any format other than compact gets the plain RINEX lines.
  if (ctl->format != RNX_FORMAT_COMPACT) return rinex_epoch_lines(*e, time_ms, week, clock_ms);
  return compact_epoch_line(ctl, *e, time_ms, week) + compact_clock_line(ctl, clock_ms);
}

// Writes satellite i of the record at the epoch's next place, or passes another system's over.
void put_satellite(epoch_t* e, const rec27_work_t* rec, int i, bool kept, bool tracking) {
  const rec27_sat_t& t = rec->sat[i];
  // A number the two-digit name field cannot show is left out with the other systems.
  const bool gps_or_glonass = t.system == satSystemGps || t.system == satSystemGlonass;
  bool named = gps_or_glonass && t.sv < 100;
  if (gps_or_glonass && !named && kept) e->ctl->unfit++;
  // Satellites beyond RNX_PLACES are passed over as well, which keeps each later index by place in
  // range.
  if (!named || e->count >= RNX_PLACES) return;
  uint8_t p = e->count;
  // The id holds the number as a raw byte, unlike the printed name, where satellite 7 of GPS is "G
  // 7".
  char id[2] = {t.system == satSystemGps ? 'G' : 'R', static_cast<char>(t.sv)};
  e->names[p][0] = id[0];
  e->names[p][1] = t.sv < 10 ? ' ' : static_cast<char>('0' + t.sv / 10);
  e->names[p][2] = static_cast<char>('0' + t.sv % 10);
  e->names[p][3] = '\0';
  const rnx_lock_sat_t* prev = nullptr;
  // Lock entries are filled for records the interval drops too, so that a loss between written
  // epochs is not missed.
  if (tracking) {
    prev = find_previous(e->ctl, p, t.sv, t.system);
    e->ctl->lock_now[p].sv = t.sv;
    e->ctl->lock_now[p].system = t.system;
  }
  sat_work_t w{};
  for (int j = 0; j < t.count; ++j) {
    signal_t s = signal_of(rec, i, j);
    // With an interval of 0 there is no tracking, and only flag 0x08 can then mark a loss.
    bool loss = tracking && track_lock(e->ctl, p, prev, j, s, kept);
    if (kept) map_signal(e->ctl, s, loss, &w);
  }
  if (kept) put_sat_obs(e, w, p, id);
  // Counted even when nothing is written, because the next satellite needs its own place in
  // lock_now.
  e->count++;
}

}  // namespace

int rnx_int_text(int64_t v, char* out) {
  char digits[24];
  int n = 0;
  // Taking the magnitude as unsigned also covers the lowest int64_t, whose negation would
  // overflow. With sign and final zero byte the text needs up to 21 bytes in out.
  uint64_t m = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  do {
    digits[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m);
  int k = 0;
  if (v < 0) out[k++] = '-';
  while (n) out[k++] = digits[--n];
  out[k] = '\0';
  return k;
}

double rnx_round_step(double x, double step) {
  // Only the fraction is rounded: 1.23456 with a step of 0.01 gives 1 + 0.01 * 23 = 1.23.
  double i = std::trunc(x);
  return i + step * static_cast<double>(round_half_away((x - i) / step));
}

bool rnx_fmt_obs(double x, char out[15]) {
  std::memset(out, ' ', 14);
  out[14] = '\0';
  double m = std::fabs(x);
  // Written as a negation so that NaN is refused too. The blanks set above are then the result.
  if (!(m < 1e10)) return false;
  if (m > kDigitLimit) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%14.3f", x);
    // Ten digits, the point and three decimals fill the 14 characters, so a negative number in
    // this range comes out longer and is refused.
    if (n != 14) return false;
    std::memcpy(out, buf, 15);
    return true;
  }
  int64_t whole = static_cast<int64_t>(m);
  int64_t thousandths = static_cast<int64_t>(std::floor((m - whole) * 1000.0 + 0.5));
  // Rounding can carry into the whole part: 5.9996 gives 1000 thousandths and becomes 6.000.
  if (thousandths >= 1000) {
    whole++;
    thousandths -= 1000;
  }
  char digits[24];
  int n = rnx_int_text(whole, digits);
  // The sign takes one of the ten columns, so a negative number may have nine digits. The test
  // comes before any digit is copied, which leaves out blank on refusal.
  if (n + (x < 0 ? 1 : 0) > 10) return false;
  int col = 10 - n;  // the integer digits end in column 10
  std::memcpy(out + col, digits, static_cast<size_t>(n));
  if (x < 0) out[col - 1] = '-';
  out[10] = '.';
  out[11] = static_cast<char>('0' + thousandths / 100);
  out[12] = static_cast<char>('0' + thousandths / 10 % 10);
  out[13] = static_cast<char>('0' + thousandths % 10);
  return true;
}

void rnx_reset_lock(rnx_ctl_t* ctl) {
  // Filling with 0xFF makes sv 255, which no satellite written here can have, and lock -1, which a
  // lock byte cannot equal. The next sight of each signal therefore counts as a loss.
  std::memset(ctl->lock_now, 0xFF, sizeof ctl->lock_now);
  std::memset(ctl->lock_prev, 0xFF, sizeof ctl->lock_prev);
}

void rnx_init(rnx_ctl_t* ctl) {
  ctl->type_count = 8;
  ctl->map_count = 24;
  std::memcpy(ctl->map, kDefaultMap, sizeof kDefaultMap);
  std::memset(ctl->names, 0, sizeof ctl->names);
  for (int i = 0; i < 8; ++i) std::memcpy(ctl->names[i], kDefaultNames[i], 3);
  std::memset(ctl->ids, 0, sizeof ctl->ids);
  std::memset(ctl->arcs, 0, sizeof ctl->arcs);
  // The zeros from memset are not enough, as order 0 means an arc that already has its first
  // value.
  for (auto& slot : ctl->arcs)
    for (rnx_arc_t& a : slot) a.order_last = a.order_now = -1;
  ctl->last_line[0] = '\0';
  ctl->last_line_length = 0;
  std::memset(ctl->clock_d, 0, sizeof ctl->clock_d);
  ctl->clock_order = -1;
  rnx_reset_lock(ctl);
  ctl->unfit = 0;
}

int rnx_put_rec27(const uint8_t* rec, uint16_t rec_len, char* text, uint32_t* len, uint32_t room,
                  rnx_ctl_t* ctl) {
  auto w = std::make_unique<rec27_work_t>();
  // Both failures return before the state is touched. The test of *len also keeps room - *len from
  // wrapping further down.
  if (*len > room || rec27_parse(rec, rec_len, w.get()) == 0) return J01_BAD_LENGTH;
  double clock_ms = get_scaled(w->head, R27_CLOCK, 3, -19, 1);
  uint32_t time = rec27_time(w.get());
  // With an interval of 30000 ms, a time of 60000 is kept and 61000 is dropped. A dropped record
  // still updates the lock tracking and returns J01_OK.
  bool kept = ctl->interval == 0 || time % ctl->interval == 0;
  bool tracking = ctl->interval != 0;
  // The state moves on only when the whole epoch fits.
  auto saved = std::make_unique<rnx_ctl_t>(*ctl);
  auto last = std::make_unique<crx_last_t>();
  std::memcpy(last->ids, ctl->ids, sizeof last->ids);
  std::memcpy(last->arcs, ctl->arcs, sizeof last->arcs);
  epoch_t e{ctl, last.get(), 0, {}, {}};
  for (int i = 0; i < w->head[R27_COUNT]; ++i) put_satellite(&e, w.get(), i, kept, tracking);
  // The whole table moves on after the last satellite, since find_previous may look at any place
  // of the old one while they are handled.
  if (tracking) std::memcpy(ctl->lock_prev, ctl->lock_now, sizeof ctl->lock_prev);
  std::string out = kept ? put_epoch(&e, time, rec27_week(w.get()), clock_ms) + e.sats : "";
  // The saved copy brings back arcs, lock tracking, last line, clock and the unfit count together,
  // so the caller can repeat the same record with more room.
  if (out.size() > room - *len) {
    *ctl = *saved;
    return RNX_NO_ROOM;
  }
  std::memcpy(text + *len, out.data(), out.size());
  *len += static_cast<uint32_t>(out.size());
  return J01_OK;
}
