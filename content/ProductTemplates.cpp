#include "content/ProductTemplates.h"

#include "content/LoosePrintsTemplate.h"

namespace preview {

std::vector<engine::ObjectTemplate> ProductTemplates() { return {LoosePrintsTemplate()}; }

}  // namespace preview
