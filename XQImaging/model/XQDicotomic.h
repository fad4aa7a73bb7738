#pragma once

#include "XQNumberText.h"
#include "XQPrecalc.h"

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

namespace xq {

// A dichotomic search for the index whose value comes nearest the target (relative error
// |v − target| ÷ target). Each call prints "XQDicotomic: a - b". Where the values at the ends do
// not enclose the target the nearer end is taken at once; otherwise both halves are searched, the
// lower first, down to intervals narrower than `indexTolerace`, and ties go to the upper end or
// half. `tolerance` and `precalc` are carried for callers; the calculation memoises by itself.
template <class Index = double, class Value = double> struct XQDicotomic {
    Index minIndexValue{};
    Index maxIndexValue{};
    Value target{};
    Value tolerance{};
    Index indexTolerace{};
    std::function<Value(Index)> calculation;
    std::shared_ptr<XQPrecalc> precalc;

    Index search(std::optional<Index> from = std::nullopt, std::optional<Index> to = std::nullopt) const {
        const Index a = from.value_or(minIndexValue);
        const Index b = to.value_or(maxIndexValue);
        printLine("XQDicotomic: " + text(a) + " - " + text(b));
        const Value va = calculation(a);
        const Value vb = calculation(b);
        if (std::abs(b - a) < indexTolerace)
            return relativeError(va) < relativeError(vb) ? a : b;
        if (va < vb) {
            if (target < va)
                return a;
            if (vb < target)
                return b;
        } else if (va > vb) {
            if (va < target)
                return a;
            if (target < vb)
                return b;
        }
        const Index m = (a + b) * 0.5;
        calculation(m);
        const Index r1 = search(a, m);
        const Index r2 = search(m, b);
        return relativeError(calculation(r1)) < relativeError(calculation(r2)) ? r1 : r2;
    }

private:
    Value relativeError(Value v) const { return std::abs(v - target) / target; }
    static std::string text(Index value) {
        if constexpr (std::is_floating_point_v<Index>)
            return shortestDouble(double(value));
        else
            return std::to_string(value);
    }
};

} // namespace xq
