// Out-of-line members: their definitions refer back to the declarations inside the classes.
#include "shapes.h"

namespace telvo {
namespace geometry {

// A constant initialiser takes effect before any dynamic one, so global shapes built in another
// source file count up from a valid zero.
int Shape::s_instances = 0;

Shape::Shape(Vec2 origin) : m_origin(origin)
{
    ++s_instances;
}

Shape::~Shape()
{
    --s_instances;
}

const char *Shape::name() const
{
    return "shape";
}

Circle::Circle(Vec2 origin, float radius) : Shape(origin), m_radius(radius) {}

float Circle::area() const
{
    return 3.14159f * m_radius * m_radius;
}

const char *Circle::name() const
{
    return "circle";
}

Rect::Rect(Vec2 origin, float width, float height) : Shape(origin), m_width(width), m_height(height) {}

float Rect::area() const
{
    return m_width * m_height;
}

const char *Widget::label() const
{
    return "widget";
}

int Widget::weight() const
{
    // The qualified call bypasses virtual dispatch; a plain weight() would call this function
    // again without end.
    return Tagged::weight() + widget_id;
}

int Diamond::total() const
{
    // With the default member values this is 1 + 2 + 3 + 4 = 10.
    return base_value + left_value + right_value + diamond_value;
}

} // namespace geometry
} // namespace telvo
