// How the loaders grow a station's epoch list: a new record at the tail for each epoch; a record
// whose epoch was rejected is cleared and used for the next one; at the end a record left
// without an accepted epoch is removed.
#pragma once
#include "processor/survey/epoch_store.h"

class EpochListBuilder {
 public:
  EpochListBuilder(EpochRec** head, EpochRec** tail) : head_(head), tail_(tail) {}

  // The record the next epoch is filled into, zeroed; null without memory.
  EpochRec* next();
  // Whether the record now holds an accepted epoch (the next epoch then needs a new record).
  void settle(bool accepted);
  // Removes a trailing record that holds no accepted epoch.
  void finish();

  int accepted() const { return accepted_; }

 private:
  EpochRec** head_;
  EpochRec** tail_;
  EpochRec* current_ = nullptr;
  bool needNew_ = true;
  int accepted_ = 0;
};
