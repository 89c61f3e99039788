/*
 * Builds the texts that have to be put together at run time: range warnings, whose numbers come
 * from the same constants that set the limits, and user values made fit for a one-line message.
 * For the latter, shown() first cuts the raw bytes, then escapes head and tail separately, so an
 * escape sequence is never split by the cut. Escaping steps through the text by UTF-8 sequence and
 * decodes a code point only after the sequence has proved valid.
 */
#include "core/messages.h"

#include "core/facts.h"
#include "core/format/utf8.h"

namespace vennaro {

namespace {

std::string between(int lo, int hi)
{
    return "between " + std::to_string(lo) + " and " + std::to_string(hi);
}

}  // namespace

std::string minutesRangeMessage()
{
    return "Value must be " + between(kMinutesMin, kMinutesMax) + "!";
}

std::string secondsRangeMessage()
{
    return "Value must be " + between(kSecondsMin, kSecondsMax) + "!";
}

std::string customSizeRangeMessage()
{
    return "Custom filesize must be " + between(kCustomSizeMin, kCustomSizeMax) + " MBytes!";
}

namespace {

// The code point of one valid UTF-8 sequence.
char32_t codePoint(std::string_view sequence)
{
    // The cast through unsigned char keeps bytes from 0x80 up from being sign-extended where char
    // is signed.
    const auto b = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(sequence[i]));
    };
    switch (sequence.size()) {
    case 1:
        return b(0);
    case 2:
        return (b(0) & 0x1f) << 6 | (b(1) & 0x3f);
    case 3:
        return (b(0) & 0x0f) << 12 | (b(1) & 0x3f) << 6 | (b(2) & 0x3f);
    // Only four-byte sequences are left here, as the caller passes lengths of 1 to 4. An example
    // of the three-byte case: E2 80 AE gives 0x2000 | 0 | 0x2E = 0x202E.
    default:
        return (b(0) & 0x07) << 18 | (b(1) & 0x3f) << 12 | (b(2) & 0x3f) << 6 | (b(3) & 0x3f);
    }
}

// C1 controls, line and paragraph separators, and the marks that turn the
// direction of what follows them.
bool invisibleControl(char32_t u)
{
    return (u >= 0x80 && u <= 0x9f) || u == 0x2028 || u == 0x2029 || u == 0x061c || u == 0x200e || u == 0x200f ||
           (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069);
}

}  // namespace

std::string shown(std::string_view value, std::size_t longest)
{
    // With the default 67 the head gets 48 bytes, the tail 16 and the dots 3. For npos the three
    // add up to npos again, a length no value exceeds, so shownName() never cuts.
    const std::size_t kTail = 16, kHead = longest > kTail + 3 ? longest - kTail - 3 : 1;
    std::string_view head = value, tail;
    if (value.size() > kHead + kTail + 3) {
        // Cut between characters, not inside a UTF-8 sequence.
        std::size_t h = kHead, t = value.size() - kTail;
        // Head and tail both shrink to a character boundary, so the cut can only make the text
        // shorter.
        while (h > 0 && (static_cast<unsigned char>(value[h]) & 0xC0) == 0x80)
            --h;
        while (t < value.size() && (static_cast<unsigned char>(value[t]) & 0xC0) == 0x80)
            ++t;
        head = value.substr(0, h);
        tail = value.substr(t);
    }
    std::string out;
    const auto escape = [&out](std::string_view part) {
        static const char hex[] = "0123456789abcdef";
        for (std::size_t i = 0; i < part.size();) {
            const auto c = static_cast<unsigned char>(part[i]);
            const std::size_t n = utf8SequenceLength(part.substr(i));
            if (c == '\n')
                out += "\\n";
            else if (c == '\t')
                out += "\\t";
            else if (c == '\r')
                out += "\\r";
            else if (c < 0x20 || c == 0x7f || n == 0)  // a byte of no character shows as its value
                out.append("\\x").append(1, hex[c >> 4]).append(1, hex[c & 15]);
            else if (const char32_t u = codePoint(part.substr(i, n)); invisibleControl(u)) {
                // What would break the line or turn the text around shows as its number.
                out += "\\u";
                // Four hex digits are enough: every code point invisibleControl() accepts lies
                // below 0x10000.
                for (int shift = 12; shift >= 0; shift -= 4)
                    out += hex[(u >> shift) & 15];
                i += n;
                continue;
            } else {
                out.append(part.substr(i, n));
                i += n;
                continue;
            }
            // Reached only by the single-byte escapes; the other branches have already advanced by
            // the whole sequence.
            ++i;
        }
    };
    escape(head);
    if (!tail.empty()) {
        out += "...";
        escape(tail);
    }
    return out;
}

std::string shownName(std::string_view path)
{
    return shown(path, std::string_view::npos);
}

}  // namespace vennaro
