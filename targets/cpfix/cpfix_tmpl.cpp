// The code-profile fixture's C++ unit: a function template whose instance name holds a comma,
// and a literal operator whose name holds double quotes.
#define KEEP __attribute__((noipa))

template <typename A, typename B> KEEP int pair_sum(A a, B b)
{
    return int(a) + int(b) * 2;
}

KEEP unsigned long long operator""_kib(unsigned long long count)
{
    return count * 1024;
}

extern "C" int tmpl_entry(int n)
{
    int acc = int(3_kib / 1024);
    for (int i = 0; i < n; i++)
        acc += pair_sum<int, short>(i, short(n));
    return acc;
}
