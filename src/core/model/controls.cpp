/*
 * Implements the controls' state without any window. A spin box stores only its text, and its
 * number is parsed afresh at each query, so whatever was typed stays as it is until something else
 * is written. The functions that return bool report a change, which tells the caller whether a
 * handler is due.
 */
#include "core/model/controls.h"

#include <algorithm>
#include <limits>

#include "core/audio/audio.h"

namespace vennaro {

std::optional<int> parseWholeNumber(std::string_view t)
{
    std::size_t i = 0;
    const bool negative = !t.empty() && t.front() == '-';
    if (!t.empty() && (t.front() == '-' || t.front() == '+'))
        i = 1;
    // Empty text or a lone sign has no digits and is no number.
    if (i == t.size())
        return std::nullopt;
    long long magnitude = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        // The cap of 2^32 lies beyond int on both sides and keeps the product from overflowing,
        // while the loop still checks the remaining characters.
        magnitude = std::min<long long>(magnitude * 10 + (c - '0'), 1ll << 32);
    }
    return static_cast<int>(std::clamp<long long>(negative ? -magnitude : magnitude, std::numeric_limits<int>::min(),
                                                  std::numeric_limits<int>::max()));
}

// Raising the maximum to at least the minimum keeps the bounds valid for the clamp in write(). The
// initial value is not clamped.
SpinControl::SpinControl(int minimum, int maximum, int value, bool wraps)
    : minimum_(minimum), maximum_(std::max(minimum, maximum)), wraps_(wraps), text_(std::to_string(value))
{}

int SpinControl::value() const
{
    return parseWholeNumber(text_).value_or(minimum_);
}

bool SpinControl::inRange() const
{
    const int v = value();
    return v >= minimum_ && v <= maximum_;
}

bool SpinControl::setText(std::string_view text)
{
    // Texts are compared, not numbers: writing 7 over "07" counts as a change.
    if (text == text_)
        return false;
    text_ = text;
    return true;
}

bool SpinControl::write(long long v)
{
    return setText(std::to_string(std::clamp<long long>(v, minimum_, maximum_)));
}

std::string ListControl::text() const
{
    return index >= 0 && static_cast<std::size_t>(index) < items.size() ? items[static_cast<std::size_t>(index)]
                                                                        : std::string();
}

void ListControl::clear()
{
    items.clear();
    index = -1;
}

void ListControl::load(std::span<const std::string_view> entries, int defaultIndex)
{
    // Entries are added to those already there; call clear() first to replace them.
    for (const auto e : entries)
        items.emplace_back(e);
    select(defaultIndex);
}

void ListControl::select(int i)
{
    index = i >= 0 && static_cast<std::size_t>(i) < items.size() ? i : -1;
}

bool select(Toggle& button, Toggle& partner)
{
    // The partner is unchecked even when the button was already checked and the result is false.
    partner.checked = false;
    if (button.checked)
        return false;
    button.checked = true;
    return true;
}

void takeCustomBitrate(SpinControl& box, std::int32_t& rate)
{
    // Text that is no number reads as the minimum, so it passes as in range.
    if (box.inRange()) {
        rate = customAudioByteRate(box.value());
        box.refused = false;
    } else {
        box.refused = true;
    }
}

}  // namespace vennaro
