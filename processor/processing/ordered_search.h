// An ordered, bounded enumeration of the integer vectors of a box by a quadratic form
// f(z) = |c + B z|^2 (as in LAMBDA-style ambiguity searches): the box is walked level by level
// nearest value first, and a branch ends as soon as its part of f exceeds the bound that the
// best values found so far set. What the bound leaves out cannot be among the best.
#pragma once
#include <cstdint>
#include <functional>

struct OrderedSearchCounts {
  int64_t nodes = 0;      // partial vectors entered
  int64_t evaluated = 0;  // complete vectors handed to the evaluator
  bool complete = true;   // false: stopped at the evaluation limit
};

// The evaluator's exact value of a vector (on f's scale); the bound is the keep-th smallest of
// these, widened by a margin for the difference between f and the exact value.
using BoxEvaluator = std::function<double(const int8_t* z)>;
// The walk's progress, 0 to 1.
using BoxProgress = std::function<void(double fraction)>;

// Every z with |z_k| <= halfWidth whose f can lie within the bound is evaluated; b is n x n, row
// by row, n at most orderedSearchMaxSize. Stops after evaluationLimit evaluations.
OrderedSearchCounts orderedBoxSearch(int n, const double* c, const double* b, int halfWidth,
                                     int keep, int64_t evaluationLimit,
                                     const BoxEvaluator& evaluate, const BoxProgress& progress);

constexpr int orderedSearchMaxSize = 64;
// f may fall short of the exact value by this much (relative, and absolute on f's scale).
constexpr double orderedSearchRelativeMargin = 0.01;
constexpr double orderedSearchAbsoluteMargin = 1e-4;
