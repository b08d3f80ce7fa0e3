#include "functions/AssistantFunction.h"

#include "HttpCommon.h"
#include "PgError.h"
#include "functions/AssistantRequest.h"
#include "functions/LanguageModel.h"

#include <iostream>
#include <memory>

namespace ledgora::functions {

using nlohmann::json;

namespace {

// The hosted platform stops a statement after 8 s; the local server does the same here.
constexpr const char *kStatementTimeout = "8s";

FunctionResponse error(int status, const std::string &message)
{
    return {status, {{"error", message}}};
}

FunctionResponse answerQuestion(const FunctionRequest &request, const LanguageModel *model)
{
    if (request.http.method != "POST")
        return error(405, "Ask AI Assistant with POST.");
    const auto body = http::parseJsonBody(request.http);
    if (!body)
        return error(400, assistant::text::kBodyNotObject);
    auto checked = assistant::readQuestion(*body);
    if (auto *problem = std::get_if<std::string>(&checked))
        return error(400, *problem);
    const auto &q = std::get<assistant::Question>(checked);

    json result;
    try {
        runAsCaller(request, [&](pqxx::transaction_base &tx) {
            tx.exec(std::string("set local statement_timeout = '") + kStatementTimeout + "'");
            auto r = tx.exec_params("select public.assistant_answer($1, $2::jsonb, $3, nullif($4, '')::uuid, $5, $6, "
                                    "nullif($7, ''))::text",
                                    q.question,
                                    q.history.dump(),
                                    q.timezoneOffsetMinutes,
                                    q.branchId,
                                    q.currencyCode,
                                    q.currencySymbol,
                                    q.timeZone);
            result = json::parse(r[0][0].as<std::string>());
        });
    } catch (const pqxx::sql_error &e) {
        const PgError pg = PgError::from(e);
        // The SQL refuses with PT4xx codes whose messages are written for the chat.
        if (pg.code.size() == 5 && pg.code.rfind("PT4", 0) == 0)
            return error(pg.httpStatus(false), pg.message);
        if (pg.code == "57014")
            return error(504, "AI Assistant took too long to read your records. Please try again.");
        std::cerr << "business-ai-assistant: " << pg.code << " " << pg.message << "\n";
        return error(500, "AI Assistant could not read your business records right now.");
    }

    std::string answer = result.value("answer", "");
    if (model && result.contains("messages") && result["messages"].is_array()) {
        if (auto rephrased = model->complete(result["messages"]))
            answer = std::move(*rephrased);
    }
    return {200, {{"answer", answer}}};
}

} // namespace

void registerAssistantFunction(FunctionRegistry &registry, const Settings &settings)
{
    std::shared_ptr<const LanguageModel> model;
    if (!settings.assistantModel.url.empty()) {
        model = std::make_shared<LanguageModel>(settings.assistantModel);
        std::cerr << "business-ai-assistant: answers are rephrased by the language model at " << model->endpoint()
                  << "\n";
    }
    registry.add("business-ai-assistant", [model](const FunctionRequest &request) {
        return answerQuestion(request, model.get());
    });
}

} // namespace ledgora::functions
