// Auth endpoints of ledgora-backend over HTTP: sign-up with and without confirmation, codes,
// sign-in refusals, refresh rotation, logout, password changes and the error shapes.
#include "Jwt.h"
#include "TestSupport.h"

#include <thread>

using namespace ledgora::test;

namespace {

// The empty branch_name is there to be defaulted: the confirmation test expects the branch to be
// called "Main Branch". "Test Shop" is what later checks look for to tell this data from another
// sign-up's.
const json kOwnerData = {{"account_type", "owner"},
                         {"full_name", "Test Owner"},
                         {"business_name", "Test Shop"},
                         {"business_type", "Bakery"},
                         {"business_address", "Road 2"},
                         {"branch_name", ""},
                         {"currency_code", "NGN"},
                         {"currency_symbol", "₦"}};

Api mainApi()
{
    return Api(stack().url, stack().key);
}

// Returns the whole response and asserts nothing, because many callers expect a refusal and look
// at its code.
Response signIn(const Api &api, const std::string &email, const std::string &password)
{
    return api.post("/auth/v1/token?grant_type=password", {{"email", email}, {"password", password}});
}

// A confirmed account on the main stack (confirmation on): sign-up, code from the outbox, verify.
json confirmedSession(const std::string &email, const std::string &password)
{
    const Api api = mainApi();
    // EXPECT, since a function that returns a value cannot use ASSERT; a failed step is recorded
    // and the caller goes on with whatever body came back. The sign-up has to come first, as it
    // puts the code in the outbox that latestCode() reads.
    EXPECT_EQ(api.post("/auth/v1/signup", {{"email", email}, {"password", password}, {"data", kOwnerData}}).status, 200);
    const Response v = api.post("/auth/v1/verify", {{"email", email}, {"token", latestCode(email)}, {"type", "signup"}});
    EXPECT_EQ(v.status, 200) << v.raw;
    return v.body;
}

} // namespace

TEST(Auth, SignUpWithConfirmationNeedsTheEmailedCode)
{
    const Api api = mainApi();
    const std::string email = uniqueEmail("confirm");
    // The extra members, two of them null, must be accepted and must not turn the sign-up into an
    // error.
    const Response up = api.post("/auth/v1/signup",
                                 {{"email", email},
                                  {"password", "first-pass"},
                                  {"data", kOwnerData},
                                  {"gotrue_meta_security", json::object()},
                                  {"code_challenge", nullptr},
                                  {"code_challenge_method", nullptr}});
    ASSERT_EQ(up.status, 200) << up.raw;
    // No token yet: the answer describes the user and says that a confirmation was sent, and a
    // session comes only from verifying the code.
    EXPECT_FALSE(up.body.contains("access_token"));
    EXPECT_EQ(up.body["email"], email);
    EXPECT_EQ(up.body["identities"].size(), 1u);
    EXPECT_TRUE(up.body.contains("confirmation_sent_at"));
    EXPECT_FALSE(up.body.contains("email_confirmed_at"));
    EXPECT_EQ(up.body["user_metadata"]["business_name"], "Test Shop");
    // Until the address is confirmed the sign-up holds nothing in the shop's tables.
    const std::string branchOfOwner = "select br.name from public.branches br join public.businesses b "
                                      "on b.id = br.business_id where b.owner_user_id = $1";
    EXPECT_EQ(sqlValue(branchOfOwner, {up.body["id"].get<std::string>()}), "");

    // The pending state is told only to someone who knows the password. With a wrong one the
    // answer is the same invalid_credentials that an unknown account gets.
    EXPECT_EQ(signIn(api, email, "first-pass").code(), "email_not_confirmed");
    EXPECT_EQ(signIn(api, email, "wrong-pass").code(), "invalid_credentials");

    const std::string code = latestCode(email);
    ASSERT_EQ(code.size(), 6u);
    // The code is stored only as a digest.
    EXPECT_EQ(sqlValue("select count(*) from ledgora_local.one_time_codes where code_hash like '%' || $1 || '%'", {code}), "0");
    // Picks a value that is sure to differ from the real code, which could by chance be the first
    // choice.
    const std::string wrong = code == "000000" ? "111111" : "000000";
    const Response bad = api.post("/auth/v1/verify", {{"email", email}, {"token", wrong}, {"type", "signup"}});
    EXPECT_EQ(bad.status, 403);
    EXPECT_EQ(bad.code(), "otp_expired");
    // The right code under the wrong type is refused too, and it stays usable: the next step
    // succeeds with it.
    const Response wrongType = api.post("/auth/v1/verify", {{"email", email}, {"token", code}, {"type", "recovery"}});
    EXPECT_EQ(wrongType.status, 403);

    // The type "email" is accepted for a sign-up code just as "signup" is.
    const Response ok = api.post("/auth/v1/verify", {{"email", email}, {"token", code}, {"type", "email"}});
    ASSERT_EQ(ok.status, 200) << ok.raw;
    // Confirmed: the business is made from the sign-up data, its branch name defaulted.
    EXPECT_EQ(sqlValue(branchOfOwner, {up.body["id"].get<std::string>()}), "Main Branch");
    EXPECT_EQ(ok.body["token_type"], "bearer");
    EXPECT_GT(ok.body["expires_in"].get<int>(), 90);
    EXPECT_TRUE(ok.body["user"]["user_metadata"]["email_verified"].get<bool>());
    const json claims = jwtPayload(ok.body["access_token"]);
    EXPECT_EQ(claims["sub"], ok.body["user"]["id"]);
    EXPECT_EQ(claims["role"], "authenticated");
    EXPECT_EQ(claims["aud"], "authenticated");
    EXPECT_EQ(claims["email"], email);
    // An access token lives for one hour: exp is iat plus 3600 seconds.
    EXPECT_EQ(claims["exp"].get<long long>() - claims["iat"].get<long long>(), 3600);
    EXPECT_TRUE(claims["session_id"].is_string());
    // The session came from a code and not from a password, and the token records that.
    EXPECT_EQ(claims["amr"][0]["method"], "otp");

    EXPECT_EQ(api.post("/auth/v1/verify", {{"email", email}, {"token", code}, {"type", "signup"}}).status, 403)
        << "a code is single-use";
    EXPECT_EQ(signIn(api, email, "first-pass").status, 200);
}

