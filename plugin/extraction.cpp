/*
 * Merges a document's text and properties into the host's JSON result by swapping in prebuilt
 * values, undoing its own insertions if one throws.
 */
#include "plugin/extraction.h"

#include <string>
#include <utility>
#include <vector>

#include "plugin/host_constants.h"
#include "plugin/member_text.h"

void store_extraction(Json::Value& result, Json::Value& text, const DocumentProperties& properties) {
  // Every value is built before the result is touched.
  std::vector<std::pair<std::string, Json::Value>> values;
  for (const PropertyValue& p : property_values(properties)) {
    values.emplace_back(p.key, p.integer ? Json::Value(static_cast<Json::Int64>(*p.integer)) : Json::Value(p.text));
  }
  std::vector<const std::string*> added;
  // Room for every key up front means push_back cannot throw and leave an inserted key unrecorded
  // for the rollback.
  added.reserve(values.size());

  const bool had_text = result.isMember(text_content_key);
  result[text_content_key].swap(text);
  try {
    for (auto& [key, value] : values) {
      // This also makes the first of two equal keys win.
      if (result.isMember(key)) continue;  // the host's own value stands
      result[key].swap(value);
      added.push_back(&key);
    }
  } catch (...) {
    for (const std::string* key : added) result.removeMember(*key);
    if (had_text) {
      // The second swap restores both the host's old text and the caller's.
      result[text_content_key].swap(text);
    } else {
      result.removeMember(text_content_key);
    }
    throw;
  }
}
