// Reading a command's options: what is given, whole numbers, refusals.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/format/ascii.h"
#include "core/messages.h"

namespace vennaro::cli {

// Input that cannot be used: one line on stderr. A page's own message (the
// window's warning for the same input) stands alone; others name the program.
struct Refusal {
    enum class Kind { PageMessage, Option };
    Kind kind;
    std::string message;
};
Refusal optionRefusal(std::string message);
Refusal pageRefusal(std::string message);

using vennaro::lowerFirst;
using vennaro::shown;

struct OptionSpec {
    std::string_view name;
    int values;  // how many arguments follow it
};

// Options as given: the last value of a repeated option counts. Up to
// `maxOperands` other arguments are operands (file names); after "--"
// every argument is one.
class Options {
public:
    Options(std::span<const std::string> args, std::span<const OptionSpec> specs, std::size_t maxOperands = 0);

    const std::vector<std::string>& operands() const { return operands_; }

    bool has(const std::string& name) const { return values_.count(name) != 0; }
    const std::string& value(const std::string& name) const { return values_.at(name).at(0); }
    const std::vector<std::string>& values(const std::string& name) const { return values_.at(name); }

    // Alternatives given together are refused, not last-one-wins.
    void exclusive(std::initializer_list<std::string_view> names) const;

private:
    std::map<std::string, std::vector<std::string>> values_;
    std::vector<std::string> operands_;
};

// A whole number in decimal, or nothing. Numbers too large for 64 bits
// saturate: they are still numbers, just outside every range.
std::optional<std::int64_t> parseWhole(std::string_view text);

// A whole number in [lo, hi], or `fallback` when not given.
int readRanged(const Options& o, const std::string& name, int fallback, int lo, int hi);

// The number given for a box whose range the page itself checks (with its
// own warning): the number as the box would show it; nothing when not
// given. Text that is no whole number is refused here, naming the range.
std::optional<std::string> readBoxNumber(const Options& o, const std::string& name, int lo, int hi);

// --divx3 or --divx4 (the default).
bool readDivx4(const Options& o);

// A decimal number with a point or the locale's separator.
std::optional<double> parseDecimal(std::string_view text, std::string_view separator);

}  // namespace vennaro::cli
