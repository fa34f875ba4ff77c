// The default templates, built into the program from web/templates/, so that
// the gateway runs without any file beside its configuration.
#pragma once

#include <string_view>

namespace kwest::web {

// The built-in text of a template file by its name; "" for an unknown name.
std::string_view default_template(std::string_view name);

}  // namespace kwest::web
