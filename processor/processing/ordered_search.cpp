#include "processor/processing/ordered_search.h"

#include <cmath>
#include <queue>
#include <vector>

namespace {

constexpr double kFreeLevel = 1e-9;  // a diagonal this small (relative) leaves its level free

// f(z) = constant + sum over levels i of (y_i + sum_{j >= i} R_ij w_j)^2 with w_i = z_perm[i]:
// a QR decomposition of B that takes the column of the smallest remaining norm first, so that
// the levels walked first (the last ones) hold the largest diagonals.
struct Triangle {
  int n = 0;
  std::vector<double> r;  // n x n, upper
  std::vector<double> y;
  std::vector<int> perm;
  double constant = 0.0;
  double at(int i, int j) const { return r[static_cast<size_t>(i) * n + j]; }
};

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  double s = 0.0;
  for (size_t k = 0; k < a.size(); ++k) s += a[k] * b[k];
  return s;
}

Triangle decompose(int n, const double* c, const double* b) {
  Triangle t;
  t.n = n;
  t.r.assign(static_cast<size_t>(n) * n, 0.0);
  t.y.assign(n, 0.0);
  t.perm.assign(n, 0);
  std::vector<std::vector<double>> cols(n, std::vector<double>(n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) cols[j][i] = b[i * n + j];
  std::vector<double> rest(c, c + n);
  std::vector<std::vector<double>> row(n, std::vector<double>(n, 0.0));  // by original column
  std::vector<bool> used(n, false);
  double largest = 0.0;
  for (int j = 0; j < n; ++j) largest = std::fmax(largest, std::sqrt(dot(cols[j], cols[j])));
  for (int i = 0; i < n; ++i) {
    int pick = -1;
    double pickNorm = 0.0;
    for (int j = 0; j < n; ++j) {
      if (used[j]) continue;
      const double norm = std::sqrt(dot(cols[j], cols[j]));
      if (pick < 0 || norm < pickNorm) pick = j, pickNorm = norm;
    }
    used[pick] = true;
    t.perm[i] = pick;
    if (!(pickNorm > kFreeLevel * largest)) continue;  // dependent on the levels before: free
    std::vector<double> q = cols[pick];
    for (double& v : q) v /= pickNorm;
    row[i][pick] = pickNorm;
    for (int j = 0; j < n; ++j) {
      if (used[j]) continue;
      row[i][j] = dot(q, cols[j]);
      for (int k = 0; k < n; ++k) cols[j][k] -= row[i][j] * q[k];
    }
    t.y[i] = dot(q, rest);
    for (int k = 0; k < n; ++k) rest[k] -= t.y[i] * q[k];
  }
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) t.r[static_cast<size_t>(i) * n + j] = row[i][t.perm[j]];
  t.constant = dot(rest, rest);
  return t;
}

struct Walk {
  const Triangle& t;
  int halfWidth;
  int keep;
  int64_t limit;
  const BoxEvaluator& evaluate;
  const BoxProgress& progress;
  std::vector<int> w;            // by level
  std::vector<int8_t> z;         // by original index
  std::priority_queue<double> best;  // the keep smallest exact values
  OrderedSearchCounts counts;
  double fraction = 0.0;
  int progressLevel = 0;  // the deepest level whose values the progress counts

  void advance(double part) {
    fraction += part;
    progress(fraction < 1.0 ? fraction : 1.0);
  }

  double excess = 0.0;  // the most f has exceeded an exact value so far

  // What f may reach for a vector whose exact value is among the best: the margins, and twice
  // the largest excess of f seen (a start far from the solution makes f less exact).
  double bound() const {
    if (static_cast<int>(best.size()) < keep) return INFINITY;
    return best.top() * (1.0 + orderedSearchRelativeMargin) + orderedSearchAbsoluteMargin +
           2.0 * excess;
  }

  void leaf(double f) {
    for (int i = 0; i < t.n; ++i) z[t.perm[i]] = static_cast<int8_t>(w[i]);
    const double value = evaluate(z.data());
    ++counts.evaluated;
    if (f - value > excess) excess = f - value;
    if (static_cast<int>(best.size()) < keep) {
      best.push(value);
    } else if (value < best.top()) {
      best.pop();
      best.push(value);
    }
  }

  // The values of level i nearest the centre first; false when the walk must stop.
  bool level(int i, double partial, double share) {
    ++counts.nodes;
    double s = t.y[i];
    for (int j = i + 1; j < t.n; ++j) s += t.at(i, j) * w[j];
    const double d = t.at(i, i);
    const int width = 2 * halfWidth + 1;
    double centre = d != 0.0 ? -s / d : 0.0;
    if (centre > halfWidth) centre = halfWidth;
    if (centre < -halfWidth) centre = -halfWidth;
    const int first = static_cast<int>(std::lround(centre));
    // Zigzag around the centre: first, then the nearer side of it, alternating while both last.
    int below = first - 1, above = first + 1;
    int visited = 0;
    for (int next = first; visited < width; ++visited) {
      const double term = (s + d * next) * (s + d * next);
      const bool tracked = i >= progressLevel;
      if (partial + term > bound()) {
        if (tracked) advance(share / width * (d == 0.0 ? width - visited : 1));
        if (d == 0.0) break;  // a free level: every value has the same term
        // This side is done; only the other side may still fit.
        if (next <= first) below = -halfWidth - 1;
        if (next >= first) above = halfWidth + 1;
      } else {
        w[i] = next;
        if (i == 0) {
          leaf(partial + term);
          if (counts.evaluated >= limit) return false;
        } else if (!level(i - 1, partial + term, share / width)) {
          return false;
        }
        if (i == progressLevel) advance(share / width);
      }
      const bool canBelow = below >= -halfWidth, canAbove = above <= halfWidth;
      if (!canBelow && !canAbove) break;
      const bool takeBelow =
          canBelow && (!canAbove || std::fabs(below - centre) <= std::fabs(above - centre));
      next = takeBelow ? below-- : above++;
    }
    return true;
  }
};

}  // namespace

OrderedSearchCounts orderedBoxSearch(int n, const double* c, const double* b, int halfWidth,
                                     int keep, int64_t evaluationLimit,
                                     const BoxEvaluator& evaluate, const BoxProgress& progress) {
  if (n < 1 || n > orderedSearchMaxSize || halfWidth < 0 || keep < 1) return {};
  const Triangle t = decompose(n, c, b);
  Walk walk{t, halfWidth, keep, evaluationLimit, evaluate, progress, std::vector<int>(n, 0),
            std::vector<int8_t>(n, 0), {}, {}, 0.0, n > 3 ? n - 3 : 0};
  if (!walk.level(n - 1, t.constant, 1.0)) walk.counts.complete = false;
  progress(1.0);
  return walk.counts;
}
