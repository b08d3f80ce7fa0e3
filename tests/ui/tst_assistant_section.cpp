// The "AI Assistant" section offscreen, with the real store and client against a scripted backend
// on loopback: what a question sends, how answers, failures and the stored chat are shown, and
// clearing.

#include "ClientTestSupport.h"
#include "FakeBackend.h"
#include "LogCapture.h"

#include "core/backend/BackendClient.h"
#include "core/models/Clock.h"
#include "core/store/AppStore.h"
#include "features/assistant/AiMessageBubble.h"
#include "features/assistant/AiQuestionField.h"
#include "features/assistant/AssistantSection.h"
#include "features/dashboard/DashboardContext.h"
#include "features/dashboard/DashboardSections.h"
#include "ui/navigation/AppNavigator.h"
#include "ui/widgets/ConfirmDialog.h"
#include "ui/widgets/GoldButton.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QTextEdit>
#include <QTimeZone>
#include <QToolButton>
#include <QUrlQuery>
#include <QVBoxLayout>

#include <mutex>

using namespace ledgora;

namespace {

// One id serves the scripted sign-in reply, the store's current user and the expected eq. filters
// and saved rows. The checks on user_id hold only while all of them share this value.
const QString userId = QStringLiteral("6f1c2a10-0000-4000-8000-000000000001");
// Both paths are compared exactly with the request's path, which comes without its query string,
// so they must carry no trailing slash or parameters.
const QString chatPath = QStringLiteral("/rest/v1/ai_chat_messages");
const QString functionPath = QStringLiteral("/functions/v1/business-ai-assistant");
const QString greeting = QStringLiteral("Ask anything about your business.");
// The notice expected when the function fails in a way that has no wording of its own. Rate
// limiting and an expired session have theirs, as the failure table shows.
const QString answerFallback = QStringLiteral("I could not answer that right now. Please try again.");

// A row stamped n seconds after 09:00, so row 1 has 09:00:01 and rising n means rising age order.
// The content is a QJsonValue rather than a string so that a test can store a null.
QJsonObject storedRow(int n, const QString &role, const QJsonValue &content)
{
    return QJsonObject{{"id", QStringLiteral("row-%1").arg(n)},
                       {"role", role},
                       {"content", content},
                       {"created_at", QDateTime(QDate(2025, 3, 1), QTime(9, 0)).addSecs(n).toString(Qt::ISODate)}};
}

// QJsonDocument takes only an array or an object as its root. Any other value goes through
// toObject() and comes out as an empty object.
QByteArray compact(const QJsonValue &value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// The backend as the section meets it: a signed-in user, a stored chat, the function's next answer.
class ChatBackend
{
public:
    // The handler captures this and runs on the server's thread. It is installed in the
    // constructor's body, when all the members it reads have been built.
    ChatBackend()
    {
        m_backend.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    QUrl url() const { return m_backend.url(); }

    void setStoredRows(QJsonArray rows)
    {
        // The test thread writes these members while the server thread may be reading them in
        // answer(), so each setter takes the same lock.
        std::lock_guard lock(m_mutex);
        m_rows = std::move(rows);
    }
    void setFunctionReply(ScriptedResponse reply)
    {
        std::lock_guard lock(m_mutex);
        m_function = std::move(reply);
    }
    void refuse(const QString &method, const QString &path, ScriptedResponse reply)
    {
        std::lock_guard lock(m_mutex);
        // The key is method, space and path, such as "DELETE /rest/v1/ai_chat_messages". A refusal
        // stays for the rest of the test, and a second one for the same key replaces the first.
        // Other methods on the same path are answered as usual, so a test can refuse the POST and
        // still have the load succeed.
        m_refusals.insert(method + QLatin1Char(' ') + path, std::move(reply));
    }

    // Matches keep the order of the recorded requests, which is what lets callers take front() as
    // the first call and back() as the latest.
    std::vector<RecordedRequest> requestsTo(const QString &method, const QString &path) const
    {
        std::vector<RecordedRequest> matching;
        for (const RecordedRequest &request : m_backend.requests()) {
            if (request.method == method && request.path == path)
                matching.push_back(request);
        }
        return matching;
    }
    // The rows the section stored, as sent.
    QList<QJsonObject> savedRows() const
    {
        // These are the POST requests made, not the rows accepted. One that was answered with a
        // refusal is in the list too, which is why the "question not stored" case also expects one
        // saved row.
        QList<QJsonObject> rows;
        for (const RecordedRequest &request : requestsTo(QStringLiteral("POST"), chatPath))
            rows.append(request.json().toObject());
        return rows;
    }

private:
    ScriptedResponse answer(const RecordedRequest &request)
    {
        std::lock_guard lock(m_mutex);
        // Refusals are looked up before anything else, so they override the normal reply for that
        // method and path, sign-in and the function included.
        const auto refused = m_refusals.constFind(request.method + QLatin1Char(' ') + request.path);
        if (refused != m_refusals.cend())
            return refused.value();
        // The context's constructor signs in through this reply, so it has to work before any test
        // can script anything.
        if (request.path == QLatin1String("/auth/v1/token"))
            return ScriptedResponse::json(200, sessionBody(QStringLiteral("access"), QStringLiteral("refresh"), 3600, userId));
        if (request.path == functionPath)
            return m_function;
        if (request.path == chatPath) {
            // Rows go out in the order the test gave them, since nothing is sorted here. A test
            // must therefore list them oldest first to match the order the store asks for.
            if (request.method == QLatin1String("GET")) {
                // The service's ordering and limit, as the store asks for them.
                const QUrlQuery query(request.query);
                // A missing or unreadable limit becomes 0, which means no limit. With limit=200
                // and 230 rows, the loop stops once the page holds 200, so rows 201 to 230 are
                // never sent.
                const int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
                QJsonArray page;
                for (const QJsonValue &row : m_rows) {
                    if (limit > 0 && page.size() == limit)
                        break;
                    page.append(row);
                }
                return ScriptedResponse::json(200, compact(page));
            }
            // The posted row is acknowledged but not added to m_rows, so a later load would still
            // return only what setStoredRows() was given. Tests read posted rows from savedRows()
            // instead.
            if (request.method == QLatin1String("POST"))
                return ScriptedResponse::empty(201);
            if (request.method == QLatin1String("DELETE"))
                return ScriptedResponse::json(200, "[]"); // no stored row: still cleared
        }
        // Any request the tests did not foresee ends here, including other methods on the chat
        // path, and fails visibly instead of getting a plausible success.
        return ScriptedResponse::json(404, R"({"message":"not scripted"})");
    }

    // Guards the rows, the function's reply and the refusals, which are shared by the test thread
    // and the server's thread.
    mutable std::mutex m_mutex;
    QJsonArray m_rows;
    // A valid answer by default, so a test that is not about the answer can ask a question without
    // scripting one.
    ScriptedResponse m_function = ScriptedResponse::json(200, R"({"answer":"Fine."})");
    QMap<QString, ScriptedResponse> m_refusals;
    // Last, so that it goes first: its server thread may still be answering from the members
    // above when a test ends with requests in flight.
    FakeBackend m_backend;
};

// The dashboard around the section: a signed-in owner of one business with a currency.
class AssistantContext : public DashboardContext
{
public:
    // Builds the client, then the store over that client, then signs in. The business and the user
    // are written straight into the store instead of being loaded, so the only backend traffic a
    // test has to script is the section's own.
    explicit AssistantContext(const QUrl &url)
        : client(url, testKey, std::make_unique<MemorySessionStorage>())
        , appStore(client)
    {
        // Blocks, with events still running, until the sign-in has finished. The backend must
        // already be listening, so a ChatBackend has to exist before this object is made.
        QCoro::waitFor(client.signInWithPassword(QStringLiteral("owner@example.com"), QStringLiteral("pw")));
        appStore.business().business_id = QStringLiteral("biz");
        appStore.business().business_name = QStringLiteral("Test Shop");
        appStore.business().currency =
            CurrencyOption{QStringLiteral("NGN"), QStringLiteral("Nigerian Naira"), QStringLiteral("₦")};
        // The branch id set here is the one that the function's request must carry as branch_id.
        appStore.business().branches = {BranchRecord{QStringLiteral("b1"), QStringLiteral("Main"), QString()}};
        appStore.business().active_branch_id = QStringLiteral("b1");
        appStore.session().current_user =
            SessionUser{userId, QStringLiteral("Ada Owner"), UserRole::owner, QString()};
        window.resize(1000, 720);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
    }

    // The interface hands out mutable references from const getters, while the store and the
    // navigator are plain members here, hence the casts.
    AppStore &store() const override { return const_cast<AppStore &>(appStore); }
    AppNavigator &navigator() const override { return const_cast<AppNavigator &>(screens); }
    QWidget *page() override { return &window; }
    bool isShown() const override { return shown; }
    QStringList allowedSections() const override { return DashboardSections::forRole(UserRole::owner); }
    QString homeSection() const override { return DashboardSections::overview; }
    QString currentSection() const override { return DashboardSections::aiAssistant; }
    void goToSection(const QString &) override {}
    void showSectionDirectly(const QString &) override {}
    DashboardSection *section(const QString &) override { return nullptr; }
    // Messages are collected instead of shown, so tests can check both that a failed clear reports
    // one and that a successful clear reports none.
    void showMessage(const QString &text) override { messages.append(text); }
    void runAction(DashboardAction) override {}
    bool hasAction(DashboardAction) const override { return false; }
    void signOut() override {}

    // Declaration order matters. The store refers to the client, so the client comes first.
    // Members are destroyed in reverse, so the window goes before the store and takes the section,
    // its child, with it while the store and the client still exist.
    BackendClient client;
    AppStore appStore;
    AppNavigator screens;
    QWidget window;
    QStringList messages;
    bool shown = true;
};

// Gives QCOMPARE a QList on both sides, since it needs matching types and cannot deduce one from a
// braced list.
QList<AiChatMessage> chatOf(std::initializer_list<AiChatMessage> messages)
{
    return QList<AiChatMessage>(messages);
}

} // namespace

// Qt Test calls init() and cleanup() around each test function, and around each data row of the
// table-driven ones. Every case therefore starts with a fresh backend, context and clock and
// cannot see the chat of the one before.
class tst_AssistantSection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void questionSendsLastEightAndStoresBoth();
    void firstQuestionSendsEmptyHistory();
    void longAnswerFitsItsBubble();
    void failuresShowOneRedNotice_data();
    void failuresShowOneRedNotice();
    void whileAnsweringOnlyOneQuestion();
    void storedChatRows();
    void failedLoadKeepsGreeting();
    void clearLeavesGreeting();
    void clearCancelledOrRefused();
    void cleaning_data();
    void cleaning();
    void timezoneOffset_data();
    void timezoneOffset();

private:
    // Makes the section (which loads the stored chat) and waits for the load.
    void openSection();
    void ask(const QString &question);
    QJsonObject lastFunctionBody() const;

    std::unique_ptr<ChatBackend> m_backend;
    std::unique_ptr<AssistantContext> m_context;
    // Not owned here. Adding the section to the window's layout makes it a child of the window,
    // which deletes it, so this pointer is valid only while m_context lives.
    AssistantSection *m_section = nullptr;
};

void tst_AssistantSection::init()
{
    // Two hours east of UTC.
    Clock::setInstance(std::make_unique<FixedClock>(
        QDateTime(QDate(2025, 3, 12), QTime(12, 0), Qt::OffsetFromUTC, 2 * 3600)));
    // The backend comes first because the context needs its address and signs in to it during
    // construction.
    m_backend = std::make_unique<ChatBackend>();
    m_context = std::make_unique<AssistantContext>(m_backend->url());
    ConfirmDialog::setNextAnswer(std::nullopt);
}

void tst_AssistantSection::cleanup()
{
    // Tears down in the reverse order of init(). The pointer is dropped before the window deletes
    // the section, and the client goes while its server still exists. The clock and the dialog's
    // answer are global, so they are reset to keep them from reaching the next test.
    m_section = nullptr;
    m_context.reset();
    m_backend.reset();
    Clock::setInstance(nullptr);
    ConfirmDialog::setNextAnswer(std::nullopt);
}

void tst_AssistantSection::openSection()
{
    // A reply or refusal meant for the history load has to be scripted before this point, because
    // constructing the section starts the load.
    m_section = new AssistantSection(*m_context);
    m_context->window.layout()->addWidget(m_section);
    m_context->window.show();
    QTRY_VERIFY(!m_section->aiLoadingHistory());
}

// Types into the field and presses Return, as a user would, then waits for the exchange to end.
// Sending is flagged during the key press itself, so the wait cannot pass before the request has
// begun. A blank question never starts one and returns at once.
void tst_AssistantSection::ask(const QString &question)
{
    m_section->questionField()->setText(question);
    QTest::keyClick(m_section->questionField()->editor(), Qt::Key_Return);
    QTRY_VERIFY(!m_section->aiSending());
}

// With no call made the result is an empty object, so a check on a field then fails as a
// comparison instead of reading past the end of the list.
QJsonObject tst_AssistantSection::lastFunctionBody() const
{
    const auto calls = m_backend->requestsTo(QStringLiteral("POST"), functionPath);
    return calls.empty() ? QJsonObject() : calls.back().json().toObject();
}

void tst_AssistantSection::questionSendsLastEightAndStoresBoth()
{
    QJsonArray rows;
    // Odd numbers are questions and even ones are answers, so a message's number also tells its
    // role. With the greeting in front, the twelve rows make the 13 entries checked below.
    for (int n = 1; n <= 12; ++n)
        rows.append(storedRow(n, n % 2 ? QStringLiteral("user") : QStringLiteral("assistant"),
                              QStringLiteral("message %1").arg(n)));
    m_backend->setStoredRows(rows);
    // The answer has spaces at both ends, bold stars and a hyphen bullet, so trimming and cleaning
    // can be told apart later. In the raw string \n is the JSON escape, which the parser turns
    // into a line break.
    m_backend->setFunctionReply(ScriptedResponse::json(200, R"({"answer":"  **Sales today**: ₦200\n- Rice  "})"));
    openSection();
    QCOMPARE(m_section->aiMessages().size(), 13);
    QCOMPARE(m_section->aiMessages().first(), aiGreeting());

    // The store asks for the oldest 200 rows of this user and business.
    const RecordedRequest load = m_backend->requestsTo(QStringLiteral("GET"), chatPath).front();
    const QUrlQuery query(load.query);
    QCOMPARE(query.queryItemValue("select", QUrl::FullyDecoded), QStringLiteral("id,role,content,created_at"));
    QCOMPARE(query.queryItemValue("business_id", QUrl::FullyDecoded), QStringLiteral("eq.biz"));
    QCOMPARE(query.queryItemValue("user_id", QUrl::FullyDecoded), QStringLiteral("eq.") + userId);
    // Only the leading sort key is fixed, so further keys may follow created_at.asc.
    QVERIFY(query.queryItemValue("order").startsWith(QStringLiteral("created_at.asc")));
    QCOMPARE(query.queryItemValue("limit"), QStringLiteral("200"));

    ask(QStringLiteral("  How much did I sell today?  "));

    const QJsonObject body = lastFunctionBody();
    QCOMPARE(body.value("question").toString(), QStringLiteral("How much did I sell today?"));
    QCOMPARE(body.value("branch_id").toString(), QStringLiteral("b1"));
    QCOMPARE(body.value("timezone_offset_minutes").toVariant(), QVariant(120));
    QVERIFY(body.value("timezone_offset_minutes").toDouble() == 120.0);
    QCOMPARE(body.value("currency_code").toString(), QStringLiteral("NGN"));
    QCOMPARE(body.value("currency_symbol").toString(), QStringLiteral("₦"));
    QVERIFY(!body.contains("business_id"));
    const QJsonArray history = body.value("history").toArray();
    // The history is the last eight of the twelve earlier messages, so index 0 is message 5, a
    // question, and index 7 is message 12, an answer. The new question travels only in its own
    // field. If it were in the history too, the window would start at message 6.
    QCOMPARE(history.size(), 8);
    for (int i = 0; i < 8; ++i) {
        const int n = i + 5; // messages 5 to 12, oldest first
        QCOMPARE(history.at(i).toObject().value("content").toString(), QStringLiteral("message %1").arg(n));
        QCOMPARE(history.at(i).toObject().value("role").toString(),
                 n % 2 ? QStringLiteral("user") : QStringLiteral("assistant"));
    }

    // The question and the answer (trimmed, uncleaned) are in the chat and stored in that order.
    const QList<AiChatMessage> &chat = m_section->aiMessages();
    QCOMPARE(chat.size(), 15);
    QCOMPARE(chat.at(13), (AiChatMessage{true, QStringLiteral("How much did I sell today?"), false}));
    // The chat and the stored row keep the markup, and only the bubble shows the cleaned text.
    // Cleaning can therefore change without touching what was saved.
    QCOMPARE(chat.at(14), (AiChatMessage{false, QStringLiteral("**Sales today**: ₦200\n- Rice"), false}));
    const QList<QJsonObject> saved = m_backend->savedRows();
    QCOMPARE(saved.size(), 2);
    // Whole objects are compared, so an extra or missing column fails as well. The outer
    // parentheses keep the commas inside the braces from being read as macro arguments.
    QCOMPARE(saved.at(0), (QJsonObject{{"business_id", "biz"}, {"user_id", userId}, {"role", "user"},
                                       {"content", "How much did I sell today?"}}));
    QCOMPARE(saved.at(1), (QJsonObject{{"business_id", "biz"}, {"user_id", userId}, {"role", "assistant"},
                                       {"content", "**Sales today**: ₦200\n- Rice"}}));

    // Drawn cleaned: the answer's bubble has neither stars nor hyphen bullets.
    QCOMPARE(m_section->bubbles().size(), 15);
    QCOMPARE(m_section->bubbles().last()->shownText(), QStringLiteral("Sales today: ₦200\n• Rice"));
    QCOMPARE(m_section->bubbles().last()->objectName(), QStringLiteral("aiAnswerBubble"));
    QCOMPARE(m_section->bubbles().at(13)->objectName(), QStringLiteral("aiQuestionBubble"));
    // Its two lines are laid out at the chat's line height (15-pixel text, 1.35 apart).
    QTRY_VERIFY2(m_section->bubbles().last()->textLabel()->height() >= 2 * 15,
                 qPrintable(QString::number(m_section->bubbles().last()->textLabel()->height())));
    // The field is empty again and has the focus back.
    QCOMPARE(m_section->questionField()->text(), QString());
    QTRY_VERIFY(m_section->questionField()->editor()->hasFocus());
}

void tst_AssistantSection::firstQuestionSendsEmptyHistory()
{
    openSection();
    QCOMPARE(m_section->aiMessages(), chatOf({aiGreeting()}));
    QVERIFY(!m_section->clearButton()->isEnabled());
    // A blank question sends nothing.
    ask(QStringLiteral("   "));
    QCOMPARE(m_backend->requestsTo(QStringLiteral("POST"), functionPath).size(), size_t(0));

    ask(QStringLiteral("Who owes me money?"));
    // The chat already holds the greeting when this question is sent, so an empty history shows
    // that the greeting is left out of it.
    QCOMPARE(lastFunctionBody().value("history").toArray(), QJsonArray());
    QVERIFY(m_section->clearButton()->isEnabled());
}

void tst_AssistantSection::longAnswerFitsItsBubble()
{
    // Wider than a bubble may be: the row is wide, the bubble is not, and the text wraps at the
    // bubble's width, every line inside it.
    m_context->window.resize(1280, 720);
    m_backend->setFunctionReply(ScriptedResponse::json(
        200, R"({"answer":"Profit this month (2026-12-01 to 2026-12-31) at Main Branch: ₦23,452 on sales of ₦129,042 (cost of goods ₦105,590, margin 18.2%). Expenses ₦55,331, so profit after expenses is -₦31,879. Your best seller was Rice 5kg with ₦40,120 over 31 sales, and Tuesday was the busiest day of the month."})"));
    openSection();
    ask(QStringLiteral("What is my profit this month?"));
    AiMessageBubble *answer = m_section->bubbles().last();
    QLabel *text = answer->textLabel();
    // The label gets its width only when the layout has run, so the checks on it wait for that.
    QTRY_VERIFY(text->width() > 0);
    QVERIFY(text->width() <= AiMessageBubble::maxBubbleWidth);
    // heightForWidth() is the height the wrapped text needs at the label's actual width. A smaller
    // label would cut off its last lines.
    QTRY_VERIFY2(text->height() >= text->heightForWidth(text->width()),
                 qPrintable(QStringLiteral("%1 < %2 at width %3")
                                .arg(text->height())
                                .arg(text->heightForWidth(text->width()))
                                .arg(text->width())));
    // Guards against text that never wrapped. At 15 pixels and 1.35 spacing a line takes about 20,
    // so two lines reach about 40 and it takes a third to pass 45.
    QVERIFY(text->heightForWidth(text->width()) >= 3 * 15);
}

// Each row pairs a scripted reply with what the user reads (notice) and what the store logs
// (logged). The two differ on purpose in most rows, so a change to one wording should not be
// copied to the other.
void tst_AssistantSection::failuresShowOneRedNotice_data()
{
    QTest::addColumn<QString>("refusedMethod"); // empty: the function answers as scripted
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("logged"); // the store's line; empty: none
    QTest::addColumn<int>("functionCalls");

    const QByteArray json = "application/json";
    // An answer of spaces counts as empty, just like a missing or null one, so all three rows
    // expect the same notice and the same log line.
    QTest::newRow("empty answer") << QString() << 200 << QByteArray(R"({"answer":"   "})") << json << answerFallback
                                  << "AI Assistant returned an empty answer." << 1;
    QTest::newRow("missing answer") << QString() << 200 << QByteArray(R"({"text":"hi"})") << json
                                    << answerFallback << "AI Assistant returned an empty answer." << 1;
    QTest::newRow("null answer") << QString() << 200 << QByteArray(R"({"answer":null})") << json << answerFallback
                                 << "AI Assistant returned an empty answer." << 1;
    // This is valid JSON of the wrong shape, and it is logged as invalid rather than empty,
    // together with the reply that is not JSON at all.
    QTest::newRow("not an object") << QString() << 200 << QByteArray(R"(["hi"])") << json << answerFallback
                                   << "AI Assistant returned an invalid response." << 1;
    QTest::newRow("plain text") << QString() << 200 << QByteArray("hello") << QByteArray("text/plain")
                                << answerFallback << "AI Assistant returned an invalid response." << 1;
    // The backend's own sentence goes to the log, while the user gets the fixed wording for status
    // 429.
    QTest::newRow("rate limited")
        << QString() << 429
        << QByteArray(R"({"error":"You have asked a lot of questions in a short time. Please wait a minute and try again."})")
        << json << "Too many requests were made. Please wait a moment and try again."
        << "You have asked a lot of questions in a short time." << 1;
    // The function's 403 shows the general fallback, whereas a 403 from the chat table, in the
    // last row, shows the permission notice. The status alone does not decide the text.
    QTest::newRow("refused with its error") << QString() << 403
                                            << QByteArray(R"({"error":"You do not have access to that branch."})")
                                            << json << answerFallback << "You do not have access to that branch." << 1;
    QTest::newRow("refused without a body") << QString() << 502 << QByteArray() << QByteArray() << answerFallback
                                            << "AI Assistant is unavailable right now." << 1;
    QTest::newRow("expired session") << QString() << 401 << QByteArray(R"({"error":"Invalid JWT"})") << json
                                     << "Your session has expired. Please sign in again." << "Invalid JWT" << 1;
    // The question could not be stored: it is never asked.
    QTest::newRow("question not stored")
        << QStringLiteral("POST") << 403
        << QByteArray(R"({"code":"42501","message":"new row violates row-level security policy"})") << json
        << "You do not have permission to do that." << QString() << 0;
}

void tst_AssistantSection::failuresShowOneRedNotice()
{
    QFETCH(QString, refusedMethod);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, contentType);
    QFETCH(QString, notice);
    QFETCH(QString, logged);
    QFETCH(int, functionCalls);

