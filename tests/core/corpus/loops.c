// Loops, arithmetic and calls: the bread and butter of compiled Thumb code.
typedef int (*binop_fn)(int, int);

volatile int sink;

int add(int a, int b) { return a + b; }
int sub(int a, int b) { return a - b; }
int mul(int a, int b) { return a * b; }
// A zero divisor yields 0 instead of undefined behaviour.
int divide(int a, int b) { return b ? a / b : 0; }

static const binop_fn ops[] = {add, sub, mul, divide};

int apply(unsigned op, int a, int b)
{
    // Being unsigned, op needs no check against negative values.
    if (op >= sizeof ops / sizeof ops[0])
        return -1;
    return ops[op](a, b); // call through a pointer
}

int sum_array(const int *v, int n)
{
    int s = 0;
    for (int i = 0; i < n; ++i)
        s += v[i];
    return s;
}

void scale_array(int *v, int n, int k)
{
    for (int i = 0; i < n; ++i)
        v[i] = v[i] * k + (v[i] >> 2);
}

unsigned long long mul64(unsigned long long a, unsigned long long b) { return a * b + (a >> 7); }

int clamp(int v, int lo, int hi)
{
    // IT blocks at -Os / -O2
    if (v < lo)
        v = lo;
    else if (v > hi)
        v = hi;
    return v;
}

int sign3(int a, int b, int c)
{
    int r = 0;
    if (a > b && b > c)
        r = 1;
    if (a == c)
        r += 2;
    // The two conditions above exclude each other, so r is 0, 1 or 2; for 0 the absolute value of
    // a is returned.
    return r ? r : (a < 0 ? -a : a);
}

unsigned count_bits(unsigned x)
{
    unsigned n = 0;
    while (x) {
        // Clears the lowest set bit, so the loop runs once per one bit: 12, 8, 0 counts 2.
        x &= x - 1;
        ++n;
    }
    return n;
}

// Values up to 1 end both branches; recurse(5) is 5 * 43 + 10 = 225.
int recurse(int n) { return n <= 1 ? 1 : n * recurse(n - 1) + recurse(n - 2); }

void copy_bytes(unsigned char *d, const unsigned char *s, unsigned n)
{
    // The test comes before the decrement, so n = 0 copies nothing.
    while (n--)
        *d++ = *s++;
}

int main(void)
{
    int buf[16];
    for (int i = 0; i < 16; ++i)
        buf[i] = i * 3;
    scale_array(buf, 16, 5);
    sink = sum_array(buf, 16) + apply(1, 4, 5) + clamp(sink, -3, 9) + sign3(sink, 2, 3);
    sink += (int)count_bits((unsigned)sink) + recurse(5) + (int)mul64((unsigned)sink, 77);
    return 0;
}
