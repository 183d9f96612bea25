#include "rawdata/rinex_obs.h"
int rnx_put_rec27(const uint8_t*, uint16_t, char*, uint32_t*, uint32_t, rnx_ctl_t*) { return 1; }
