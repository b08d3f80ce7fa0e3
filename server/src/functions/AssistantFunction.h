#pragma once

#include "functions/FunctionRoutes.h"

namespace ledgora::functions {

// `business-ai-assistant`: answers a question about the caller's business. The knowledge lives
// in the database (public.assistant_answer, run as the caller so that row security scopes it);
// this adapter checks the body, runs that SQL as the caller, and — when the server has a
// language model configured — lets the model rephrase the facts, keeping the database's own
// answer when the model fails or is late. Answers {"answer": text}, or a status outside 2xx
// with {"error": text} that the chat shows as it is.
//
// Throws ConfigError when the language-model settings are unusable.
void registerAssistantFunction(FunctionRegistry &registry, const Settings &settings);

} // namespace ledgora::functions
