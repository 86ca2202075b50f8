// NextChangeStamp: the numbers that version counters (Mesh, Material) take.
//
// Process-wide and increasing, so a version names one content only: an
// object allocated where a destroyed one lived never shows a version that a
// cache kept for its predecessor.
// Any thread.
#pragma once

#include <cstdint>

namespace engine {

uint64_t NextChangeStamp();

}  // namespace engine