    ScriptedResponse scripted = ScriptedResponse::json(status, reply);
    // Replaces the type set by json(), so that the plain text and empty replies do not claim to be
    // JSON.
    scripted.contentType = contentType;
    if (refusedMethod.isEmpty())
        m_backend->setFunctionReply(scripted);
    else
        m_backend->refuse(refusedMethod, chatPath, scripted);
    openSection();

    // Capturing starts after the load, so only lines from the question itself are counted.
    LogCapture log;
    ask(QStringLiteral("What is my profit this month?"));

    QCOMPARE(int(m_backend->requestsTo(QStringLiteral("POST"), functionPath).size()), functionCalls);
    const QList<AiChatMessage> &chat = m_section->aiMessages();
    // The greeting, the question and the notice. The question stays in the chat even when it could
    // not be stored.
    QCOMPARE(chat.size(), 3);
    QCOMPARE(chat.at(1), (AiChatMessage{true, QStringLiteral("What is my profit this month?"), false}));
    QCOMPARE(chat.at(2), (AiChatMessage{false, notice, true}));
    QCOMPARE(m_section->bubbles().last()->objectName(), QStringLiteral("aiNoticeBubble"));
    // Only the question was stored (when it could be); a notice never is.
    const QList<QJsonObject> saved = m_backend->savedRows();
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.first().value("role").toString(), QStringLiteral("user"));

    // The request failure is logged once in every row. The store adds its own line only when the
    // function was actually asked, which is why that column is empty for the question that was not
    // stored.
    QCOMPARE(log.matching(QStringLiteral("Ledgora AI request failed: ")).size(), 1);
    const QStringList storeLines = log.matching(QStringLiteral("Ledgora AI Assistant failed: "));
    if (logged.isEmpty()) {
        QVERIFY(storeLines.isEmpty());
    } else {
        QCOMPARE(storeLines.size(), 1);
        QVERIFY2(storeLines.first().contains(logged), qPrintable(storeLines.first()));
    }

    // The notice goes with the next question as an assistant entry.
    if (!refusedMethod.isEmpty())
        return; // the question store stays refused; the rest is the function's path
    m_backend->setFunctionReply(ScriptedResponse::json(200, R"({"answer":"Profit ₦238."})"));
    ask(QStringLiteral("And last month?"));
    const QJsonArray history = lastFunctionBody().value("history").toArray();
    // The first question and its notice, again without the greeting. The notice is sent as context
    // although it was never saved.
    QCOMPARE(history.size(), 2);
    QCOMPARE(history.at(1).toObject(), (QJsonObject{{"role", "assistant"}, {"content", notice}}));
}

