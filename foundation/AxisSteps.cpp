/*
 * Rounds an axis step to 1, 2 or 5 times a power of ten: the integer helpers give the magnitude,
 * and the remaining mantissa picks the factor.
 */
#include "foundation/AxisSteps.h"

#include <cmath>

namespace Util {

int GetDecimalExponent(U64 value)
{
    int exponent = 0;
    while (value >= 10) {
        value /= 10;
        exponent++;
    }
    return exponent;
}

U64 GetPowerOfTen(int n)
{
    if (n < 1 || n > 19)
        return 1;
    U64 power = 1;
    for (int i = 0; i < n; i++)
        power *= 10;
    return power;
}

double GetNiceAxisStep(double rawStep, bool roundUp)
{
    // Negated so that NaN also ends here.
    if (!(rawStep > 0))
        return 0;
    if (std::isinf(rawStep))
        return rawStep;
    double base = rawStep;
    const bool reciprocal = base < 1;
    // A larger reciprocal means a smaller step, so the direction flips. For 0.03 rounded up, base
    // 33.3 has mantissa 3.33, which rounds down to 2, and 1 / 20 gives 0.05.
    if (reciprocal) {
        base = 1 / base;
        roundUp = !roundUp;
    }
    // Beyond 64 bits the integer exponent would saturate; take it from log10 there.
    const double exponent = base < 18446744073709551616.0
                                ? double(GetPowerOfTen(GetDecimalExponent(U64(base))))
                                : std::pow(10.0, std::floor(std::log10(base)));
    const double mantissa = base / exponent;
    double factor;
    if (roundUp)
        factor = mantissa <= 1 ? 1 : mantissa <= 2 ? 2 : mantissa <= 5 ? 5 : 10;
    else
        factor = mantissa < 2 ? 1 : mantissa < 5 ? 2 : mantissa < 10 ? 5 : 10;
    const double step = factor * exponent;
    return reciprocal ? 1 / step : step;
}

} // namespace Util
