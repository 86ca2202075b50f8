// BookState: the "book" member of the host harness's `state` line, present
// whenever the product is a bound book (hardback or softcover). Scripts
// outside the project read these names; they keep them once added.
//
// A face names the texture actually bound to "_MainTex" of that material,
// by identity against the texture manager: "page:N" for element N's
// texture, "front", "spine" and "back" for the cover images, null when no
// texture is bound (or it was destroyed) or when it is none of those.
#pragma once

#include <nlohmann/json.hpp>

namespace preview {

class BookController;
class TextureManager;

nlohmann::ordered_json DescribeBook(const BookController& book, const TextureManager* textures);

}  // namespace preview
