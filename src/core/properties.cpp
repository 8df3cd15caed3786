#include "core/properties.h"

#include <cmath>

namespace moravel {

double property_number(const Value& value, double unreadable) {
    double number = value_number(value, unreadable);
    return std::isnan(number) ? unreadable : number;
}

std::int64_t property_integer(const Value& value, std::int64_t unreadable) {
    // The integer reader already turns non-finite and out-of-range readings into the fallback.
    return value_integer(value, unreadable);
}

}  // namespace moravel
