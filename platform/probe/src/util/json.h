// A small JSON reader for QEMU's machine protocol replies (one object per line). Enough of JSON for
// that: objects, arrays, strings with escapes, numbers, true/false/null. Bad input gives an error,
// never a crash; nesting is limited.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vorta {

struct JsonValue
{
    enum class Type
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;

    // Member lookup on an object; nullptr when absent or not an object.
    const JsonValue *get(const std::string &key) const;
};

int jsonParse(const std::string &text, JsonValue *out, std::string *error);
// "text" with quotes, backslash and control characters escaped.
std::string jsonQuote(const std::string &text);

} // namespace vorta
