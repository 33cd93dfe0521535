/* One of two util.c files of the code-view fixture; the other lies in ../a. */
static int init(int value)
{
    return value * 7 - 2;
}

int util_b_scale(int value)
{
    return init(value) >> 1;
}
