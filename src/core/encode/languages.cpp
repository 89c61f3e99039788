/*
 * Finds what a track's language tag stands for in one fixed table, to show its name or to tell
 * whether two tags mean the same language. Both lookups lower the code's case first, because the
 * table is searched by exact match. Two codes count as one language when they lead to the same
 * table entry, not when the names are equal.
 */
#include "core/encode/languages.h"

#include "core/format/ascii.h"

namespace vennaro::encode {

namespace {

struct Language {
    std::string_view codes;  // ISO 639-2 (both forms where they differ) and 639-1
    std::string_view name;
};
// Codes must be lowercase with a single space between them, as entryOf splits there. "nor" and
// "nob" share a name but are separate entries, so sameLanguageCode tells them apart.
constexpr Language kLanguages[] = {
    {"eng en", "English"},      {"deu ger de", "German"},    {"fra fre fr", "French"},     {"spa es", "Spanish"},
    {"ita it", "Italian"},      {"por pt", "Portuguese"},    {"nld dut nl", "Dutch"},      {"rus ru", "Russian"},
    {"pol pl", "Polish"},       {"ces cze cs", "Czech"},     {"slk slo sk", "Slovak"},     {"hun hu", "Hungarian"},
    {"ron rum ro", "Romanian"}, {"bul bg", "Bulgarian"},     {"hrv hr", "Croatian"},       {"srp sr", "Serbian"},
    {"slv sl", "Slovenian"},    {"ukr uk", "Ukrainian"},     {"ell gre el", "Greek"},      {"tur tr", "Turkish"},
    {"swe sv", "Swedish"},      {"nor no", "Norwegian"},     {"nob nb", "Norwegian"},      {"dan da", "Danish"},
    {"fin fi", "Finnish"},      {"isl ice is", "Icelandic"}, {"est et", "Estonian"},       {"lav lv", "Latvian"},
    {"lit lt", "Lithuanian"},   {"zho chi zh", "Chinese"},   {"jpn ja", "Japanese"},       {"kor ko", "Korean"},
    {"hin hi", "Hindi"},        {"ara ar", "Arabic"},        {"heb he", "Hebrew"},         {"fas per fa", "Persian"},
    {"tha th", "Thai"},         {"vie vi", "Vietnamese"},    {"ind id", "Indonesian"},     {"msa may ms", "Malay"},
    {"tam ta", "Tamil"},        {"tel te", "Telugu"},        {"ben bn", "Bengali"},        {"urd ur", "Urdu"},
    {"cat ca", "Catalan"},      {"eus baq eu", "Basque"},    {"glg gl", "Galician"},       {"gle ga", "Irish"},
    {"cym wel cy", "Welsh"},    {"lat la", "Latin"},         {"afr af", "Afrikaans"},      {"swa sw", "Swahili"},
    {"fil tl", "Filipino"},     {"zxx", "no speech"},        {"mul", "several languages"},
};

// The table's entry that holds a code; nothing when none does.
const Language* entryOf(std::string_view lowered)
{
    for (const Language& l : kLanguages) {
        std::string_view codes = l.codes;
        while (!codes.empty()) {
            const auto space = codes.find(' ');
            // Whole codes are compared, so "en" doesn't match inside "eng". For the last code
            // space is npos, and substr takes the rest.
            if (codes.substr(0, space) == lowered)
                return &l;
            codes = space == std::string_view::npos ? std::string_view() : codes.substr(space + 1);
        }
    }
    return nullptr;
}

}  // namespace

std::string languageName(std::string_view code)
{
    const Language* l = entryOf(asciiLowered(code));
    return l ? std::string(l->name) : std::string(code);
}

bool sameLanguageCode(std::string_view a, std::string_view b)
{
    // Equal codes pass here even when the table doesn't know them.
    if (sameIgnoringCase(a, b))
        return true;
    if (a.size() != 3 || b.size() != 3)
        return false;
    const Language* l = entryOf(asciiLowered(a));
    // The null test is needed: two different unknown codes both give null and would otherwise
    // count as equal.
    return l && l == entryOf(asciiLowered(b));
}

}  // namespace vennaro::encode
