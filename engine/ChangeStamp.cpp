/*
 * Numbers come from one atomic counter, the first being 1.
 */
#include "engine/ChangeStamp.h"

#include <atomic>

namespace engine {

uint64_t NextChangeStamp() {
    static std::atomic<uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace engine
