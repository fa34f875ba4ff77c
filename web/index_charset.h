// The charset of the search page when the configuration names none: UTF-8
// when an index that the gateway searches was made in the unicode text mode
// (its titles and properties are UTF-8 text), windows-1252 otherwise.
#pragma once

#include "web/web_config.h"

namespace kwest::web {

// Sets config.charset from the index files of its sets unless a Charset
// line chose it. An index file that cannot be read counts for nothing.
void choose_charset(WebConfig& config);

}  // namespace kwest::web
