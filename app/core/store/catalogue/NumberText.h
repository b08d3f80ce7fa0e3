#pragma once

#include <QString>

namespace ledgora {

// A price written into a text (prefilled fields, audit details): the shortest decimal form that
// reads back to the same double, a whole value with one decimal place. 1500 -> "1500.0",
// 12.5 -> "12.5", 0.1 -> "0.1". Below 10^-6 and from 10^21 on the exponent form is used:
// 1e-7 -> "1e-7", 1.5e21 -> "1.5e+21". NaN and the infinities read "NaN", "Infinity" and
// "-Infinity".
QString shortestNumberText(double value);

} // namespace ledgora
