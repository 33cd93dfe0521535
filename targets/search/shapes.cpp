// The search fixture's C++ unit: class members whose display names carry the class and parameters.
#define KEEP __attribute__((noipa))

class Shape
{
public:
    KEEP int area(int scale) const { return m_Width * m_Height * scale; }
    KEEP void resize(int width, int height)
    {
        m_Width = width;
        m_Height = height;
    }

private:
    int m_Width = 2;
    int m_Height = 3;
};

Shape g_search_shape;

extern "C" int shape_entry(int value)
{
    g_search_shape.resize(value & 7, 4);
    return g_search_shape.area(2);
}
