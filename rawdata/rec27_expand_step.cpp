/*
 * Expands the context's raw record by the type in its third byte and leaves the work record empty
 * unless that succeeds.
 */
#include "rawdata/rec27_expand_step.h"

#include "rawdata/expand_context.h"

uint8_t expand_rec27_record(j01_expand_t* ctx, uint8_t check) {
  const rec_buf_t& in = ctx->raw_rec;
  rec_buf_t& out = ctx->work_rec;
  uint16_t length = 0;
  uint8_t status = rec27_expand_default(in.data[2], in.data, in.fill, out.data, sizeof out.data,
                                        &length, &ctx->rec27State, check);
  out.fill = status == J01_OK ? length : 0;
  return status;
}
