/*
 * Serializes a JSON value for scripts, ending with a line break.
 */
#include "json_output.h"

namespace cli {

std::string JsonOutput(const nlohmann::ordered_json& value) {
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

} // namespace cli
