// The interactive data tools and the processing-options menu.
#pragma once

// 1 when both stations' lists exist; otherwise says so, waits for a key and returns 0.
int surveyDataLoaded();
int processingOptionsMenu();  // 1 when left with ESC
void modifyStartStopTimes();
void deleteSurveyData();
void displaySurveyData();
