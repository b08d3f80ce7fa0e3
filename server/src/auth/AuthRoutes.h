#pragma once

#include "Config.h"

#include <httplib.h>

namespace ledgora {

class RateLimiter;

namespace auth {

class AuthService;

// Each of sign-in, sign-up, verify, recover and resend is counted on its own, per client
// address and per e-mail address, so that wrong codes do not use up the sign-ins.
struct AuthLimiters
{
    RateLimiter &auth;    // per action and client address
    RateLimiter &account; // per action and e-mail address
    RateLimiter &refresh; // refresh grant, per client address
};

// Registers /auth/v1/* on the server.
void registerAuthRoutes(httplib::Server &server,
                        const Settings &settings,
                        AuthService &service,
                        AuthLimiters limiters);

} // namespace auth
} // namespace ledgora
