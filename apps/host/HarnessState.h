// HarnessState: the `state` line of the host harness, one JSON object with
// what a script may want to check: the product, the backdrop and curtain,
// the paging, the camera, the texture elements and the product's parts
// ("prints" for loose prints and for the prints of a box, "box" for the box).
// Members keep their names once added, so scripts can rely on them.
#pragma once

#include <nlohmann/json.hpp>

namespace preview {

class Preview;

nlohmann::ordered_json DescribeState(Preview& preview);

}  // namespace preview
