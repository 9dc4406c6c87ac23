// A library that carries the copier's name pattern but not its entry.
extern "C" __attribute__((visibility("default"))) int TockletSomethingElse(void)
{
    return 0;
}
