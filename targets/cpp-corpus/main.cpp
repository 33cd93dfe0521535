// The C++ corpus entry: instantiates the templates, builds the objects and calls through vtables.
#include "long_name.h"
#include "shapes.h"

using namespace telvo;
using namespace telvo::geometry;

namespace {

// Anonymous namespace members get internal linkage and a "(anonymous namespace)" scope.
int s_hidden_counter = 0;

int bump_hidden(int by)
{
    s_hidden_counter += by;
    return s_hidden_counter;
}

struct StartupValue
{
    // s_hidden_counter is set to zero statically, before any constructor runs, so the value stored
    // here is 5.
    StartupValue() : value(bump_hidden(5)) {} // runs from a _GLOBAL__sub_I_ initialiser
    int value;
};

} // namespace

StartupValue g_startup_value;
Circle g_circle({1.0f, 2.0f}, 3.0f);
Rect g_rect({0.0f, 0.0f}, 4.0f, 5.0f);
Widget g_widget;
Diamond g_diamond;
FixedVector<int, 8> g_ints;
FixedVector<float, 4> g_floats;
volatile int g_sink;
very_long_namespace_name_for_mangling_tests::deeply_nested_type g_deep;

static float total_area(const Shape *const *shapes, int count)
{
    float total = 0.0f;
    for (int i = 0; i < count; ++i)
        total += shapes[i]->area();
    return total;
}

static int label_length(const Named &named)
{
    int length = 0;
    for (const char *p = named.label(); *p; ++p)
        ++length;
    return length;
}

int main()
{
    const Shape *shapes[] = {&g_circle, &g_rect};
    for (;;) {
        // push refuses items once the vector is full, and its result is ignored here: g_floats
        // stops growing after four passes and g_ints after eight, which lets the loop run on
        // without end.
        g_ints.push(static_cast<int>(g_sink));
        g_floats.push(1.5f);
        Vec2 moved = g_circle.origin() + g_rect.origin();
        // The areas are about 28.27 and 20, so the truncated sum adds 48.
        int result =
            static_cast<int>(total_area(shapes, 2)) + g_ints.sum() + static_cast<int>(g_floats.sum());
        // The label has 6 characters and the weight is 9, so 9 is added.
        result += max_of(label_length(g_widget), g_widget.weight());
        // total() gives 10. The origins add up to {1, 2}, exact in float, so the comparison gives
        // 1 and moved[1] gives 2.
        result += g_diamond.total() + (moved == Vec2{1.0f, 2.0f} ? 1 : 0) + static_cast<int>(moved[1]);
        result += very_long_namespace_name_for_mangling_tests::function_with_a_very_long_mangled_name(g_deep);
        result += Shape::s_instances + g_startup_value.value + (max_of(2.5, 1.5) > 2.0 ? 1 : 0);
        g_sink = result;
    }
}
