// The one state of the C run-time's generator (win32/crt.h); its draws are inline there, so
// that a pass drawing millions of numbers pays no call for each.
#include "win32/crt.h"

std::atomic<unsigned int> _plx_rand_state{1u};