void tst_AssistantSection::whileAnsweringOnlyOneQuestion()
{
    ScriptedResponse slow = ScriptedResponse::json(200, R"({"answer":"₦200 today."})");
    // Holds the answer back long enough for the checks below to run while the question is still
    // open.
    slow.delayMs = 600;
    m_backend->setFunctionReply(slow);
    openSection();

    // Sent by hand because ask() would wait for the answer, and the state before it arrives is
    // what matters here. The checks that follow do not retry, so the section must have switched
    // over by the time the key press returns.
    m_section->questionField()->setText(QStringLiteral("How much did I sell today?"));
    QTest::keyClick(m_section->questionField()->editor(), Qt::Key_Return);
    QVERIFY(m_section->aiSending());
    QVERIFY(m_section->thinkingBubble());
    QVERIFY(m_section->questionField()->isReadOnly());
    QVERIFY(!m_section->askButton()->isEnabled());
    QVERIFY(m_section->askButton()->isBusy());
    QVERIFY(!m_section->clearButton()->isEnabled());

    // Neither Enter nor the button nor a clear starts anything meanwhile.
    m_section->questionField()->setText(QStringLiteral("Again?"));
    QTest::keyClick(m_section->questionField()->editor(), Qt::Key_Return);
    // Calling the methods directly goes past the disabled buttons, so this shows that they refuse
    // by themselves while an answer is pending.
    m_section->sendAiQuestion();
    // A yes is prepared so that a clear which did get through would reach the backend and show up
    // in the DELETE count.
    ConfirmDialog::setNextAnswer(true);
    m_section->clearAiChatHistory();
    ConfirmDialog::setNextAnswer(std::nullopt);

    QTRY_VERIFY(!m_section->aiSending());
    QCOMPARE(m_backend->requestsTo(QStringLiteral("POST"), functionPath).size(), size_t(1));
    QCOMPARE(m_backend->requestsTo(QStringLiteral("DELETE"), chatPath).size(), size_t(0));
    QVERIFY(!m_section->thinkingBubble());
    QVERIFY(!m_section->questionField()->isReadOnly());
    QVERIFY(m_section->askButton()->isEnabled());
    // The greeting, the question and its answer. "Again?" left no entry behind.
    QCOMPARE(m_section->aiMessages().size(), 3);
}

