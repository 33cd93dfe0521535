// Class hierarchy of the C++ corpus: namespaces, templates, single, multiple and virtual inheritance.
#ifndef TELVO_CORPUS_SHAPES_H
#define TELVO_CORPUS_SHAPES_H

namespace telvo {
namespace geometry {

struct Vec2
{
    float x;
    float y;

    Vec2 operator+(const Vec2 &other) const { return {x + other.x, y + other.y}; }
    // Compares exactly, without a tolerance, so values that went through rounding may differ.
    bool operator==(const Vec2 &other) const { return x == other.x && y == other.y; }
    // Any index other than 0 yields y.
    float operator[](int index) const { return index == 0 ? x : y; }
};

class Shape
{
public:
    explicit Shape(Vec2 origin);
    virtual ~Shape();
    virtual float area() const = 0;
    virtual const char *name() const;
    Vec2 origin() const { return m_origin; }

    static int s_instances;

protected:
    Vec2 m_origin;
};

class Circle : public Shape
{
public:
    Circle(Vec2 origin, float radius);
    float area() const override;
    const char *name() const override;

private:
    float m_radius;
};

class Rect : public Shape
{
public:
    Rect(Vec2 origin, float width, float height);
    float area() const override;

private:
    float m_width;
    float m_height;
};

// Multiple inheritance: the second base sits at a non-zero offset.
class Named
{
public:
    virtual ~Named() = default;
    virtual const char *label() const { return "named"; }
};

class Tagged
{
public:
    int tag = 0;
    virtual int weight() const { return tag * 2; }
};

class Widget : public Named, public Tagged
{
public:
    const char *label() const override;
    // A call through a Tagged pointer arrives here by way of a thunk, which moves the pointer from
    // the Tagged part back to the start of the Widget.
    int weight() const override;
    int widget_id = 9;
};

// Virtual inheritance: one shared Base in the diamond.
struct Base
{
    int base_value = 1;
};
struct Left : virtual Base
{
    int left_value = 2;
};
struct Right : virtual Base
{
    int right_value = 3;
};
// Left and Right share a single Base, so base_value is unambiguous here and total() counts it
// once. With plain inheritance there would be two copies, and the bare name would not compile.
struct Diamond : Left, Right
{
    int diamond_value = 4;
    int total() const;
};

} // namespace geometry

template <typename T, int Capacity> class FixedVector
{
public:
    bool push(const T &item)
    {
        // This check comes before the only increment, so m_size never exceeds Capacity; sum()
        // relies on that to stay inside m_items.
        if (m_size >= Capacity)
            return false;
        m_items[m_size++] = item;
        return true;
    }
    T sum() const;
    int size() const { return m_size; }

private:
    T m_items[Capacity] = {};
    int m_size = 0;
};

template <typename T, int Capacity> T FixedVector<T, Capacity>::sum() const
{
    // Value initialisation gives zero for arithmetic types, which is also the result for an empty
    // vector.
    T total{};
    for (int i = 0; i < m_size; ++i)
        total = total + m_items[i];
    return total;
}

template <typename T> T max_of(T a, T b)
{
    // Needs only operator< from T; equal arguments return a. Both arguments must have the same
    // type, since one T is deduced from the two.
    return a < b ? b : a;
}

} // namespace telvo

#endif
