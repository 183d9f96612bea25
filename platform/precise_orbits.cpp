#include "platform/precise_orbits.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_names.h"
#include "platform/file_registry.h"
#include "platform/leap_seconds.h"

namespace {

const size_t kPoints = 10;
const double kBadClockMicroseconds = 999999.0;

// Reads one line without its line end; an overlong line is cut and its rest skipped.
bool readLine(FILE* f, char* buf, size_t size) {
  if (!std::fgets(buf, static_cast<int>(size), f)) return false;
  size_t len = std::strlen(buf);
  if (len > 0 && buf[len - 1] != '\n') {
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') {
    }
  }
  while (len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r')) buf[--len] = '\0';
  return true;
}

// A fixed-width numeric field of a line; false when the line is too short or it holds no number.
bool field(const char* line, size_t start, size_t width, double& out) {
  const size_t len = std::strlen(line);
  if (len <= start) return false;
  char text[32] = {};
  std::memcpy(text, line + start, std::min(width, std::min(len - start, sizeof text - 1)));
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != text && std::isfinite(out);
}

// Seconds to add to a time of the file's time system to make it GPS time.
double timeSystemOffset(const std::string& system, double utcSeconds) {
  if (system == "TAI") return -19.0;
  if (system == "UTC") return gpsUtcOffsetAtUtc(utcSeconds);
  if (system == "GLO") return -3 * 3600.0 + gpsUtcOffsetAtUtc(utcSeconds - 3 * 3600.0);
  return 0.0;
}

// Index of the first sample at or after t; samples are sorted by time.
size_t firstAtOrAfter(const std::vector<EphDll::Sample>& s, double t) {
  return std::lower_bound(s.begin(), s.end(), t,
                          [](const EphDll::Sample& a, double v) { return a.t < v; }) -
         s.begin();
}

// The samples bracketing t (equal when t is a sample time), no farther than the gap limit.
bool bracket(const std::vector<EphDll::Sample>& s, double t, size_t& lo, size_t& hi) {
  if (s.empty() || !(t >= s.front().t) || !(t <= s.back().t)) return false;
  hi = firstAtOrAfter(s, t);
  lo = s[hi].t == t ? hi : hi - 1;
  return t - s[lo].t <= EphDll::kMaxGap && s[hi].t - t <= EphDll::kMaxGap;
}

// An epoch line's calendar fields as a receiver's clock can show them; other lines start no
// epoch (their records are not taken).
constexpr int maxWeek = 9999;
bool plausibleEpoch(int y, int m, int d, int h, int mi, double s) {
  return y >= 1980 && y <= 2150 && m >= 1 && m <= 12 && d >= 1 && d <= 31 && h >= 0 && h <= 24 &&
         mi >= 0 && mi <= 59 && s >= 0.0 && s <= 61.0;
}

// Lagrange interpolation of the position over n samples from first, with its time derivative.
void lagrange(const EphDll::Sample* p, size_t n, double t, double pos[3], double vel[3]) {
  for (int a = 0; a < 3; ++a) pos[a] = vel[a] = 0.0;
  for (size_t i = 0; i < n; ++i) {
    double li = 1.0, dli = 0.0;
    for (size_t k = 0; k < n; ++k) {
      if (k == i) continue;
      double term = 1.0 / (p[i].t - p[k].t);
      for (size_t j = 0; j < n; ++j) {
        if (j != i && j != k) term *= (t - p[j].t) / (p[i].t - p[j].t);
      }
      dli += term;
      li *= (t - p[k].t) / (p[i].t - p[k].t);
    }
    for (int a = 0; a < 3; ++a) {
      pos[a] += li * p[i].v[a];
      vel[a] += dli * p[i].v[a];
    }
  }
}

}  // namespace

EphDll::EphDll(int type) : orbitType(type) {}

EphDll::~EphDll() = default;

void EphDll::SetOrbitType(int type) {
  orbitType = type;
  loaded = false;
}

void EphDll::setOrbitPath(const char* path) {
  folder = (path && *path) ? path : ".";
  loaded = false;
}

