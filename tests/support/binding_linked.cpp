// Binding by linking: the natively built shared libraries, or the DLLs through their import
// libraries.
#include "api.h"

const Api& api() {
    static const Api bound = {
#define OSTREL_API_LINKED(library, name, bytes) &::name,
        OSTREL_ALL_EXPORTS(OSTREL_API_LINKED)
#undef OSTREL_API_LINKED
    };
    return bound;
}
