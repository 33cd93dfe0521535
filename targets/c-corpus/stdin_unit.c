/* Compiled from standard input, so its unit is named "<stdin>". */
int stdin_unit_value(int x)
{
    return x * 7 + 1;
}
