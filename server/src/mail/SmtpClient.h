#pragma once

#include "Config.h"
#include "mail/Outbox.h"

// A small SMTP client: plain, STARTTLS or implicit TLS (certificates and host name checked),
// AUTH PLAIN when a user is set. Throws std::runtime_error with the server's reply on failure.
namespace ledgora::smtp {

void send(const SmtpSettings &settings, const MailMessage &message);

} // namespace ledgora::smtp
