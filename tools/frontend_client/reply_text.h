// Owns the one vocabulary of the operator's tools: msghub's replies (fixed texts of its front-end
// language, some misspelt) said in plain words. The raw reply stays available to callers for --json
// and the API's "reply". May call: the C++ library.
#pragma once

#include <string>
#include <string_view>

// The reply in plain words (UTF-8); a reply it does not know is given as "msghub answered: ...".
std::string reply_in_plain_words(std::string_view reply);
