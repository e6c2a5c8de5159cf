#pragma once
// For tests: which run-time error an operation raises.
#include <cstdint>
#include <functional>

#include "lifetime/runtime_error.h"

namespace zorble::testing {

// The code of the run-time error that `operation` raises, or 0 when it raises none.
inline std::uint16_t error_raised(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const RuntimeError& error) {
        return error.code;
    }
    return 0;
}

}  // namespace zorble::testing
