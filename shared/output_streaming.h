// When a block operation writes its output with non-temporal stores.
#pragma once

#include <cstdint>

namespace ostrel {

// Outputs of at least this many bytes are written with non-temporal stores: that far past the
// caches a host cannot read them back from a cache anyway, and each line then costs one write to
// memory instead of a read and a write. Smaller outputs go through the caches, ready for the host.
// Measured with bench/ on the machines the libraries are benchmarked on (32 MiB of third-level
// cache): up to 16 MiB of output ordinary stores are faster, at 32 MiB the two are even, from
// 64 MiB on non-temporal stores take a quarter to a third less time.
inline constexpr uint64_t kStreamingBytes = uint64_t{32} << 20;

}  // namespace ostrel
