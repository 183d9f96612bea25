/*
 * Parses RINEX text back into epochs, either from fixed columns or by undoing Compact RINEX's
 * differences. Both readers walk the lines with one running index and share the header and
 * epoch-field parsers, so they fill the same structures. A problem is noted in the error text,
 * which ends the epoch loop and leaves the epochs read so far in the result. When types are passed
 * in, no header is read and the text must begin at an epoch line.
 */
#include "tests/support/rinex_reader.h"

#include <cstdlib>
#include <sstream>

namespace {

// Empty lines inside the text are kept, because an empty clock line has a meaning in Compact
// RINEX.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

// Counts from 0, so (60, 20) is RINEX columns 61 to 80. A short line gives a shorter or empty text
// where substr alone would throw.
std::string columns(const std::string& s, size_t from, size_t n) {
  return from < s.size() ? s.substr(from, n) : std::string();
}

bool blank(const std::string& s) { return s.find_first_not_of(' ') == std::string::npos; }

int intAt(const std::string& s, size_t from, size_t n) {
  return std::atoi(columns(s, from, n).c_str());
}

// The header up to END OF HEADER; returns the index of the first line after it.
size_t readHeader(const std::vector<std::string>& ls, size_t i, RinexFile* f) {
  for (; i < ls.size(); ++i) {
    std::string label = columns(ls[i], 60, 20);
    while (!label.empty() && label.back() == ' ') label.pop_back();
    f->header[label].push_back(columns(ls[i], 0, 60));
    if (label == "# / TYPES OF OBSERV") {
      for (int k = 0; k < 9; ++k) {
        std::string t = columns(ls[i], 10 + 6 * k, 2);
        // The limit comes from the first such line, which was stored just above. With 12 types,
        // nine come from that line and three from its continuation.
        if (!blank(t) && static_cast<int>(f->types.size()) < intAt(f->header[label][0], 0, 6))
          f->types.push_back(t);
      }
    }
    if (label == "END OF HEADER") return i + 1;
  }
  f->error = "no END OF HEADER";
  return i;
}

// Epoch line fields (RINEX columns; Compact RINEX has the same columns).
bool readEpochFields(const std::string& l, RinexEpoch* e) {
  // The satellite count ends at column 32, so a shorter line cannot hold it.
  if (l.size() < 32) return false;
  e->year = intAt(l, 1, 2);
  e->month = intAt(l, 4, 2);
  e->day = intAt(l, 7, 2);
  e->hour = intAt(l, 10, 2);
  e->minute = intAt(l, 13, 2);
  e->second = std::atof(columns(l, 15, 11).c_str());
  e->flag = intAt(l, 28, 1);
  return true;
}

// A field is 16 characters: 14 for the value, then one each for lli and strength. Flags cut off by
// a short line read as spaces.
RinexObs obsField(const std::string& l, size_t at) {
  RinexObs o;
  std::string v = columns(l, at, 14);
  o.present = !blank(v);
  if (o.present) o.value = std::atof(v.c_str());
  std::string f = columns(l, at + 14, 2);
  o.lli = f.size() > 0 ? f[0] : ' ';
  o.strength = f.size() > 1 ? f[1] : ' ';
  return o;
}

}  // namespace

RinexFile readRinexObs(const std::string& text, std::vector<std::string> types) {
  RinexFile f;
  std::vector<std::string> ls = lines(text);
  size_t i = 0;
  f.types = types;
  if (types.empty()) i = readHeader(ls, 0, &f);
  const size_t n = f.types.size();
  // Five observations fit on a line, rounded up: 7 types take (7 + 4) / 5 = 2 lines.
  const size_t perSat = (n + 4) / 5;
  while (f.error.empty() && i < ls.size()) {
    RinexEpoch e;
    const std::string& head = ls[i++];
    if (!readEpochFields(head, &e)) {
      f.error = "epoch line: " + head;
      break;
    }
    int count = intAt(head, 29, 3);
    std::string clock = columns(head, 68, 12);
    e.hasClock = !blank(clock);
    e.clock = std::atof(clock.c_str());
    for (int s = 0; s < count; ++s) {
      // The first line holds 12 satellites, so the 13th (s = 12) moves on to a continuation line,
      // whose first 32 columns must be blank.
      if (s > 0 && s % 12 == 0) {
        if (i >= ls.size() || !blank(columns(ls[i], 0, 32))) {
          f.error = "continuation line";
          break;
        }
        ++i;
      }
      // The index has already passed the continuation line, hence i - 1.
      const std::string& l = s < 12 ? head : ls[i - 1];
      e.sats.push_back(columns(l, 32 + 3 * (s % 12), 3));
    }
    for (int s = 0; s < count && f.error.empty(); ++s) {
      std::vector<RinexObs> obs;
      for (size_t k = 0; k < perSat; ++k) {
        if (i >= ls.size()) {
          f.error = "observation lines";
          break;
        }
        const std::string& l = ls[i++];
        if (l.size() > 80) f.error = "line longer than 80";
        for (size_t t = 5 * k; t < n && t < 5 * k + 5; ++t) obs.push_back(obsField(l, 16 * (t % 5)));
      }
      e.obs.push_back(obs);
    }
    f.epochs.push_back(e);
  }
  return f;
}

