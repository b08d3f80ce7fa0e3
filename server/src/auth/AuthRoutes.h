#pragma once

#include "Config.h"

#include <httplib.h>

namespace ledgora {

class RateLimiter;

namespace auth {

class AuthService;

struct AuthLimiters
{
    RateLimiter &auth;    // sign-in, sign-up, verify, recover, resend
    RateLimiter &refresh; // refresh grant
};

// Registers /auth/v1/* on the server.
void registerAuthRoutes(httplib::Server &server,
                        const Settings &settings,
                        AuthService &service,
                        AuthLimiters limiters);

} // namespace auth
} // namespace ledgora
