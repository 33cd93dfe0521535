// Parameters and locals whose places real compilers describe in less common ways: class objects
// passed by value that have a non-trivial copy constructor (the callee gets their address, so
// GCC says "fbreg N, deref" and clang "entry value of r0" once r0 is reused), references, and
// pointers to members of such objects.

extern "C" int main();

namespace loc {

// A copy constructor of its own makes the class non-trivial for calls: it is passed by
// invisible reference.
class Counted
{
public:
    explicit Counted(int value) : m_value(value), m_copies(0) {}
    Counted(const Counted &other) : m_value(other.m_value), m_copies(other.m_copies + 1) {}
    int Value() const { return m_value; }
    int Copies() const { return m_copies; }
    void Add(int amount) { m_value += amount; }

private:
    int m_value;
    int m_copies;
};

struct Pair
{
    int first;
    int second;
};

volatile int g_sink;

__attribute__((noinline)) int TakeByValue(Counted counted, int extra)
{
    int total = counted.Value() + extra;
    counted.Add(total);
    g_sink = counted.Copies();
    return counted.Value() * 2;
}

__attribute__((noinline)) int TakeTwoByValue(Counted a, Counted b)
{
    int sum = a.Value() + b.Value();
    g_sink = sum;
    return sum - a.Copies();
}

__attribute__((noinline)) int TakeReference(Counted &counted, const Pair &pair)
{
    counted.Add(pair.first);
    int product = pair.first * pair.second;
    g_sink = product;
    return counted.Value() + product;
}

__attribute__((noinline)) int TakeRvalue(Pair &&pair, int &out)
{
    out = pair.first + pair.second;
    pair.first = out;
    g_sink = out;
    return pair.second;
}

__attribute__((noinline)) Counted MakeCounted(int seed)
{
    Counted made(seed * 3);
    made.Add(seed);
    return made;
}

} // namespace loc

int main()
{
    loc::Counted counted(5);
    loc::Pair pair = {3, 4};
    int result = loc::TakeByValue(counted, 7);
    result += loc::TakeTwoByValue(counted, loc::Counted(result));
    result += loc::TakeReference(counted, pair);
    int out = 0;
    result += loc::TakeRvalue(loc::Pair{result, 2}, out);
    loc::Counted made = loc::MakeCounted(out);
    loc::g_sink = result + made.Value();
    return 0;
}
