// Whether the integers of the final baseline can be trusted, judged by the search's quality
// factor and the residual rms of the fixed lanes; one warning line after the final report
// (console and results file) when they cannot.
#pragma once
#include <cstddef>

struct BaselineReport;

// Below it the runner-up candidate's mean rms lies within twice the best one's.
constexpr double trustedQualityFactor = 4.0;
// From it on (lanes) a lane's residuals no longer stay, at two sigma, within the 0.2 cycles the
// slip fixer accepts as the distance of an estimate from its integer.
constexpr double untrustedResidualRms = 0.1;

// The quality factor of the latest integer search.
void noteSearchQuality(double quality);

// The warning for the three lanes of a final report and a quality factor; false (and an empty
// text) when the integers can be trusted.
bool reliabilityWarning(const BaselineReport& report, double quality, char* text, size_t size);

// After the final baseline report: the warning line of the latest search, if any.
void printReliabilityWarning(const BaselineReport& report);
