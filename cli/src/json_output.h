// JSON as the commands print it for scripts: indented by two, ending with a line break. A byte
// that is not UTF-8 becomes U+FFFD instead of stopping the program halfway through its output.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace cli {

std::string JsonOutput(const nlohmann::ordered_json& value);

} // namespace cli