// A sign-up for an address whose account is not confirmed yet, by a stranger or by the owner
// again, within the minute of the last code or after it: the account keeps the password and data
// of its first sign-up, a code goes out only outside the minute, the answer looks like any new
// sign-up's, and the newest code confirms the account with its first password.
TEST(Auth, RepeatedSignUpOfAPendingAddressChangesNothing)
{
    // afterTheMinute says whether the first code is made to look older than the one-minute pause
    // between mails, and so whether the second sign-up sends a new one.
    struct Case
    {
        const char *name;
        std::string password;
        json data;
        bool afterTheMinute;
    };
    const json strangerData = {{"account_type", "owner"}, {"full_name", "Stranger"}, {"business_name", "Other"}};
    const std::vector<Case> cases = {
        {"a stranger within the minute", "stranger-1", strangerData, false},
        {"a stranger after the minute", "stranger-1", strangerData, true},
        {"the owner again after the minute", "owner-pass-1", kOwnerData, true},
    };
    const Api api = mainApi();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string email = uniqueEmail("pending");
        const Response first = api.post("/auth/v1/signup", {{"email", email}, {"password", "owner-pass-1"}, {"data", kOwnerData}});
        ASSERT_EQ(first.status, 200) << first.raw;
        const std::string userId = first.body["id"];
        // Kept as text, so the later comparison shows that the stored data is unchanged as a whole
        // and not just in a few members.
        const std::string storedData = sqlValue("select raw_user_meta_data::text from auth.users where id = $1", {userId});
        // Moving the time of sending back 61 seconds stands in for waiting out the minute.
        if (c.afterTheMinute)
            sqlValue("update auth.users set confirmation_sent_at = now() - interval '61 seconds' where id = $1", {userId});
        const int mails = outboxCount(email);

        const Response again = api.post("/auth/v1/signup", {{"email", email}, {"password", c.password}, {"data", c.data}});
        ASSERT_EQ(again.status, 200) << again.raw;
        // Shaped as a new sign-up, and nothing in it comes from the account that exists.
        EXPECT_NE(again.body["id"], userId);
        EXPECT_EQ(again.body["identities"].size(), 1u);
        EXPECT_EQ(again.body["user_metadata"], c.data);
        EXPECT_NE(again.body["created_at"], first.body["created_at"]);
        // Only the names of the members are compared, since values such as the id and the times
        // differ by design. A member missing or added in the repeated answer would give the
        // existing account away.
        std::vector<std::string> firstKeys, againKeys;
        for (const auto &[key, value] : first.body.items())
            firstKeys.push_back(key);
        for (const auto &[key, value] : again.body.items())
            againKeys.push_back(key);
        EXPECT_EQ(againKeys, firstKeys);
        // With one mail after the first sign-up, the count stays at 1 within the minute and
        // becomes 2 after it.
        EXPECT_EQ(outboxCount(email), mails + (c.afterTheMinute ? 1 : 0));
        // A resend within the minute answers as for any address and sends nothing.
        EXPECT_EQ(api.post("/auth/v1/resend", {{"email", email}, {"type", "signup"}}).raw, "{}");
        EXPECT_EQ(outboxCount(email), mails + (c.afterTheMinute ? 1 : 0));

        EXPECT_EQ(sqlValue("select raw_user_meta_data::text from auth.users where id = $1", {userId}), storedData);
        // latestCode() gives the first sign-up's code in the first case and the second sign-up's
        // in the other two; either way it confirms the first account.
        const Response confirmed = api.post("/auth/v1/verify", {{"email", email}, {"token", latestCode(email)}, {"type", "signup"}});
        ASSERT_EQ(confirmed.status, 200) << confirmed.raw;
        EXPECT_EQ(confirmed.body["user"]["id"], userId);
        EXPECT_EQ(confirmed.body["user"]["user_metadata"]["business_name"], "Test Shop");
        EXPECT_EQ(signIn(api, email, "owner-pass-1").status, 200);
        // In the owner's own case both sign-ups use the same password, which must work, so the
        // refusal is checked only for a different one.
        if (c.password != "owner-pass-1")
            EXPECT_EQ(signIn(api, email, c.password).code(), "invalid_credentials");
    }
}

