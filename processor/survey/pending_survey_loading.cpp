/*
 * Reports survey loading as unavailable and returns errSilent for any arguments.
 */
#include "processor/front/fatal_errors.h"
#include "processor/front/unavailable.h"
#include "processor/survey/survey_loading.h"

int loadSurveyData(int, int) {
  reportUnavailable("Survey loading");
  return errSilent;
}
