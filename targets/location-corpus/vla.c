/* Variable-length arrays: GCC keeps their address in a frame slot ("fbreg N, deref") and their
 * bound in an artificial variable; clang keeps the address in a register or a slot. */

volatile int g_sink;

__attribute__((noinline)) int SumSquares(int count)
{
    int squares[count];
    for (int i = 0; i < count; ++i)
        squares[i] = i * i;
    int sum = 0;
    for (int i = 0; i < count; ++i)
        sum += squares[i];
    g_sink = sum;
    return sum;
}

__attribute__((noinline)) int Grid(int rows, int columns, int seed)
{
    int grid[rows][columns];
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            grid[r][c] = seed + r * columns + c;
    int corner = grid[rows - 1][columns - 1];
    g_sink = corner;
    return corner + grid[0][0];
}

__attribute__((noinline)) void Fill(int *out, int count, const int *from)
{
    for (int i = 0; i < count; ++i)
        out[i] = from[i] + 1;
    g_sink = out[0];
}

int main(void)
{
    int values[4] = {1, 2, 3, 4};
    int filled[4];
    Fill(filled, 4, values);
    int total = SumSquares(g_sink + 5) + Grid(3, g_sink + 2, filled[1]);
    g_sink = total;
    return 0;
}
