#include "meter.hpp"

namespace codeview {

void Meter::reset()
{
    m_Total = 0;
    m_Count = 0;
}

void Meter::add(int32_t value)
{
    m_Total += value;
    m_Count += 1;
}

void Meter::add(int32_t value, int32_t weight)
{
    m_Total += value * weight;
    m_Count += weight;
}

int32_t Meter::average() const
{
    return m_Count == 0 ? 0 : m_Total / m_Count;
}

} // namespace codeview

// A free function beside the class: it belongs to the file scope only.
extern "C" int32_t meter_run(int32_t seed)
{
    codeview::Meter meter;
    meter.reset();
    meter.add(seed);
    meter.add(seed + 1, 3);
    return meter.average();
}