void tst_AssistantSection::storedChatRows()
{
    // Rows of unknown roles and blank content are left out; content is trimmed; the store's
    // limit is applied by the service, so only the oldest 200 of 230 arrive.
    QJsonArray rows{storedRow(1, "user", "  How much today?  "),
                    storedRow(2, "system", "You are a helpful assistant."),
                    storedRow(3, "assistant", "   "),
                    storedRow(4, "assistant", QJsonValue::Null),
                    storedRow(5, "User", "capitalised role"),
                    QJsonObject{{"id", "row-6"}, {"content", "no role"}},
                    storedRow(7, "assistant", "₦200 today.")};
    // Seven rows exist already, so n runs from 8 to 230 and each row's number is also its
    // position. That makes "old 200" the last one within the limit.
    for (int n = 8; rows.size() < 230; ++n)
        rows.append(storedRow(n, n % 2 ? "user" : "assistant", QStringLiteral("old %1").arg(n)));
    m_backend->setStoredRows(rows);
    openSection();

    const QList<AiChatMessage> &chat = m_section->aiMessages();
    QCOMPARE(chat.at(0), aiGreeting());
    QCOMPARE(chat.at(1), (AiChatMessage{true, QStringLiteral("How much today?"), false}));
    QCOMPARE(chat.at(2), (AiChatMessage{false, QStringLiteral("₦200 today."), false}));
    // 200 rows, of which 5 were left out.
    QCOMPARE(chat.size(), 1 + 200 - 5);
    // Rows 2 to 6 were dropped: an unknown role, blank content, null content, a role in the wrong
    // case and no role. They still count towards the 200 fetched, so the chat holds 195 of them
    // plus the greeting, 196 in all.
    QCOMPARE(chat.last().content, QStringLiteral("old 200"));
    QCOMPARE(m_section->bubbles().size(), chat.size());
}

