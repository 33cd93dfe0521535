// Floating point, atomics-free arithmetic and calls through pointers for the RISC-V corpus.
typedef float (*unary_fn)(float);

// Volatile stores keep the compiler from dropping the calculations in float_main.
volatile float fsink;
volatile double dsink;

static float halve(float x) { return x * 0.5f; }
static float twice(float x) { return x + x; }
static const unary_fn float_ops[] = {halve, twice};

float apply_float(unsigned op, float x)
{
    // The unsigned index needs just this one bound; a negative argument wraps to a large value and
    // is refused too.
    if (op >= sizeof float_ops / sizeof float_ops[0])
        return 0.0f;
    return float_ops[op](x);
}

float dot(const float *a, const float *b, int n)
{
    float s = 0.0f;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

double poly_eval(double x, const double *c, int n)
{
    double r = 0.0;
    // Horner's scheme from the highest coefficient down. For x = 1.5 and {1, -2, 0.5}, r goes 0.5,
    // -1.25, -0.875.
    for (int i = n - 1; i >= 0; --i)
        r = r * x + c[i];
    return r;
}

// Conversion cuts towards zero: -3.5 gives -3.
int to_int(float x) { return (int)x; }
unsigned to_unsigned(double x) { return (unsigned)x; }
float from_int(int v) { return (float)v / 3.0f; }
double widen(float x) { return (double)x * 1.25; }
float narrow(double x) { return (float)x; }

int compare(float a, float b)
{
    if (a < b)
        return -1;
    if (a > b)
        return 1;
    // With a NaN all three comparisons are false, so 2 means unordered.
    return a == b ? 0 : 2;
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

void float_main(void)
{
    float v[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    double c[3] = {1.0, -2.0, 0.5};
    fsink = dot(v, v, 4) + apply_float(1, v[2]) + from_int(7) + clampf(v[3], 0.0f, 2.5f);
    dsink = poly_eval(1.5, c, 3) + widen(narrow(2.25)) + to_unsigned(9.75) + to_int(-3.5f) + compare(v[0], v[1]);
}