// The empty identities list is what sets this answer apart from a new sign-up's; the data sent is
// still echoed, and the password on record stays as it was.
TEST(Auth, RepeatedSignUpOfAConfirmedAddressTellsOnlyThatItExists)
{
    const Api api = mainApi();
    const std::string confirmed = uniqueEmail("confirmed");
    confirmedSession(confirmed, "confirmed-1");
    const int mails = outboxCount(confirmed);
    const Response dup = api.post("/auth/v1/signup", {{"email", confirmed}, {"password", "confirmed-2"}, {"data", {{"x", "y"}}}});
    ASSERT_EQ(dup.status, 200) << dup.raw;
    EXPECT_TRUE(dup.body["identities"].empty());
    EXPECT_EQ(dup.body["user_metadata"]["x"], "y");
    EXPECT_EQ(outboxCount(confirmed), mails) << "no mail goes to an existing account";
    EXPECT_EQ(signIn(api, confirmed, "confirmed-2").code(), "invalid_credentials");
    EXPECT_EQ(signIn(api, confirmed, "confirmed-1").status, 200);
    // Resend for a confirmed or unknown address: the same empty answer, nothing sent.
    EXPECT_EQ(api.post("/auth/v1/resend", {{"email", confirmed}, {"type", "signup"}}).raw, "{}");
    EXPECT_EQ(api.post("/auth/v1/resend", {{"email", uniqueEmail("nobody")}, {"type", "signup"}}).raw, "{}");
    EXPECT_EQ(outboxCount(confirmed), mails);
}

TEST(Auth, WrongCodesEndThePendingCode)
{
    const Api api = mainApi();
    const std::string email = uniqueEmail("guess");
    ASSERT_EQ(api.post("/auth/v1/signup", {{"email", email}, {"password", "guess-1"}}).status, 200);
    const std::string code = latestCode(email);
    // Differs from the real code whichever one was drawn, so none of the five tries can succeed by
    // luck.
    const std::string wrong = code == "123456" ? "654321" : "123456";
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(api.post("/auth/v1/verify", {{"email", email}, {"token", wrong}, {"type", "signup"}}).status, 403);
    // The right code comes sixth and is refused: five wrong tries have used it up.
    EXPECT_EQ(api.post("/auth/v1/verify", {{"email", email}, {"token", code}, {"type", "signup"}}).status, 403);
    // An expired code is refused too.
    sqlValue("update auth.users set confirmation_sent_at = now() - interval '2 hours' where email = $1", {email});
    // Moving the sending time back first lets this resend go out, so the expiry check works on a
    // new code with no wrong tries against it.
    ASSERT_EQ(api.post("/auth/v1/resend", {{"email", email}, {"type", "signup"}}).status, 200);
    const std::string fresh = latestCode(email);
    sqlValue("update ledgora_local.one_time_codes set expires_at = now() - interval '1 second' "
             "where user_id = (select id from auth.users where email = $1)",
             {email});
    // The account has fewer than ten wrong tries at this point, so the pause on its code checks is
    // not in play and the refusal comes from the expiry.
    EXPECT_EQ(api.post("/auth/v1/verify", {{"email", email}, {"token", fresh}, {"type", "signup"}}).status, 403);
}

