// Reports a capability that this build does not have yet: one clear line on the console.
#pragma once

void reportUnavailable(const char* capability);
