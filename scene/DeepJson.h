#pragma once
// The parse of scene text nested too deep for the loader's recursive parser. It has a unit of its
// own: compiled together with the recursive parser, it leaves that one noticeably slower.
#include <string>

#include <rapidjson/document.h>

namespace vesk {

// Parses `text` in place with RapidJSON's iterative parser, which needs no stack for nesting.
rapidjson::ParseResult ParseDeepJsonInPlace(std::string& text, rapidjson::Document& document);

} // namespace vesk
