#include "auth/UserJson.h"

#include "Crypto.h"

namespace ledgora::auth {

namespace {

void copyTime(nlohmann::json &out, const nlohmann::json &row, const char *from, const char *to)
{
    if (row.contains(from) && row[from].is_string())
        out[to] = row[from];
}

nlohmann::json objectOr(const nlohmann::json &row, const char *key)
{
    if (row.contains(key) && row[key].is_object())
        return row[key];
    return nlohmann::json::object();
}

} // namespace

nlohmann::json userObject(const nlohmann::json &row)
{
    const std::string id = row.value("id", "");
    const std::string email = row.value("email", "");
    const bool confirmed = row.contains("email_confirmed_at") && row["email_confirmed_at"].is_string();
    nlohmann::json user = {
        {"id", id},
        {"aud", row.contains("aud") && row["aud"].is_string() ? row["aud"] : nlohmann::json("authenticated")},
        {"role", row.contains("role") && row["role"].is_string() ? row["role"] : nlohmann::json("authenticated")},
        {"email", email},
        {"phone", ""},
    };
    copyTime(user, row, "email_confirmed_at", "email_confirmed_at");
    copyTime(user, row, "confirmation_sent_at", "confirmation_sent_at");
    copyTime(user, row, "email_confirmed_at", "confirmed_at");
    copyTime(user, row, "recovery_sent_at", "recovery_sent_at");
    copyTime(user, row, "last_sign_in_at", "last_sign_in_at");

    nlohmann::json appMeta = objectOr(row, "raw_app_meta_data");
    if (!appMeta.contains("provider"))
        appMeta["provider"] = "email";
    if (!appMeta.contains("providers"))
        appMeta["providers"] = nlohmann::json::array({"email"});
    const nlohmann::json userMeta = objectOr(row, "raw_user_meta_data");
    user["app_metadata"] = appMeta;
    user["user_metadata"] = userMeta;

    // The e-mail identity: sub, email and the verification flags, then the sign-up data keys
    // that are not already there.
    nlohmann::json identityData = {{"sub", id},
                                   {"email", email},
                                   {"email_verified", confirmed},
                                   {"phone_verified", false}};
    for (const auto &[key, value] : userMeta.items())
        if (!identityData.contains(key))
            identityData[key] = value;
    nlohmann::json identity = {{"identity_id", id},
                               {"id", id},
                               {"user_id", id},
                               {"identity_data", identityData},
                               {"provider", "email"},
                               {"email", email}};
    copyTime(identity, row, "last_sign_in_at", "last_sign_in_at");
    copyTime(identity, row, "created_at", "created_at");
    copyTime(identity, row, "updated_at", "updated_at");
    user["identities"] = nlohmann::json::array({identity});

    copyTime(user, row, "created_at", "created_at");
    copyTime(user, row, "updated_at", "updated_at");
    user["is_anonymous"] = row.contains("is_anonymous") && row["is_anonymous"].is_boolean()
                               ? row["is_anonymous"].get<bool>()
                               : false;
    return user;
}

nlohmann::json obfuscatedUser(const std::string &email, const nlohmann::json &data, const std::string &now)
{
    return {{"id", crypto::uuidV4()},
            {"aud", "authenticated"},
            {"role", ""},
            {"email", email},
            {"phone", ""},
            {"confirmation_sent_at", now},
            {"app_metadata", {{"provider", "email"}, {"providers", {"email"}}}},
            {"user_metadata", data.is_object() ? data : nlohmann::json::object()},
            {"identities", nlohmann::json::array()},
            {"created_at", now},
            {"updated_at", now},
            {"is_anonymous", false}};
}

nlohmann::json newLookingUser(const std::string &email, const nlohmann::json &data, const std::string &now)
{
    const nlohmann::json row = {{"id", crypto::uuidV4()},
                                {"aud", "authenticated"},
                                {"role", "authenticated"},
                                {"email", email},
                                {"confirmation_sent_at", now},
                                {"raw_app_meta_data", {{"provider", "email"}, {"providers", {"email"}}}},
                                {"raw_user_meta_data", data.is_object() ? data : nlohmann::json::object()},
                                {"created_at", now},
                                {"updated_at", now},
                                {"is_anonymous", false}};
    return userObject(row);
}

} // namespace ledgora::auth