void tst_AssistantSection::failedLoadKeepsGreeting()
{
    // The refusal and the log capture both come before the section is made, since its constructor
    // starts the load that is to fail.
    m_backend->refuse(QStringLiteral("GET"), chatPath, ScriptedResponse::json(500, R"({"message":"boom"})"));
    LogCapture log;
    openSection();
    QCOMPARE(m_section->aiMessages(), chatOf({aiGreeting()}));
    QCOMPARE(log.matching(QStringLiteral("Ledgora AI chat history load failed: ")).size(), 1);
    QVERIFY(m_section->messageList()->isVisible());
}

void tst_AssistantSection::clearLeavesGreeting()
{
    m_backend->setStoredRows({storedRow(1, "user", "Hi"), storedRow(2, "assistant", "Hello")});
    openSection();
    QCOMPARE(m_section->aiMessages().size(), 3);
    QVERIFY(m_section->clearButton()->isEnabled());

    // The answer must be in place before the click, because the click leads straight to the
    // confirmation.
    ConfirmDialog::setNextAnswer(true);
    m_section->clearButton()->click();
    QCOMPARE(ConfirmDialog::lastTitle(), QStringLiteral("Clear AI chat?"));
    // The backend deleted nothing (its answer is an empty list): the chat is cleared all the same.
    QTRY_COMPARE(m_section->aiMessages(), chatOf({aiGreeting()}));
    QVERIFY(!m_section->clearButton()->isEnabled());
    QCOMPARE(m_section->bubbles().size(), 1);
    QVERIFY(m_context->messages.isEmpty());

    const auto deletes = m_backend->requestsTo(QStringLiteral("DELETE"), chatPath);
    QCOMPARE(deletes.size(), size_t(1));
    // Both filters have to be on the DELETE, since they are what confines it to this user's chat
    // in this business.
    const QUrlQuery query(deletes.front().query);
    QCOMPARE(query.queryItemValue("business_id", QUrl::FullyDecoded), QStringLiteral("eq.biz"));
    QCOMPARE(query.queryItemValue("user_id", QUrl::FullyDecoded), QStringLiteral("eq.") + userId);
}

