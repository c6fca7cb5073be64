#include "tools/result_properties.h"

#include <string>

#include <json/writer.h>

namespace office_text {

std::vector<Property> properties_of(const Json::Value& result) {
  std::vector<Property> properties;
  if (!result.isObject()) return properties;
  for (const std::string& key : result.getMemberNames()) {  // sorted, as the object keeps them
    if (key == "QEVOMDTextContent") continue;
    const Json::Value& value = result[key];
    Property p;
    p.key = key;
    if (value.isString()) {
      p.text = value.asString();
    } else if (value.isInt64()) {
      p.kind = Property::Kind::integer;
      p.integer = value.asInt64();
    } else {
      Json::StreamWriterBuilder compact;
      compact["indentation"] = "";
      p.kind = Property::Kind::json;
      p.text = Json::writeString(compact, value);
    }
    properties.push_back(std::move(p));
  }
  return properties;
}

}  // namespace office_text