// Wrong codes count per account and hour whatever code they were meant for: asking for a new
// code every minute does not start the count again. The tenth pauses the account's code checks
// for an hour (the right code is refused too) and the next mail says so.
TEST(Auth, WrongCodesCountPerAccountAcrossNewCodes)
{
    const Api api = mainApi();
    const std::string email = uniqueEmail("slow-guess");
    ASSERT_EQ(api.post("/auth/v1/signup", {{"email", email}, {"password", "guess-1"}}).status, 200);
    // Ages the last mail past the minute, asks for another and returns its code. Without the
    // ageing the resend would answer 200 and send nothing, and latestCode() would return the old
    // code.
    const auto newCode = [&] {
        sqlValue("update auth.users set confirmation_sent_at = now() - interval '61 seconds' where email = $1", {email});
        EXPECT_EQ(api.post("/auth/v1/resend", {{"email", email}, {"type", "signup"}}).status, 200);
        return latestCode(email);
    };
    const auto wrongFor = [](const std::string &code) { return code == "123456" ? std::string("654321") : std::string("123456"); };
    std::string code = latestCode(email);
    // Three tries per code stay under the five that end a code, so the refusals add up on the
    // account alone: 3 rounds of 3 make nine, and each round leaves a new code behind.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(api.post("/auth/v1/verify", {{"email", email}, {"token", wrongFor(code)}, {"type", "signup"}}).status, 403);
        code = newCode();
    }
    // Nine wrong codes so far, three per code: the tenth pauses the checks.
    EXPECT_EQ(api.post("/auth/v1/verify", {{"email", email}, {"token", wrongFor(code)}, {"type", "signup"}}).status, 403);
    // Asked for after the tenth failure, so this mail is the one that has to carry the notice, and
    // its code has never been tried.
    code = newCode();
    EXPECT_EQ(api.post("/auth/v1/verify", {{"email", email}, {"token", code}, {"type", "signup"}}).status, 403)
        << "paused: even the right code waits";
    // The highest id is the newest mail to the address; find() giving npos would mean the notice
    // is absent.
    EXPECT_NE(sqlValue("select body from ledgora_local.outbox where to_address = $1 order by id desc limit 1", {email})
                  .find("wrong codes"),
              std::string::npos);
    // An hour later the checks work again, and the notice is not repeated.
    sqlValue("update ledgora_local.code_check_failures set paused_until = now() - interval '1 second' "
             "where user_id = (select id from auth.users where email = $1)",
             {email});
    // The notice is read from the newest mail, so one has to be sent after the pause has ended for
    // the check below to mean anything.
    code = newCode();
    EXPECT_EQ(sqlValue("select body from ledgora_local.outbox where to_address = $1 order by id desc limit 1", {email})
                  .find("wrong codes"),
              std::string::npos);
    // The pause leaves the account itself alone: once it is over, the right code confirms it as
    // usual.
    EXPECT_EQ(api.post("/auth/v1/verify", {{"email", email}, {"token", code}, {"type", "signup"}}).status, 200);
}

// Each refresh token works once and is replaced by the next, while the session stays the same. The
// test uses the first token twice and then checks that its successor and the access token have
// stopped working too.
TEST(Auth, RefreshTokensRotateAndAUsedOneEndsTheSession)
{
    const Api api = mainApi();
    const json session = confirmedSession(uniqueEmail("refresh"), "refresh-1");
    const std::string first = session["refresh_token"];
    const Response next = api.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", first}});
    ASSERT_EQ(next.status, 200) << next.raw;
    const std::string second = next.body["refresh_token"];
    EXPECT_NE(first, second);
    // The new access token carries the same session_id, which is how ending the session reaches
    // the tokens issued along the way.
    EXPECT_EQ(jwtPayload(next.body["access_token"])["session_id"], jwtPayload(session["access_token"])["session_id"]);

    // The first token was exchanged above, so this is its second use; it gets a code of its own,
    // different from that of a token that is not on record.
    const Response reused = api.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", first}});
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(reused.code(), "refresh_token_already_used");
    // Reuse may mean theft: the whole session is gone, its newest token included.
    EXPECT_EQ(api.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", second}}).code(),
              "refresh_token_not_found");
    // The access token has not expired and its signature is good, yet it is refused, because the
    // session it names is looked up on each such request.
    EXPECT_EQ(api.withToken(next.body["access_token"]).get("/auth/v1/user").code(), "session_not_found");
    // A value of the wrong form is turned away as invalid input, not reported as a token that was
    // not found.
    EXPECT_EQ(api.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", "short"}}).code(),
              "validation_failed");
}

TEST(Auth, LogoutLocalEndsOnlyThatSession)
{
    const Api api = mainApi();
    const std::string email = uniqueEmail("logout");
    confirmedSession(email, "logout-1");
    // Two more sign-ins for one account give two separate sessions, one to end and one to show
    // that it goes on.
    const Response a = signIn(api, email, "logout-1");
    const Response b = signIn(api, email, "logout-1");
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(b.status, 200);
    const Api userA = api.withToken(a.body["access_token"]);

    // The access token names the session to end, so the body is empty; 204 means there is nothing
    // to return.
    EXPECT_EQ(userA.postRaw("/auth/v1/logout?scope=local", "").status, 204);
    EXPECT_EQ(userA.get("/auth/v1/user").code(), "session_not_found");
    EXPECT_EQ(api.post("/auth/v1/token?grant_type=refresh_token", {{"refresh_token", a.body["refresh_token"]}}).status, 400);
    // Writes with the ended session's token are refused; the other session still works.
    const Response write = userA.patch("/rest/v1/profiles?user_id=eq." + a.body["user"]["id"].get<std::string>(),
                                       {{"full_name", "After logout"}});
    // The data endpoints check the session as well, so logging out takes effect at once and not
    // when the token runs out.
    EXPECT_EQ(write.status, 401) << write.raw;
    EXPECT_EQ(api.withToken(b.body["access_token"]).get("/auth/v1/user").status, 200);
    // This session has already ended, and the answer is still about the scope: the parameter is
    // checked before the session is.
    EXPECT_EQ(userA.postRaw("/auth/v1/logout?scope=everything", "").code(), "validation_failed");
}

