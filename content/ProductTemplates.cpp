/*
 * Gathers the four product templates, each made by its own function, into a list built afresh on
 * every call.
 */
#include "content/ProductTemplates.h"

#include "content/BookTemplate.h"
#include "content/BookletTemplate.h"
#include "content/BoxedPrintsTemplate.h"
#include "content/LoosePrintsTemplate.h"

namespace content {

std::vector<engine::ObjectTemplate> ProductTemplates() {
    return {BookTemplate(), BookletTemplate(), LoosePrintsTemplate(), BoxedPrintsTemplate()};
}

}  // namespace content