void tst_AssistantSection::clearCancelledOrRefused()
{
    m_backend->setStoredRows({storedRow(1, "user", "Hi"), storedRow(2, "assistant", "Hello")});
    openSection();

    ConfirmDialog::setNextAnswer(false);
    m_section->clearAiChatHistory();
    // There is no event to wait for when nothing should happen, so a short pause gives an unwanted
    // request time to appear.
    QTest::qWait(50);
    QCOMPARE(m_backend->requestsTo(QStringLiteral("DELETE"), chatPath).size(), size_t(0));
    QCOMPARE(m_section->aiMessages().size(), 3);

    m_backend->refuse(QStringLiteral("DELETE"), chatPath, ScriptedResponse::json(500, R"({"message":"boom"})"));
    ConfirmDialog::setNextAnswer(true);
    m_section->clearAiChatHistory();
    // The message is the sign that the refused delete has come back. Only then does it mean
    // something that the chat still has its three entries and can be cleared again.
    QTRY_COMPARE(m_context->messages, QStringList{QStringLiteral("Could not clear the AI chat. Please try again.")});
    QCOMPARE(m_section->aiMessages().size(), 3);
    QVERIFY(m_section->clearButton()->isEnabled());
}

void tst_AssistantSection::cleaning_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("bold and stars") << "**Sales** today: *₦200*" << "Sales today: ₦200";
    QTest::newRow("three stars") << "***x***" << "x";
    QTest::newRow("hyphen bullets") << "Top:\n- Rice\n- Oil" << "Top:\n• Rice\n• Oil";
    QTest::newRow("indented bullet drops its indent") << "Top:\n   - Rice\n\t- Oil" << "Top:\n• Rice\n• Oil";
    // A hyphen is a bullet only when a space follows it, so negative amounts such as -5 survive.
    // These lines also keep their leading space, unlike real bullets.
    QTest::newRow("hyphen without a space stays") << "-5 units\n -x\n-" << "-5 units\n -x\n-";
    QTest::newRow("other lines keep their indent") << "A\n   B\n- C" << "A\n   B\n• C";
    QTest::newRow("bold bullet") << "- **Rice**: 2 units" << "• Rice: 2 units";
    QTest::newRow("greeting unchanged") << greeting << greeting;
    QTest::newRow("empty") << "" << "";
}