TEST(Auth, PasswordChangeChecksTheCurrentPasswordUnlessRecovering)
{
    const Api api = mainApi();
    const std::string email = uniqueEmail("password");
    const json session = confirmedSession(email, "old-pass-1");
    // There are now two sessions, one from the e-mailed code and one from the password. The
    // password session makes the change, and the other shows what happens to the rest.
    const Response signedIn = signIn(api, email, "old-pass-1");
    const Api user = api.withToken(signedIn.body["access_token"]);
    const Api other = api.withToken(session["access_token"]);

    // These refusals must leave the old password in force, since the change further down still
    // gives it as the current one.
    EXPECT_EQ(user.put("/auth/v1/user", {{"password", "new-pass-1"}}).code(), "current_password_required");
    EXPECT_EQ(user.put("/auth/v1/user", {{"password", "new-pass-1"}, {"current_password", "nope-nope"}}).code(),
              "current_password_invalid");
    EXPECT_EQ(user.put("/auth/v1/user", {{"password", "old-pass-1"}, {"current_password", "old-pass-1"}}).code(),
              "same_password");
    EXPECT_EQ(user.put("/auth/v1/user", {{"password", "short"}, {"current_password", "old-pass-1"}}).code(),
              "weak_password");
    // A user may edit their own data but not app_metadata, where a role could be claimed.
    EXPECT_EQ(user.put("/auth/v1/user", {{"app_metadata", {{"role", "admin"}}}}).status, 403);
    const Response changed = user.put("/auth/v1/user", {{"password", "new-pass-1"}, {"current_password", "old-pass-1"}});
    ASSERT_EQ(changed.status, 200) << changed.raw;
    EXPECT_EQ(signIn(api, email, "old-pass-1").code(), "invalid_credentials");
    EXPECT_EQ(signIn(api, email, "new-pass-1").status, 200);
    EXPECT_EQ(other.get("/auth/v1/user").code(), "session_not_found") << "other sessions end with a new password";
    // The session that made the change goes on, so the user is not signed out of the device in
    // hand.
    EXPECT_EQ(user.get("/auth/v1/user").status, 200);

    // Recovery: the e-mailed code gives a session that may set a password without the old one.
    // Every address gets the same answer, a code sent within the minute included (nothing more
    // goes out then).
    const int mails = outboxCount(email);
    ASSERT_EQ(api.post("/auth/v1/recover", {{"email", email}}).raw, "{}");
    EXPECT_EQ(api.post("/auth/v1/recover", {{"email", email}}).raw, "{}");
    EXPECT_EQ(api.post("/auth/v1/recover", {{"email", uniqueEmail("unknown")}}).raw, "{}");
    EXPECT_EQ(outboxCount(email), mails + 1);
    const Response recovered = api.post("/auth/v1/verify", {{"email", email}, {"token", latestCode(email)}, {"type", "recovery"}});
    ASSERT_EQ(recovered.status, 200) << recovered.raw;
    const Api recovering = api.withToken(recovered.body["access_token"]);
    // No current_password is sent, and the change is accepted because this session came from a
    // recovery code.
    EXPECT_EQ(recovering.put("/auth/v1/user", {{"password", "recovered-1"}}).status, 200);
    EXPECT_EQ(signIn(api, email, "recovered-1").status, 200);
    // The password session outlived the change it made itself, but it ends now that another
    // session has set the password.
    EXPECT_EQ(user.get("/auth/v1/user").code(), "session_not_found");

    // Metadata: keys merge, null removes.
    const Response meta = recovering.put("/auth/v1/user", {{"data", {{"nickname", "Tee"}, {"full_name", nullptr}}}});
    ASSERT_EQ(meta.status, 200) << meta.raw;
    EXPECT_EQ(meta.body["user_metadata"]["nickname"], "Tee");
    EXPECT_FALSE(meta.body["user_metadata"].contains("full_name"));
}

