// Access to caller memory that is only guaranteed 4-byte alignment. A 32-bit Windows caller's f64
// arrays may sit on a 4-byte boundary; the compiler must not assume more (a vectoriser that peels a
// loop to reach 16-byte alignment of a "double*" would fault otherwise).
#pragma once

#include <cstddef>
#include <cstring>

namespace ostrel {

// T on any boundary, still a T to the compiler's alias analysis.
template <class T>
struct Unaligned {
    typedef T __attribute__((aligned(1))) type;
};

// A store through the one-byte-aligned T rather than memcpy: memcpy may write any object, so after
// each one the compiler would read the call's own records and cursors again, while a store of a
// double or a float cannot change them.
template <class T>
inline void storeUnaligned(T* destination, T value) {
    *reinterpret_cast<typename Unaligned<T>::type*>(destination) = value;
}

// The T at byte `offset` of a caller's record, read as the record's bytes.
template <class T>
inline T loadAt(const void* record, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const unsigned char*>(record) + offset, sizeof value);
    return value;
}

template <class T>
inline T loadUnaligned(const T* source) {
    return loadAt<T>(source, 0);
}

}  // namespace ostrel
