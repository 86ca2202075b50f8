#include "content/ProductTemplates.h"

#include "content/BoxedPrintsTemplate.h"
#include "content/LoosePrintsTemplate.h"

namespace content {

std::vector<engine::ObjectTemplate> ProductTemplates() { return {LoosePrintsTemplate(), BoxedPrintsTemplate()}; }

}  // namespace content