// A table of refusals made without a session, then the older error shape, then the order in which
// key and token are checked.
TEST(Auth, RefusalsUseTheDocumentedCodesAndShapes)
{
    const Api api = mainApi();
    struct Case
    {
        const char *name;
        std::string path;
        std::string body;
        int status;
        const char *code;
    };
    // A password of 73 characters is invalid input with 400, while one of 3 characters is weak
    // with 422. An unknown account gets the same invalid_credentials as a wrong password, so the
    // answer does not show which addresses exist.
    const std::vector<Case> cases = {
        {"bad e-mail", "/auth/v1/signup", R"({"email":"not-an-address","password":"abcdef1"})", 400, "validation_failed"},
        {"no password", "/auth/v1/signup", R"({"email":"a@b.example"})", 400, "validation_failed"},
        {"short password", "/auth/v1/signup", R"({"email":"a@b.example","password":"abc"})", 422, "weak_password"},
        {"long password", "/auth/v1/signup", R"({"email":"a@b.example","password":")" + std::string(73, 'x') + "\"}", 400, "validation_failed"},
        {"malformed JSON", "/auth/v1/signup", R"({"email":)", 400, "bad_json"},
        {"JSON not an object", "/auth/v1/token?grant_type=password", "[1,2]", 400, "bad_json"},
        {"unknown grant", "/auth/v1/token?grant_type=magic", "{}", 400, "invalid_credentials"},
        {"unknown account", "/auth/v1/token?grant_type=password", R"({"email":"nobody@x.example","password":"abcdef"})", 400, "invalid_credentials"},
        {"verify without type", "/auth/v1/verify", R"({"email":"a@b.example","token":"123456"})", 400, "validation_failed"},
        {"resend of an unknown type", "/auth/v1/resend", R"({"email":"a@b.example","type":"magic"})", 400, "validation_failed"},
    };
    for (const auto &c : cases) {
        // Sent as raw text, because one body is cut off in the middle and another is an array.
        const Response r = api.postRaw(c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.raw;
        EXPECT_EQ(r.code(), c.code) << c.name;
        EXPECT_EQ(r.header("X-Supabase-Api-Version"), "2024-01-01") << c.name;
        EXPECT_TRUE(r.body.contains("message")) << c.name;
    }
    // Clients without the version header get the older shape.
    const Response legacy = api.postRaw("/auth/v1/token?grant_type=password", R"({"email":"nobody@x.example","password":"abcdef"})",
                                        {{"X-Supabase-Api-Version", ""}});
    // In the older shape "code" holds the HTTP status as a number, the text code moves to
    // error_code and the message to msg. The header carries the text code as well.
    EXPECT_EQ(legacy.body["code"], 400);
    EXPECT_EQ(legacy.body["error_code"], "invalid_credentials");
    EXPECT_EQ(legacy.body["msg"], "Invalid login credentials");
    EXPECT_EQ(legacy.header("x-sb-error-code"), "invalid_credentials");

    // Keys and bearer tokens.
    EXPECT_EQ(api.get("/auth/v1/user", {{"apikey", ""}}).body["message"], "No API key found in request");
    EXPECT_EQ(api.get("/auth/v1/user", {{"apikey", "sb_publishable_wrong"}}).body["message"], "Invalid API key");
    // No token at all and a token of the wrong kind have different codes, so a client can tell a
    // missing header from a bad one.
    EXPECT_EQ(api.get("/auth/v1/user", {{"Authorization", ""}}).code(), "no_authorization");
    EXPECT_EQ(api.get("/auth/v1/user").code(), "bad_jwt") << "the publishable key is no user token";
    EXPECT_EQ(api.get("/auth/v1/user", {{"Authorization", "Bearer a.b.c"}}).status, 403);
}

TEST(Auth, WithoutConfirmationSignUpGivesASession)
{
    // Each ExtraServer takes its own settings and signs with its own secret, while the outbox and
    // accounts are those of the shared database.
    ExtraServer server({"--confirm-email", "false"});
    const Api api = server.api();
    const std::string email = uniqueEmail("instant");
    const Response up = api.post("/auth/v1/signup", {{"email", email}, {"password", "instant-1"}, {"data", kOwnerData}});
    ASSERT_EQ(up.status, 200) << up.raw;
    EXPECT_TRUE(up.body["access_token"].is_string());
    EXPECT_TRUE(up.body["user"]["email_confirmed_at"].is_string());
    // With confirmation off the account is confirmed at once, so no code is made or mailed.
    EXPECT_EQ(outboxCount(email), 0);
    const Response again = api.post("/auth/v1/signup", {{"email", email}, {"password", "instant-2"}});
    // Here a repeated address is refused openly, unlike on the main stack, where the answer hides
    // it.
    EXPECT_EQ(again.status, 422);
    EXPECT_EQ(again.code(), "user_already_exists");

    // A token of another server's secret, an expired token and a forged role are refused.
    const Api stranger = Api(stack().url, stack().key).withToken(up.body["access_token"]);
    EXPECT_EQ(stranger.get("/auth/v1/user").code(), "bad_jwt");
    json claims = jwtPayload(up.body["access_token"]);
    // Two minutes in the past. The claims are then signed with this server's real secret, so the
    // signature holds and the expiry is the only thing left to refuse.
    claims["exp"] = ledgora::jwt::nowSeconds() - 120;
    const Api expired = api.withToken(ledgora::jwt::sign(claims, server.jwtSecret()));
    EXPECT_EQ(expired.get("/auth/v1/user").code(), "bad_jwt");
    const Response rest = expired.get("/rest/v1/businesses");
    EXPECT_EQ(rest.status, 401);
    // The data endpoints use PostgREST's error codes and shape, not those of the auth endpoints,
    // so the same expired token is reported in another way.
    EXPECT_EQ(rest.body["code"], "PGRST303");
    EXPECT_EQ(rest.body["message"], "JWT expired");
}

