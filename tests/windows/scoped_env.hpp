#pragma once

// The Windows tests' name for the shared scoped variable of tests/support/.
#include "../support/scoped_env.hpp"

namespace vantrel::testing {

using WindowsScopedEnv = ScopedEnv;

}  // namespace vantrel::testing
