// How each system's file keeps the cause of its last failure for last_error.
#pragma once

// Keep the cause of a failure (a number of the system's own, or one of the
// refusals of sys.h); return what the caller returns for a failure.
int failed(int error);       // -1
bool not_done(int error);    // false

// The words for one of the refusals of sys.h; null for a system's own error.
const char* refusal_text(int error);