void tst_AssistantSection::cleaning()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    // The text is checked twice, through the function alone and through a bubble built from the
    // same message, so the bubble cannot drift from the function.
    QCOMPARE(cleanAiReplyText(text), shown);
    const AiMessageBubble bubble(AiChatMessage{false, text, false});
    QCOMPARE(bubble.shownText(), shown);
}

void tst_AssistantSection::timezoneOffset_data()
{
    QTest::addColumn<int>("offsetSeconds");
    QTest::addColumn<QByteArray>("zone"); // a named zone instead of the bare offset
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("sentZone");
    // A bare offset names no zone, but an offset of 0 is UTC itself.
    QTest::newRow("two hours east") << 2 * 3600 << QByteArray() << 120 << "";
    QTest::newRow("five hours west") << -5 * 3600 << QByteArray() << -300 << "";
    QTest::newRow("UTC") << 0 << QByteArray() << 0 << "UTC";
    // 5 * 3600 + 45 * 60 is 20700 seconds, which is 345 minutes. Offsets need not be whole hours.
    QTest::newRow("quarter hours") << 5 * 3600 + 45 * 60 << QByteArray() << 345 << "";
    // The offset is -5459 seconds, or about -90.98 minutes. Truncation gives -90, where rounding
    // down would give -91. The eastern row has 1521 seconds, about 25.35 minutes, and gives 25.
    QTest::newRow("seconds truncated toward zero, west") << -(3600 + 30 * 60 + 59) << QByteArray() << -90 << "";
    QTest::newRow("seconds truncated toward zero, east") << 25 * 60 + 21 << QByteArray() << 25 << "";
    // The moment used is 1 July, when London is an hour ahead of UTC, so the offset has to come
    // from the date as well as the zone. The 0 in the first column is ignored for named zones.
    QTest::newRow("a zone with summer time, in summer") << 0 << QByteArray("Europe/London") << 60 << "Europe/London";
    QTest::newRow("a zone without") << 0 << QByteArray("Africa/Nairobi") << 180 << "Africa/Nairobi";
}

