// A minimal JSON writer for the calculator's --json output.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "core/format/utf8.h"

namespace vennaro::cli {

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

    void beginArray(std::string_view name = {})
    {
        key(name);
        out_ << '[';
        first_ = true;
    }
    void endArray()
    {
        out_ << ']';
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
    // Nothing to say: the field is there all the same, so that every
    // object of a kind has the same fields.
    void null(std::string_view name)
    {
        key(name);
        out_ << "null";
    }
    template <class T> void field(std::string_view name, const std::optional<T>& v)
    {
        if (v)
            field(name, *v);
        else
            null(name);
    }
    // Text, or null where there is none.
    void textOrNull(std::string_view name, std::string_view text)
    {
        if (text.empty())
            null(name);
        else
            field(name, text);
    }
    // A file's name: as text, where a byte that is not UTF-8 shows as
    // U+FFFD; such a name has its exact bytes beside it, in hex, under the
    // same name with "_hex".
    void fileName(std::string_view name, std::string_view path)
    {
        field(name, path);
        if (isUtf8(path))
            return;
        static const char hex[] = "0123456789abcdef";
        std::string bytes;
        for (const unsigned char c : path)
            bytes.append(1, hex[c >> 4]).append(1, hex[c & 15]);
        field(std::string(name) + "_hex", bytes);
    }
    void fileNameOrNull(std::string_view name, std::string_view path)
    {
        if (path.empty())
            null(name);
        else
            fileName(name, path);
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