void EphDll::Load() {
  loaded = true;
  series.clear();
  baseDay = -1;
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir)) names.push_back(e->d_name);
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const bool orb = endsWithNoCase(name, ".orb");
    if (orb || endsWithNoCase(name, ".sp3")) ReadFile(folder + "/" + name, orb);
  }
  for (auto& [sat, s] : series) {
    for (std::vector<Sample>* v : {&s.positions, &s.clocks}) {
      std::stable_sort(v->begin(), v->end(), [](const Sample& a, const Sample& b) { return a.t < b.t; });
      v->erase(std::unique(v->begin(), v->end(),
                           [](const Sample& a, const Sample& b) { return a.t == b.t; }),
               v->end());
    }
  }
}

void EphDll::ReadFile(const std::string& path, bool orbFile) {
  FILE* f = openTrackedFile(path.c_str(), "r");
  if (!f) return;
  char line[512];
  bool sp3 = false;
  std::string timeSystem;
  double epoch = NAN;
  for (bool first = true; readLine(f, line, sizeof line); first = false) {
    if (first && line[0] == '#') {
      sp3 = line[1] == 'c' || line[1] == 'd';
      if (!sp3) break;
      continue;
    }
    if (first && !orbFile) break;  // an SP3 name without an SP3-c/d header
    if (sp3 && timeSystem.empty() && std::strncmp(line, "%c", 2) == 0 && std::strlen(line) >= 12) {
      timeSystem.assign(line + 9, 3);
    } else if (sp3 && std::strncmp(line, "EOF", 3) == 0) {
      break;
    } else if (line[0] == '*') {
      int y, m, d, h, mi, week;
      double s, ms;
      if (sp3 && std::sscanf(line + 1, "%d %d %d %d %d %lf", &y, &m, &d, &h, &mi, &s) == 6 &&
          plausibleEpoch(y, m, d, h, mi, s)) {
        const long day = calendarDaysSinceGpsOrigin(y, m, d);
        double sod = h * 3600.0 + mi * 60.0 + s;
        sod += timeSystemOffset(timeSystem, day * 86400.0 + sod);
        if (baseDay < 0) baseDay = day;
        epoch = (day - baseDay) * 86400.0 + sod;
      } else if (!sp3 && std::sscanf(line + 1, "%d %lf", &week, &ms) == 2 && week >= 0 &&
                 week <= maxWeek && std::isfinite(ms)) {
        if (baseDay < 0) baseDay = week * 7L;
        epoch = (week * 7L - baseDay) * 86400.0 + ms / 1000.0;
      } else {
        epoch = NAN;
      }
    } else if (line[0] == 'P' && !std::isnan(epoch)) {
      AddLine(line, epoch);
    }
  }
  closeTrackedFile(f);
}

// A position record: "P", system letter, two-digit number, X Y Z (km) and clock (us).
void EphDll::AddLine(const char* line, double epoch) {
  if (line[1] != 'G' && line[1] != ' ') return;
  double number, x, y, z, clock;
  if (!field(line, 2, 2, number) || number < 1 || number > 99) return;
  if (!field(line, 4, 14, x) || !field(line, 18, 14, y) || !field(line, 32, 14, z)) return;
  Series& s = series[static_cast<int>(number)];
  if (x != 0.0 || y != 0.0 || z != 0.0) {
    s.positions.push_back({epoch, {x * 1000.0, y * 1000.0, z * 1000.0}});
  }
  if (field(line, 46, 14, clock) && std::fabs(clock) < kBadClockMicroseconds) {
    s.clocks.push_back({epoch, {clock * 1e-6, 0.0, 0.0}});
  }
}

int EphDll::xsat7(int sat, const Gps_Time& t, double state[7]) {
  if (orbitType != kPreciseOrbits) return 0;
  if (!loaded) Load();
  const auto it = series.find(sat);
  if (it == series.end()) return 0;
  const double tq = (t.week * 7L - baseDay) * 86400.0 + t.seconds;
  const std::vector<Sample>& pos = it->second.positions;
  const std::vector<Sample>& clk = it->second.clocks;
  size_t lo, hi, clo, chi;
  if (!bracket(pos, tq, lo, hi) || !bracket(clk, tq, clo, chi)) return 0;

  const size_t n = std::min(kPoints, pos.size());
  size_t start = hi >= n / 2 ? hi - n / 2 : 0;
  if (start + n > pos.size()) start = pos.size() - n;
  lagrange(&pos[start], n, tq, state, state + 3);

  const Sample& a = clk[clo];
  const Sample& b = clk[chi];
  state[6] = clo == chi ? a.v[0] : a.v[0] + (b.v[0] - a.v[0]) * (tq - a.t) / (b.t - a.t);
  return 1;
}
