// The public prototypes give each export the argument block a host pushes for it. (That every
// export is bound is the binding's own check: a missing one aborts the suite with its name.)
#include "api.h"

namespace {

// The sizes are those of 32-bit pointers; a 64-bit build (native or Windows) has no such block.
#if OSTREL_POINTER_BYTES == 4
#define OSTREL_CHECK_BLOCK(library, name, blockBytes)       \
    static_assert(argumentBlockOf(&::name) == (blockBytes), \
                  #name " takes " #blockBytes " bytes of arguments");
OSTREL_ALL_EXPORTS(OSTREL_CHECK_BLOCK)
#undef OSTREL_CHECK_BLOCK
#endif

}  // namespace
