// The code-profile fixture's C++ unit: a function template whose instance name holds a comma.
#define KEEP __attribute__((noipa))

template <typename A, typename B> KEEP int pair_sum(A a, B b)
{
    return int(a) + int(b) * 2;
}

extern "C" int tmpl_entry(int n)
{
    int acc = 0;
    for (int i = 0; i < n; i++)
        acc += pair_sum<int, short>(i, short(n));
    return acc;
}
