// The verification checks, exported under this library's prefix.
#include "ostrelm_math.h"
#include "verification_checks.h"

OSTREL_DEFINE_VERIFICATION_CHECKS(ostrelmMath_);
