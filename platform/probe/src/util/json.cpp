/*
 * Turns JSON text into a tree of JsonValue and escapes strings for output. jsonParse sets a Parser
 * on the caller's text and starts value(), which picks a branch from the next character and calls
 * itself for members and items, with string(), hex4() and literal() for the leaves. They share one
 * cursor, pos, which moves forward as input is consumed. A failure is recorded once in error and
 * passed up as false, and jsonParse then empties the result, so a caller gets a whole tree or a
 * Null value.
 */
#include "platform/probe/src/util/json.h"

#include <cstdio>
#include <cstdlib>

namespace vorta {

namespace {

// Bounds the recursion of value() and so its stack use. The root is depth 0 and depth 64 is still
// read, so 65 nested arrays parse if the innermost is empty, while a value inside that one fails.
constexpr int kMaxDepth = 64;

struct Parser
{
    // A reference, so the text has to outlive the parser; jsonParse keeps both within one call.
    const std::string &s;
    size_t pos = 0;
    std::string error;

    // Returns false so that a caller can report and leave in one statement. Only the first message
    // is kept.
    bool fail(const char *what)
    {
        if (error.empty())
            error = std::string(what) + " at offset " + std::to_string(pos);
        return false;
    }

    void skipSpace()
    {
        while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t' || s[pos] == '\r' || s[pos] == '\n'))
            ++pos;
    }

    // The lead byte carries the top bits and each later byte six more: U+20AC takes the third
    // branch and gives E2 82 AC. Surrogates must be replaced before the call, as nothing here
    // rejects them.
    static void appendUtf8(std::string *out, uint32_t cp)
    {
        if (cp < 0x80) {
            out->push_back(char(cp));
        } else if (cp < 0x800) {
            out->push_back(char(0xC0 | cp >> 6));
            out->push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out->push_back(char(0xE0 | cp >> 12));
            out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out->push_back(char(0xF0 | cp >> 18));
            out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out->push_back(char(0x80 | (cp & 0x3F)));
        }
    }

    // Expects pos just after the u and leaves it behind the four digits. The length is tested
    // first so that the loop can index freely. *cp is written only on success: 00e9 gives 0xE9.
    bool hex4(uint32_t *cp)
    {
        if (pos + 4 > s.size())
            return fail("short \\u escape");
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s[pos++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= uint32_t(c - 'A' + 10);
            else
                return fail("bad \\u escape");
        }
        *cp = v;
        return true;
    }

