// Access to caller memory that is only guaranteed 4-byte alignment. A 32-bit Windows caller's f64
// arrays may sit on a 4-byte boundary; going through memcpy keeps the compiler from assuming more
// (a vectoriser that peels a loop to reach 16-byte alignment of a "double*" would fault otherwise).
#pragma once

#include <cstring>

namespace ostrel {

template <class T>
inline void storeUnaligned(T* destination, T value) {
    std::memcpy(static_cast<void*>(destination), &value, sizeof value);
}

template <class T>
inline T loadUnaligned(const T* source) {
    T value;
    std::memcpy(&value, static_cast<const void*>(source), sizeof value);
    return value;
}

}  // namespace ostrel
