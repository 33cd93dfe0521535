#ifndef SOFTMATH_H
#define SOFTMATH_H

/* Inlined into its caller: its lines name this header. */
static inline double clamp_double(double value, double low, double high)
{
    if (value < low)
        return low;
    return value > high ? high : value;
}

#endif