namespace {

// A series of Compact RINEX: the value and its differences up to the arc's order.
struct Series {
  bool active = false;
  int order = 0;
  int count = 0;
  // d[0] is the running value and d[k] its latest k-th difference.
  long long d[4] = {0, 0, 0, 0};
};

// "n&value" starts an arc; otherwise the n-th difference (n growing with the arc to its order).
bool decodeSeries(const std::string& field, Series* s, long long* value) {
  size_t amp = field.find('&');
  if (amp != std::string::npos) {
    s->active = true;
    s->order = std::atoi(field.substr(0, amp).c_str());
    s->count = 1;
    s->d[0] = std::atoll(field.substr(amp + 1).c_str());
    for (int k = 1; k < 4; ++k) s->d[k] = 0;
    *value = s->d[0];
    // Orders above 3 are refused because d has four entries.
    return s->order >= 0 && s->order <= 3;
  }
  if (!s->active) return false;
  int k = s->count < s->order ? s->count : s->order;
  s->d[k] = std::atoll(field.c_str());
  // Runs from the highest difference down, so each sum uses the one just updated. After "3&1000",
  // the fields 50, 5 and 2 give 1050, 1105 and 1167.
  for (int j = k - 1; j >= 0; --j) s->d[j] += s->d[j + 1];
  s->count++;
  *value = s->d[0];
  return true;
}

// Applies a difference text to the last text: blank keeps, "&" clears, others replace.
void applyDiff(const std::string& diff, std::string* last) {
  // The kept text only grows; a shorter difference leaves its tail alone. "G 5" with two blanks
  // and a 7 becomes "G 7".
  if (last->size() < diff.size()) last->resize(diff.size(), ' ');
  for (size_t i = 0; i < diff.size(); ++i) {
    if (diff[i] == '&') (*last)[i] = ' ';
    else if (diff[i] != ' ') (*last)[i] = diff[i];
  }
}

// What one satellite carries from epoch to epoch: a series per type and a flag text with two
// characters per type.
struct SatState {
  std::vector<Series> series;
  std::string flags;
};

}  // namespace

RinexFile readCompactRinex(const std::string& text, std::vector<std::string> types) {
  RinexFile f;
  std::vector<std::string> ls = lines(text);
  size_t i = 0;
  f.types = types;
  if (types.empty()) {
    if (ls.empty() || columns(ls[0], 60, 20) != "CRINEX VERS   / TYPE") {
      f.error = "no CRINEX VERS / TYPE";
      return f;
    }
    // The first two lines are Compact RINEX's own header, so the ordinary one starts at index 2.
    i = readHeader(ls, 2, &f);
  }
  const size_t n = f.types.size();
  std::string epochLine;
  Series clock;
  std::map<std::string, SatState> sats;
  while (f.error.empty() && i + 1 < ls.size()) {
    const std::string& diff = ls[i++];
    // The "&" stays in the first column, which readEpochFields does not read.
    if (!diff.empty() && diff[0] == '&') epochLine = diff;
    else applyDiff(diff, &epochLine);
    RinexEpoch e;
    if (!readEpochFields(epochLine, &e)) {
      f.error = "epoch line";
      break;
    }
    int count = intAt(epochLine, 29, 3);
    // Compact RINEX keeps all satellites on one long line, without continuations.
    for (int s = 0; s < count; ++s) e.sats.push_back(columns(epochLine, 32 + 3 * s, 3));
    const std::string& clockLine = ls[i++];
    e.hasClock = !clockLine.empty();
    long long c = 0;
    if (e.hasClock && !decodeSeries(clockLine, &clock, &c)) f.error = "clock line";
    e.clock = c * 1e-9;
    // Holds just this epoch's satellites and then replaces the old map. A satellite that misses an
    // epoch loses its state and has to start new arcs.
    std::map<std::string, SatState> next;
    for (const std::string& name : e.sats) {
      if (i >= ls.size()) {
        f.error = "satellite lines";
        break;
      }
      const std::string& l = ls[i++];
      SatState st = sats.count(name) ? sats[name] : SatState{};
      st.series.resize(n);
      st.flags.resize(2 * n, ' ');
      std::vector<RinexObs> obs(n);
      size_t pos = 0;
      for (size_t t = 0; t < n; ++t) {
        // One space ends each field, so two in a row mark a missing observation. With three types,
        // "12  7 &" gives 12, nothing, 7, and "&" as the flag difference.
        size_t stop = pos < l.size() ? l.find(' ', pos) : std::string::npos;
        std::string field = pos < l.size() ? l.substr(pos, stop == std::string::npos ? std::string::npos : stop - pos) : "";
        pos = stop == std::string::npos ? l.size() + 1 : stop + 1;
        if (field.empty()) {
          // A gap ends the arc, so the next value must bring its own "n&".
          st.series[t].active = false;
          continue;
        }
        long long v = 0;
        if (!decodeSeries(field, &st.series[t], &v)) f.error = "series of " + name;
        obs[t].present = true;
        obs[t].value = v / 1000.0;
      }
      // Must come before the flags are read below; without any text here the previous epoch's
      // flags carry over.
      if (pos < l.size()) applyDiff(l.substr(pos), &st.flags);
      for (size_t t = 0; t < n; ++t) {
        obs[t].lli = st.flags[2 * t];
        obs[t].strength = st.flags[2 * t + 1];
      }
      e.obs.push_back(obs);
      next[name] = st;
    }
    sats = next;
    f.epochs.push_back(e);
  }
  return f;
}
