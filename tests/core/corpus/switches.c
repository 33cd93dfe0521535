// Dense switches become TBB/TBH tables; sparse ones compare chains.
extern volatile int sink;

int dense_small(int x)
{
    // Calls with constant cases leave sink alone, while the others read it once, as it is
    // volatile. Values outside 0 to 7, negative ones too, give 0.
    switch (x) {
    case 0: return 11;
    case 1: return sink + 3;
    case 2: return sink * 7;
    case 3: return sink - 9;
    case 4: return 42;
    case 5: return sink ^ 5;
    case 6: return sink | 0x100;
    case 7: return -1;
    default: return 0;
    }
}

int dense_large(int x)
{
    // Each path stores to sink, and the return reads it again, so the result is whatever the
    // volatile holds then.
    switch (x) {
    case 0: sink = 1; break;
    case 1: sink = 2; break;
    case 2: sink += 3; break;
    case 3: sink -= 4; break;
    case 4: sink *= 5; break;
    case 5: sink ^= 6; break;
    case 6: sink |= 7; break;
    case 7: sink &= 8; break;
    case 8: sink = sink << 1; break;
    case 9: sink = sink >> 1; break;
    case 10: sink = ~sink; break;
    case 11: sink = -sink; break;
    case 12: sink = sink * sink; break;
    case 13: sink = 13; break;
    case 14: sink = 14; break;
    case 15: sink = sink + x; break;
    case 300: sink = 300; break;
    default: sink = 0; break;
    }
    return sink;
}

const char *name_of(int code)
{
    switch (code) {
    case 10: return "ten";
    case 200: return "two hundred";
    case 3000: return "three thousand";
    case 40000: return "forty thousand";
    default: return "other";
    }
}

float mix(float a, float b, float t) { return a + (b - a) * t; }

// Horner form of 3x^3 + 2x^2 - 7.5x + 1.25; x = 1 gives -1.25.
double poly(double x) { return ((3.0 * x + 2.0) * x - 7.5) * x + 1.25; }

// With a NaN both comparisons are false, so it yields 0 just as equal values do.
int compare_floats(float a, float b) { return a < b ? -1 : (a > b ? 1 : 0); }

void *memset(void *d, int c, unsigned n)
{
    unsigned char *p = (unsigned char *)d;
    // The volatile store keeps the compiler from turning this loop into a call to memset, which
    // would be a call to itself.
    while (n--)
        *(volatile unsigned char *)p++ = (unsigned char)c;
    return d;
}

void *memcpy(void *d, const void *s, unsigned n)
{
    unsigned char *p = (unsigned char *)d;
    const unsigned char *q = (const unsigned char *)s;
    while (n--)
        *(volatile unsigned char *)p++ = *q++;
    return d;
}

void reset_handler(void)
{
    // Masking with 15 keeps the argument in 0 to 15, so neither case 300 nor the default of
    // dense_large runs from here.
    sink = dense_small(sink) + dense_large(sink & 15) + (int)name_of(sink)[0];
    sink += (int)mix(1.0f, 2.0f, (float)sink) + (int)poly(sink) + compare_floats(sink, 1.5f);
}