    // Expects pos on the opening quote and leaves it after the closing one. Decoded bytes are
    // appended, so *out should start empty; a failure can leave part of the string there.
    bool string(std::string *out)
    {
        ++pos; // opening quote
        for (;;) {
            if (pos >= s.size())
                return fail("unterminated string");
            char c = s[pos++];
            if (c == '"')
                return true;
            // Where char is signed, UTF-8 bytes from 0x80 up are negative, and without the cast
            // they would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return fail("control character in string");
            if (c != '\\') {
                out->push_back(c);
                continue;
            }
            if (pos >= s.size())
                return fail("unterminated escape");
            char e = s[pos++];
            switch (e) {
            case '"':
                out->push_back('"');
                break;
            case '\\':
                out->push_back('\\');
                break;
            case '/':
                out->push_back('/');
                break;
            case 'b':
                out->push_back('\b');
                break;
            case 'f':
                out->push_back('\f');
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'u': {
                uint32_t cp = 0;
                if (!hex4(&cp))
                    return false;
                // Code points above U+FFFF are written as a high and then a low surrogate. D83D
                // followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (cp >= 0xD800 && cp < 0xDC00 && pos + 1 < s.size() && s[pos] == '\\' &&
                    s[pos + 1] == 'u') {
                    pos += 2;
                    uint32_t low = 0;
                    if (!hex4(&low))
                        return false;
                    if (low >= 0xDC00 && low < 0xE000)
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    else
                        cp = 0xFFFD;
                } else if (cp >= 0xD800 && cp < 0xE000) {
                    // A surrogate without a partner has no valid UTF-8 form, so U+FFFD takes its
                    // place.
                    cp = 0xFFFD;
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                return fail("bad escape");
            }
        }
    }

    bool literal(const char *word, JsonValue *v, JsonValue::Type type, bool value)
    {
        size_t n = std::char_traits<char>::length(word);
        // compare() clips the range at the end of the text, so a cut-off word such as tru is a
        // mismatch, not a read past the end.
        if (s.compare(pos, n, word) != 0)
            return fail("unknown literal");
        pos += n;
        v->type = type;
        v->boolean = value;
        return true;
    }

    // Leaves pos just behind the value; space after it is the caller's to skip. *v must be fresh,
    // since only the fields of the type found are set.
    bool value(JsonValue *v, int depth)
    {
        if (depth > kMaxDepth)
            return fail("nesting too deep");
        skipSpace();
        if (pos >= s.size())
            return fail("unexpected end");
        char c = s[pos];
        if (c == '"') {
            v->type = JsonValue::Type::String;
            return string(&v->text);
        }
        if (c == '{') {
            v->type = JsonValue::Type::Object;
            ++pos;
            skipSpace();
            if (pos < s.size() && s[pos] == '}') {
                ++pos;
                return true;
            }
            for (;;) {
                skipSpace();
                if (pos >= s.size() || s[pos] != '"')
                    return fail("expected a member name");
                std::string key;
                if (!string(&key))
                    return false;
                skipSpace();
                if (pos >= s.size() || s[pos] != ':')
                    return fail("expected ':'");
                ++pos;
                JsonValue member;
                if (!value(&member, depth + 1))
                    return false;
                // A repeated name overwrites the earlier value, so {"a":1,"a":2} keeps 2.
                v->members[key] = std::move(member);
                skipSpace();
                if (pos < s.size() && s[pos] == ',') {
                    // Going round again demands another member name, so a comma before the closing
                    // brace is an error.
                    ++pos;
                    continue;
                }
                if (pos < s.size() && s[pos] == '}') {
                    ++pos;
                    return true;
                }
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            v->type = JsonValue::Type::Array;
            ++pos;
            skipSpace();
            if (pos < s.size() && s[pos] == ']') {
                ++pos;
                return true;
            }
            for (;;) {
                JsonValue item;
                if (!value(&item, depth + 1))
                    return false;
                v->items.push_back(std::move(item));
                skipSpace();
                if (pos < s.size() && s[pos] == ',') {
                    ++pos;
                    continue;
                }
                if (pos < s.size() && s[pos] == ']') {
                    ++pos;
                    return true;
                }
                return fail("expected ',' or ']'");
            }
        }
        if (c == 't')
            return literal("true", v, JsonValue::Type::Bool, true);
        if (c == 'f')
            return literal("false", v, JsonValue::Type::Bool, false);
        if (c == 'n')
            return literal("null", v, JsonValue::Type::Null, false);
        if (c == '-' || (c >= '0' && c <= '9')) {
            size_t start = pos;
            // The run is gathered loosely and strtod judges it. For 1-2 it stops at the minus
            // sign, *end is not the terminator and the parse fails; a lone minus sign is refused
            // the same way.
            while (pos < s.size() && (isdigit(static_cast<unsigned char>(s[pos])) || s[pos] == '-' ||
                                      s[pos] == '+' || s[pos] == '.' || s[pos] == 'e' || s[pos] == 'E'))
                ++pos;
            std::string number = s.substr(start, pos - start);
            char *end = nullptr;
            v->type = JsonValue::Type::Number;
            v->number = std::strtod(number.c_str(), &end);
            if (!end || *end != '\0')
                return fail("bad number");
            return true;
        }
        return fail("unexpected character");
    }
};

} // namespace

// The pointer leads into this value's own map, so it lasts only as long as that member does. A
// member that is present but null gives a non-null pointer to a value of type Null.
const JsonValue *JsonValue::get(const std::string &key) const
{
    if (type != Type::Object)
        return nullptr;
    auto it = members.find(key);
    return it == members.end() ? nullptr : &it->second;
}

// Returns 0 on success and -1 on failure. error may be null and is left untouched on success.
int jsonParse(const std::string &text, JsonValue *out, std::string *error)
{
    *out = JsonValue{};
    Parser p{text, 0, std::string()};
    if (!p.value(out, 0)) {
        if (error)
            *error = p.error;
        *out = JsonValue{};
        return -1;
    }
    p.skipSpace();
    // One value must fill the text apart from surrounding space: {} {} fails here at offset 3.
    if (p.pos != text.size()) {
        if (error)
            *error = "trailing characters at offset " + std::to_string(p.pos);
        *out = JsonValue{};
        return -1;
    }
    return 0;
}

std::string jsonQuote(const std::string &text)
{
    std::string out = "\"";
    // As unsigned char, bytes from 0x80 up stay out of the control range, so UTF-8 passes through
    // unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

} // namespace vorta