TEST(Auth, WithSmtpSettingsCodesAlsoGoToTheMailServer)
{
    // Declared before the server that sends to it, so it is destroyed after it and is still there
    // while the server shuts down.
    FakeSmtp smtp;
    ExtraServer server({"--smtp-host", "127.0.0.1", "--smtp-port", std::to_string(smtp.port()), "--smtp-tls", "none",
                        "--smtp-from", "noreply@ledgora.example"});
    const std::string email = uniqueEmail("smtp");
    ASSERT_EQ(server.api().post("/auth/v1/signup", {{"email", email}, {"password", "smtp-pass-1"}}).status, 200);
    const std::string message = smtp.waitFor("To: <" + email + ">", 10);
    ASSERT_FALSE(message.empty()) << "nothing reached the mail server";
    // The mail sent over SMTP carries the same code as the copy in the outbox.
    EXPECT_NE(message.find(latestCode(email)), std::string::npos);
    EXPECT_NE(message.find("Subject: Confirm your Ledgora Business account"), std::string::npos);
    // The outbox row is marked as sent once the mail server has taken the message; "t" is how
    // PostgreSQL writes true as text.
    EXPECT_EQ(sqlValue("select sent_at is not null from ledgora_local.outbox where to_address = $1", {email}), "t");
}

TEST(Auth, TheRequestLimiterAnswers429)
{
    ExtraServer server({"--rate-limit-auth", "3"});
    const Api api = server.api();
    // Failed sign-ins count as well: three answers of 400 use up the limit of 3, and the fourth
    // request is turned away before the credentials matter.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(signIn(api, "nobody@x.example", "abcdef").status, 400);
    const Response limited = signIn(api, "nobody@x.example", "abcdef");
    EXPECT_EQ(limited.status, 429);
    EXPECT_EQ(limited.code(), "over_request_rate_limit");
}

// Someone signs an address up before its owner does. The owner's later sign-up changes nothing,
// but the newest code goes to the owner's mailbox, and its session may set a password without the
// current one: the application sets the one the owner typed, and the squatter's stops working.
TEST(Auth, AnUnconfirmedAddressIsTheMailboxOwnersOnceConfirmed)
{
    const Api api = mainApi();
    const std::string email = uniqueEmail("claimed");
    json squatter = kOwnerData;
    squatter["full_name"] = "Squatter";
    ASSERT_EQ(api.post("/auth/v1/signup", {{"email", email}, {"password", "squatter-1"}, {"data", squatter}}).status, 200);
    const std::string squatterCode = latestCode(email);
    const std::string userId = sqlValue("select id::text from auth.users where email = $1", {email});
    // Takes the address out of the one-minute pause, so that the second sign-up sends the owner a
    // new code.
    sqlValue("update auth.users set confirmation_sent_at = now() - interval '2 minutes' where id = $1", {userId});
    ASSERT_EQ(api.post("/auth/v1/signup", {{"email", email}, {"password", "rightful-1"}, {"data", kOwnerData}}).status, 200);
    const std::string ownerCode = latestCode(email);
    // Two random codes can be equal. Trying the first would then confirm the account and use up
    // the owner's code, so the check is left out in that case.
    if (squatterCode != ownerCode)
        EXPECT_EQ(api.post("/auth/v1/verify", {{"email", email}, {"token", squatterCode}, {"type", "signup"}}).status, 403)
            << "the earlier code ended with the new one";
    const Response verified = api.post("/auth/v1/verify", {{"email", email}, {"token", ownerCode}, {"type", "signup"}});
    ASSERT_EQ(verified.status, 200) << verified.raw;
    EXPECT_EQ(signIn(api, email, "rightful-1").code(), "invalid_credentials") << "the sign-up changed nothing";

    const Api owner = api.withToken(verified.body["access_token"]);
    // No current password is given: a session that came from the e-mailed code may set one
    // directly. Without this the person who holds the mailbox would be left with an account that
    // opens to someone else's password.
    ASSERT_EQ(owner.put("/auth/v1/user", {{"password", "rightful-1"}}).status, 200);
    EXPECT_EQ(signIn(api, email, "squatter-1").code(), "invalid_credentials");
    EXPECT_EQ(signIn(api, email, "rightful-1").status, 200);
}

TEST(Auth, SignUpDataIsBounded)
{
    const Api api = mainApi();
    // The 9000 characters are in a member the backend would otherwise accept, so the refusal is
    // about size. The failure message is cut to 200 characters in case the answer repeats the
    // data.
    const Response big = api.post("/auth/v1/signup", {{"email", uniqueEmail("big")}, {"password", "big-pass-1"},
                                                      {"data", {{"business_name", std::string(9000, 'b')}}}});
    EXPECT_EQ(big.status, 400) << big.raw.substr(0, 200);
    EXPECT_EQ(big.code(), "validation_failed");
}