void tst_AssistantSection::timezoneOffset()
{
    QFETCH(int, offsetSeconds);
    QFETCH(QByteArray, zone);
    QFETCH(int, minutes);
    QFETCH(QString, sentZone);
    const QDateTime moment = zone.isEmpty()
        ? QDateTime(QDate(2025, 7, 1), QTime(9, 30), Qt::OffsetFromUTC, offsetSeconds)
        : QDateTime(QDate(2025, 7, 1), QTime(9, 30), QTimeZone(zone));
    QCOMPARE(AssistantStore::timezoneOffsetMinutes(moment), minutes);
    // Replaces the clock from init(), so the request body takes its offset and zone from this
    // moment. cleanup() removes it again.
    Clock::setInstance(std::make_unique<FixedClock>(moment));
    // The body is built directly by the store, so this test needs neither a section nor a call to
    // the function.
    const QJsonObject body = m_context->appStore.assistant().aiRequestBody(QStringLiteral("q"), {});
    QCOMPARE(body.value("timezone_offset_minutes"), QJsonValue(minutes));
    // The zone's name goes beside the offset.
    QCOMPARE(body.value("time_zone"), QJsonValue(sentZone));
}

// Supplies main() with a QApplication, which the widgets need. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_AssistantSection)
#include "tst_assistant_section.moc"
