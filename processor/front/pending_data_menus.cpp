/*
 * Answers each data menu action with an unavailable notice; the survey check also returns 0 (not
 * loaded) and the options menu returns 1.
 */
#include "processor/front/data_menus.h"
#include "processor/front/unavailable.h"

int surveyDataLoaded() {
  reportUnavailable("Survey data");
  return 0;
}

int processingOptionsMenu() {
  reportUnavailable("The processing-options menu");
  return 1;
}

void modifyStartStopTimes() { reportUnavailable("Modifying start and stop times"); }
void deleteSurveyData() { reportUnavailable("Deleting survey data"); }
void displaySurveyData() { reportUnavailable("Displaying survey data"); }
