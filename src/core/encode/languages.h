// Languages as films tag their tracks: ISO 639-2 codes (some languages
// have two, "deu" and "ger") and ISO 639-1's two letters.
#pragma once

#include <string>
#include <string_view>

namespace vennaro::encode {

// "Chinese" for "zho" or "chi"; the code itself when it is not known.
std::string languageName(std::string_view code);

// Whether two codes name one language as tagged: equal but for case, or
// the two three-letter forms of one language ("deu" and "ger"). Two
// letters and three are not compared ("de" is not "deu").
bool sameLanguageCode(std::string_view a, std::string_view b);

}  // namespace vennaro::encode
