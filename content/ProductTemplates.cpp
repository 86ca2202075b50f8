#include "content/ProductTemplates.h"

#include "content/LoosePrintsTemplate.h"

namespace content {

std::vector<engine::ObjectTemplate> ProductTemplates() { return {LoosePrintsTemplate()}; }

}  // namespace content
