/*
 * Turns a command's arguments into named values and operands, and words the refusals. The
 * constructor sorts each argument against the command's table and throws a Refusal at the first
 * one it cannot place. The readers below then look values up by name, convert them and check them.
 * parseWhole and parseDecimal answer unreadable text with an empty optional and leave the wording
 * of a refusal to their callers.
 */
#include "cli/options.h"

#include <charconv>
#include <limits>

namespace vennaro::cli {

Refusal optionRefusal(std::string message)
{
    return {Refusal::Kind::Option, std::move(message)};
}

Refusal pageRefusal(std::string message)
{
    return {Refusal::Kind::PageMessage, std::move(message)};
}

Options::Options(std::span<const std::string> args, std::span<const OptionSpec> specs, std::size_t maxOperands)
{
    bool onlyOperands = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--" && maxOperands > 0 && !onlyOperands) {
            onlyOperands = true;
            continue;
        }
        // "-" and "-5" are operands here. So is "--" when the command takes none, and it is then
        // refused as unexpected.
        if (onlyOperands || arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            if (operands_.size() >= maxOperands)
                throw optionRefusal("unexpected argument '" + shown(arg) + "' (see --help)");
            operands_.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        // Only the first "=" splits: "--a=b=c" is the name "a" with the value "b=c". "--a=" gives
        // an empty value, which still counts as one.
        if (const auto eq = name.find('='); eq != std::string::npos) {
            inlineValue = name.substr(eq + 1);
            name.resize(eq);
        }
        const OptionSpec* known = nullptr;
        for (const auto& s : specs)
            if (s.name == name)
                known = &s;
        if (!known)
            throw optionRefusal("unknown option --" + shown(name) + " (see --help)");
        std::vector<std::string> values;
        if (known->values == 0 && inlineValue)
            throw optionRefusal("--" + name + " takes no value");
        if (inlineValue) {
            if (known->values != 1)
                throw optionRefusal("--" + name + " takes " + std::to_string(known->values) + " values");
            values.push_back(*inlineValue);
        }
        while (static_cast<int>(values.size()) < known->values) {
            if (i + 1 >= args.size())
                throw optionRefusal(
                    "--" + name +
                    (known->values == 1 ? " needs a value" : " needs " + std::to_string(known->values) + " values"));
            // Values are taken by count, whatever they look like: after "--target", a following
            // "--json" is the target's value.
            values.push_back(args[++i]);
        }
        // An option without values is stored with an empty list: has() finds it, but value() would
        // throw.
        values_[name] = std::move(values);
    }
}

void Options::exclusive(std::initializer_list<std::string_view> names) const
{
    std::string first;
    for (auto n : names) {
        if (!has(std::string(n)))
            continue;
        if (!first.empty())
            throw optionRefusal("--" + first + " and --" + std::string(n) + " cannot be used together");
        first = n;
    }
}

std::optional<std::int64_t> parseWhole(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    std::uint64_t magnitude = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // The first test is needed because from_chars leaves magnitude alone on overflow. The second
    // catches what fits unsigned but not signed: 9223372036854775808 becomes INT64_MAX.
    if (ec == std::errc::result_out_of_range || magnitude > std::uint64_t(INT64_MAX))
        return negative ? INT64_MIN : INT64_MAX;
    (void)end;
    const auto v = static_cast<std::int64_t>(magnitude);
    return negative ? -v : v;
}

namespace {

Refusal notWhole(const std::string& name, std::int64_t lo, std::int64_t hi, const std::string& text)
{
    return optionRefusal("--" + name + " must be a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + " (got '" + shown(text) + "')");
}

}  // namespace

int readRanged(const Options& o, const std::string& name, int fallback, int lo, int hi)
{
    if (!o.has(name))
        return fallback;
    const std::string& text = o.value(name);
    const auto v = parseWhole(text);
    // A saturated number fails this test like any other outside the range, and what passes fits an
    // int.
    if (!v || *v < lo || *v > hi)
        throw notWhole(name, lo, hi, text);
    return static_cast<int>(*v);
}

std::optional<std::string> readBoxNumber(const Options& o, const std::string& name, int lo, int hi)
{
    if (!o.has(name))
        return std::nullopt;
    const std::string& text = o.value(name);
    const auto v = parseWhole(text);
    if (!v)
        throw notWhole(name, lo, hi, text);
    // Written anew from the number, "+007" becomes "7". lo and hi serve the refusal's text alone;
    // a number outside them is passed on.
    return std::to_string(*v);
}

bool readDivx4(const Options& o)
{
    o.exclusive({"divx3", "divx4"});
    return !o.has("divx3");
}

std::optional<double> parseDecimal(std::string_view text, std::string_view separator)
{
    std::string number(text);
    // from_chars knows only the point. With "," as separator "1,5" reads as 1.5, while "1,5,2"
    // keeps its second comma and fails the end test below.
    if (!separator.empty() && separator != ".")
        if (const auto at = number.find(separator); at != std::string::npos)
            number.replace(at, separator.size(), ".");
    double v = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (ec != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return v;
}

}  // namespace vennaro::cli
