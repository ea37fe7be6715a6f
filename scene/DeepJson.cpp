/*
 * Parses JSON destructively, returning any error's offset.
 */
#include "scene/DeepJson.h"

namespace vesk {

rapidjson::ParseResult ParseDeepJsonInPlace(std::string& text, rapidjson::Document& document) {
    // `document` keeps pointers into `text`, which must outlive it.
    document.ParseInsitu<rapidjson::kParseIterativeFlag>(text.data());
    return {document.GetParseError(), document.GetErrorOffset()};
}

} // namespace vesk
