// The main paths' vector form for one level: the steps, then the chunk runner that runs them.
// Included in each level's namespace (x86/each_level.h); no include guard.
#include "block_steps-inl.h"
// The runner after the steps it runs.
#include "block_runner-inl.h"
