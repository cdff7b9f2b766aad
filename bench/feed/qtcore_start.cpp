// The floor of bench_feed's process time: a program that loads QtCore (and
// with it ICU), as bench_feed does, touches one QString and ends.
#include <QString>

int main(int argc, char **argv)
{
    return argc > 0 && QString::fromLocal8Bit(argv[0]).isEmpty() ? 1 : 0;
}
