/*
 * Compiles the index-error throw once, outside the inlined vector code.
 */
#include "vectors/ShaderTypes.h"

#include <stdexcept>

namespace ShaderTypes::detail {

// Handlers for std::logic_error catch this too.
void ThrowIndexOutOfRange() { throw std::out_of_range(""); }

}  // namespace ShaderTypes::detail
