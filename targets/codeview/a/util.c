/* One of two util.c files of the code-view fixture; the other lies in ../b. */
static int init(int value)
{
    return value * 3 + 1;
}

int util_a_scale(int value)
{
    return init(value) / 2;
}
