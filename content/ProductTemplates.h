// ProductTemplates: the object templates of the products this build has,
// each named after the product type it serves ("loosePrints", ...). Each
// template builds a root object that carries exactly one product controller.
// The scene coordinator instantiates them; they hold no state of their own.
#pragma once

#include <vector>

#include "engine/Scene.h"

namespace content {

std::vector<engine::ObjectTemplate> ProductTemplates();

}  // namespace content
