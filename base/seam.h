// One implementation of an interface that tests swap for a fake of their
// own: the real one is made on first use, Set(nullptr) brings it back.
#pragma once

template <typename Interface, typename Real> class TSeam {
public:
    static Interface &Current()
    {
        Interface *swapped = Swapped();
        return swapped ? *swapped : RealOne();
    }
    static void Set(Interface *replacement) { Swapped() = replacement; }

private:
    static Interface *&Swapped()
    {
        static Interface *swapped = nullptr;
        return swapped;
    }
    static Real &RealOne()
    {
        static Real real;
        return real;
    }
};
