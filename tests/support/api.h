// The exports as the suite calls them: through the headers' function-pointer types, which a binding
// fills. Natively and in the import-library build they point at the linked functions (so a type
// that disagrees with its prototype does not compile); in the load-by-name build they come from
// LoadLibrary and OSTREL_GET_PROC, as a host binds the DLLs.
#pragma once

#include <cstddef>
#include <tuple>

#include "exports.h"

struct Api {
#define OSTREL_API_MEMBER(library, name, bytes) PFN_##name name;
    OSTREL_ALL_EXPORTS(OSTREL_API_MEMBER)
#undef OSTREL_API_MEMBER
};

// The bound exports; the binding is made once, on first use.
const Api& api();

// The stdcall argument block of a prototype: each argument takes a multiple of 4 bytes.
template <class Result, class... Arguments>
constexpr size_t argumentBlockOf(Result(OSTREL_CALL*)(Arguments...)) {
    return (((sizeof(Arguments) + 3) / 4 * 4) + ... + 0);
}
