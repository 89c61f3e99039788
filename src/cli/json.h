// A minimal JSON writer for the calculator's --json output.
#pragma once

#include <charconv>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

namespace vennaro::cli {

// The length of the valid UTF-8 sequence `text` starts with; 0 when it
// does not start with one.
inline std::size_t utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) {
        return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
    };
    const unsigned c = byte(0);
    const auto cont = [&](std::size_t i) {
        return (byte(i) & 0xC0) == 0x80;
    };
    if (c < 0x80)
        return text.empty() ? 0 : 1;
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        return byte(1) >= lo && byte(1) <= hi && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        return byte(1) >= lo && byte(1) <= hi && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

inline bool isUtf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8SequenceLength(text.substr(i));
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : out_(out) {}

    void beginObject(std::string_view name = {})
    {
        key(name);
        out_ << '{';
        first_ = true;
    }
    void endObject()
    {
        out_ << '}';
        first_ = false;
    }

    void field(std::string_view name, std::string_view text)
    {
        key(name);
        string(text);
    }
    void field(std::string_view name, const char* text) { field(name, std::string_view(text)); }
    void field(std::string_view name, bool v)
    {
        key(name);
        out_ << (v ? "true" : "false");
    }
    void field(std::string_view name, std::int64_t v)
    {
        key(name);
        out_ << v;
    }
    void field(std::string_view name, std::uint64_t v)
    {
        key(name);
        out_ << v;
    }
    void field(std::string_view name, int v) { field(name, static_cast<std::int64_t>(v)); }
    void field(std::string_view name, unsigned v) { field(name, static_cast<std::uint64_t>(v)); }
    void field(std::string_view name, double v)
    {
        key(name);
        // to_chars ignores the locale, so the decimal point stays a point.
        char buf[64];
        const auto r = std::to_chars(buf, buf + sizeof buf, v);
        out_ << std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
    }
    void field(std::string_view name, std::span<const std::string> texts)
    {
        key(name);
        out_ << '[';
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i)
                out_ << ',';
            string(texts[i]);
        }
        out_ << ']';
    }

private:
    void key(std::string_view name)
    {
        if (!first_)
            out_ << ',';
        first_ = false;
        if (!name.empty()) {
            string(name);
            out_ << ':';
        }
    }

    // JSON text is UTF-8: a byte that does not belong to a valid sequence
    // (a file name in a legacy code page, say) becomes U+FFFD.
    void string(std::string_view text)
    {
        out_ << '"';
        for (std::size_t i = 0; i < text.size();) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80) {
                const std::size_t length = utf8SequenceLength(text.substr(i));
                if (length == 0) {
                    out_ << "\\ufffd";
                    ++i;
                } else {
                    out_ << text.substr(i, length);
                    i += length;
                }
                continue;
            }
            ++i;
            switch (c) {
            case '"':
                out_ << "\\\"";
                break;
            case '\\':
                out_ << "\\\\";
                break;
            case '\n':
                out_ << "\\n";
                break;
            case '\t':
                out_ << "\\t";
                break;
            case '\r':
                out_ << "\\r";
                break;
            default:
                if (c < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out_ << "\\u00" << hex[c >> 4] << hex[c & 15];
                } else {
                    out_ << static_cast<char>(c);
                }
            }
        }
        out_ << '"';
    }

    std::ostream& out_;
    bool first_ = true;
};

}  // namespace vennaro::cli
