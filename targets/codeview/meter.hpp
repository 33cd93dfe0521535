// A class with member functions and an overloaded member, in a namespace, for the C++ scopes of
// the code views (the header bar's scope and function boxes).
#ifndef CODEVIEW_METER_HPP
#define CODEVIEW_METER_HPP

#include <stdint.h>

namespace codeview {

class Meter
{
public:
    void reset();
    void add(int32_t value);
    void add(int32_t value, int32_t weight);
    int32_t average() const;

private:
    int32_t m_Total;
    int32_t m_Count;
};

} // namespace codeview

extern "C" int32_t meter_run(int32_t seed);

#endif
