// Nested templates with distinct long names, so the mangled name of one instantiation passes
// 1,024 characters (distinct names defeat the mangler's substitution compression).
#ifndef TELVO_CORPUS_LONG_NAME_H
#define TELVO_CORPUS_LONG_NAME_H

namespace telvo {
namespace very_long_namespace_name_for_mangling_tests {

// Each use defines one class template, with its number pasted into the name by ##. The argument
// stays a preprocessing token, so 08 and 09 work although neither is a valid octal constant, and
// the leading zero is kept. The body carries its own closing semicolon, so the uses below have
// none.
#define TELVO_LONG_TEMPLATE(n)                                                                               \
    template <typename T> struct a_rather_long_template_name_used_for_mangling_##n                           \
    {                                                                                                        \
        T inner;                                                                                             \
    };

// The numbers run from 01, the outermost layer of deeply_nested_type, to 24, which wraps int. Each
// identifier is 48 characters long, so 24 of them give 1,152 characters before the mangler adds
// lengths and brackets. Removing layers or shortening the name eats into that margin: 21 layers
// would give only 1,008.
TELVO_LONG_TEMPLATE(01)
TELVO_LONG_TEMPLATE(02)
TELVO_LONG_TEMPLATE(03)
TELVO_LONG_TEMPLATE(04)
TELVO_LONG_TEMPLATE(05)
TELVO_LONG_TEMPLATE(06)
TELVO_LONG_TEMPLATE(07)
TELVO_LONG_TEMPLATE(08)
TELVO_LONG_TEMPLATE(09)
TELVO_LONG_TEMPLATE(10)
TELVO_LONG_TEMPLATE(11)
TELVO_LONG_TEMPLATE(12)
TELVO_LONG_TEMPLATE(13)
TELVO_LONG_TEMPLATE(14)
TELVO_LONG_TEMPLATE(15)
TELVO_LONG_TEMPLATE(16)
TELVO_LONG_TEMPLATE(17)
TELVO_LONG_TEMPLATE(18)
TELVO_LONG_TEMPLATE(19)
TELVO_LONG_TEMPLATE(20)
TELVO_LONG_TEMPLATE(21)
TELVO_LONG_TEMPLATE(22)
TELVO_LONG_TEMPLATE(23)
TELVO_LONG_TEMPLATE(24)

#undef TELVO_LONG_TEMPLATE

using deeply_nested_type = a_rather_long_template_name_used_for_mangling_01<
    a_rather_long_template_name_used_for_mangling_02<a_rather_long_template_name_used_for_mangling_03<
        a_rather_long_template_name_used_for_mangling_04<a_rather_long_template_name_used_for_mangling_05<
            a_rather_long_template_name_used_for_mangling_06<a_rather_long_template_name_used_for_mangling_07<
                a_rather_long_template_name_used_for_mangling_08<a_rather_long_template_name_used_for_mangling_09<
                    a_rather_long_template_name_used_for_mangling_10<a_rather_long_template_name_used_for_mangling_11<
                        a_rather_long_template_name_used_for_mangling_12<
                            a_rather_long_template_name_used_for_mangling_13<
                                a_rather_long_template_name_used_for_mangling_14<
                                    a_rather_long_template_name_used_for_mangling_15<
                                        a_rather_long_template_name_used_for_mangling_16<
                                            a_rather_long_template_name_used_for_mangling_17<
                                                a_rather_long_template_name_used_for_mangling_18<
                                                    a_rather_long_template_name_used_for_mangling_19<
                                                        a_rather_long_template_name_used_for_mangling_20<
                                                            a_rather_long_template_name_used_for_mangling_21<
                                                                a_rather_long_template_name_used_for_mangling_22<
                                                                    a_rather_long_template_name_used_for_mangling_23<
                                                                        a_rather_long_template_name_used_for_mangling_24<
                                                                            int>>>>>>>>>>>>>>>>>>>>>>>>;

// T is deduced from the argument, so passing a deeply_nested_type object spells the whole nest in
// this function's symbol; the alias itself leaves no trace there. Without noinline an optimiser
// could fold the call away, and the long symbol with it.
template <typename T> __attribute__((noinline)) int function_with_a_very_long_mangled_name(const T &value)
{
    // sizeof is settled at compile time and never reads the object. Each layer holds a single
    // member and adds no bytes, so the full nest measures the same as an int.
    return static_cast<int>(sizeof value);
}

} // namespace very_long_namespace_name_for_mangling_tests
} // namespace telvo

#endif
