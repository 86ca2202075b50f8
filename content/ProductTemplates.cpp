#include "content/ProductTemplates.h"

#include "content/BookletTemplate.h"
#include "content/BoxedPrintsTemplate.h"
#include "content/LoosePrintsTemplate.h"

namespace content {

std::vector<engine::ObjectTemplate> ProductTemplates() {
    return {BookletTemplate(), LoosePrintsTemplate(), BoxedPrintsTemplate()};
}

}  // namespace content
