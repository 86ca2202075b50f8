#include "content/ProductTemplates.h"

namespace preview {

std::vector<engine::ObjectTemplate> ProductTemplates() { return {}; }

}  // namespace preview