TEST(Auth, EachActionAndAccountHasItsOwnLimit)
{
    {
        // The limit of 4 applies to each action separately. Four wrong codes use up the verify
        // allowance and the fifth gets 429, while sign-in and recovery from the same client still
        // go through.
        ExtraServer server({"--confirm-email", "false", "--rate-limit-auth", "4"});
        const Api api = server.api();
        const std::string email = uniqueEmail("limits");
        ASSERT_EQ(api.post("/auth/v1/signup", {{"email", email}, {"password", "limits-1"}}).status, 200);
        // Wrong codes use up the checks of codes, not the sign-ins.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(api.post("/auth/v1/verify", {{"email", email}, {"token", "000000"}, {"type", "signup"}}).status, 403);
        EXPECT_EQ(api.post("/auth/v1/verify", {{"email", email}, {"token", "000000"}, {"type", "signup"}}).status, 429);
        EXPECT_EQ(signIn(api, email, "limits-1").status, 200);
        EXPECT_EQ(api.post("/auth/v1/recover", {{"email", email}}).status, 200);
    }
    {
        // Now the limit follows the address being tried. No account exists for the target, so the
        // guesses are counted by the address typed and not by a stored user.
        ExtraServer server({"--rate-limit-account", "3"});
        const Api api = server.api();
        const std::string target = uniqueEmail("target");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(signIn(api, target, "guess-" + std::to_string(i)).code(), "invalid_credentials");
        EXPECT_EQ(signIn(api, target, "guess-3").status, 429) << "a fourth guess at one account";
        // Changes the first letter to a capital, as in "target" to "Target"; without folding the
        // case, each spelling would have its own allowance.
        EXPECT_EQ(signIn(api, target.substr(0, 1) == "T" ? target : "T" + target.substr(1), "guess-4").status, 429)
            << "the account limit ignores the case of the address";
        // Another address from the same client is still answered, so it was the account's limit
        // that was reached and not the client's.
        EXPECT_EQ(signIn(api, uniqueEmail("other"), "abcdef").code(), "invalid_credentials");
    }
}

TEST(Auth, ForwardedAddressesCountOnlyBehindATrustedProxy)
{
    auto attempts = [](const Api &api, const std::string &forwardedFor) {
        return api
            .post("/auth/v1/token?grant_type=password", {{"email", "nobody@x.example"}, {"password", "abcdef"}},
                  {{"X-Forwarded-For", forwardedFor}})
            .status;
    };
    // An account limit of 0 keeps that check out of the way, since all the attempts use one e-mail
    // address; what remains is the limit of 2 per client address.
    ExtraServer direct({"--rate-limit-auth", "2", "--rate-limit-account", "0"});
    // The header names three different clients, but the connections come from one address, so the
    // third attempt is over the limit.
    EXPECT_EQ(attempts(direct.api(), "203.0.113.1"), 400);
    EXPECT_EQ(attempts(direct.api(), "203.0.113.2"), 400);
    EXPECT_EQ(attempts(direct.api(), "203.0.113.3"), 429) << "without a trusted proxy the header is ignored";

    ExtraServer proxied({"--rate-limit-auth", "2", "--rate-limit-account", "0", "--trusted-proxies", "127.0.0.1"});
    EXPECT_EQ(attempts(proxied.api(), "203.0.113.1"), 400);
    EXPECT_EQ(attempts(proxied.api(), "198.51.100.7, 203.0.113.1"), 400);
    EXPECT_EQ(attempts(proxied.api(), "203.0.113.1"), 429);
    EXPECT_EQ(attempts(proxied.api(), "203.0.113.2"), 400) << "another client behind the proxy";
}

TEST(Auth, HousekeepingRemovesOldUnconfirmedAccounts)
{
    const Api api = mainApi();
    const std::string stale = uniqueEmail("stale");
    const std::string recent = uniqueEmail("recent");
    const std::string confirmed = uniqueEmail("kept");
    ASSERT_EQ(api.post("/auth/v1/signup", {{"email", stale}, {"password", "stale-pass-1"}}).status, 200);
    ASSERT_EQ(api.post("/auth/v1/signup", {{"email", recent}, {"password", "recent-pass-1"}}).status, 200);
    confirmedSession(confirmed, "kept-pass-1");
    // The confirmed account is aged as well, so that its survival shows age alone is not enough;
    // the recent one shows that being unconfirmed alone is not enough either.
    sqlValue("update auth.users set created_at = now() - interval '4 days' where email in ($1, $2)", {stale, confirmed});
    // Housekeeping runs when a server starts, and hourly after that.
    ExtraServer server({});
    std::string left;
    // The clean-up runs beside the new server's start, so the test looks up to 50 times with 100
    // ms between, about 5 seconds in all, and stops once the stale account is gone.
    for (int i = 0; i < 50; ++i) {
        // Reduces each address to the part before its first hyphen and joins the parts in order of
        // e-mail, so three accounts read "kept,recent,stale" and the expected two "kept,recent".
        left = sqlValue("select string_agg(split_part(email, '-', 1), ',' order by email) from auth.users "
                        "where email in ($1, $2, $3)",
                        {stale, recent, confirmed});
        if (left.find("stale") == std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(left, "kept,recent");
    EXPECT_EQ(sqlValue("select count(*) from public.profiles where email = $1", {stale}), "0");
}

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // A missing stack is reported as a failed run, so a wrong set-up cannot pass for success.
    if (!stackConfigured())
        return 1;
    return RUN_ALL_TESTS();
}
