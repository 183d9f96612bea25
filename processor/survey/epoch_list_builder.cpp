/*
 * Grows a station's epoch list for a caller that alternates next and settle and calls finish at
 * the end, with needNew_ telling whether the current record is already taken.
 */
#include "processor/survey/epoch_list_builder.h"

EpochRec* EpochListBuilder::next() {
  if (!needNew_) {
    clearEpochRecord(current_);
    return current_;
  }
  EpochRec* added = epochListOp(current_, 0);
  if (!added) return nullptr;
  // Only the first record has no predecessor, so only it sets the head.
  if (!current_) *head_ = added;
  current_ = added;
  *tail_ = added;
  needNew_ = false;
  return added;
}

void EpochListBuilder::settle(bool accepted) {
  needNew_ = accepted;
  if (accepted) ++accepted_;
}

void EpochListBuilder::finish() {
  if (needNew_ || accepted_ == 0 || !current_) return;
  current_ = epochListOp(current_, -3);
  *tail_ = current_;
}
