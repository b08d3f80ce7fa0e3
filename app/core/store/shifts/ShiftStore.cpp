/*
 * Keeps the current user's till shifts in a local outbox and carries them to the backend in the
 * background. Opening, moving cash and closing are checked, written to the outbox, shown in memory
 * and then handed to the uploader, so they work without a connection; they are refused until
 * attach has created the outbox. One uploader coroutine sends a single step at a time, marks it in
 * the outbox and reloads the list from there. The generation count that detach raises tells
 * coroutines started earlier to leave the store alone.
 */
#include "core/store/shifts/ShiftStore.h"

#include "core/backend/BackendClient.h"
#include "core/backend/BackendError.h"
#include "core/backend/DebugLog.h"
#include "core/models/ErrorTranslation.h"
#include "core/models/RowDecoding.h"
#include "core/models/Uuid.h"
#include "core/store/AppStore.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ledgora {

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Names the outbox's meta entry that remembers the backend's setting as "1" or "0", so the rule is
// known at a start without a connection.
const QString requiredKey = QStringLiteral("shift_required");

QString logOperation()
{
    return QStringLiteral("shift upload failed");
}

QString refusedOperation()
{
    return QStringLiteral("shift upload refused");
}

QString localOperation()
{
    return QStringLiteral("local shifts");
}

// Sent in UTC, so the till's time zone does not matter: 14:05:09.120 at UTC+2 goes out as
// 12:05:09.120Z.
QString timeText(const QDateTime &at)
{
    return at.toUTC().toString(Qt::ISODateWithMs);
}

// Keeps a missing or null column apart from a stored zero; figuresDisagree and adoptBackendShift
// need to know whether a figure exists at all.
std::optional<double> optionalNumber(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    return asDouble(value);
}

// A failure that may pass by itself (no connection, the server busy, a session to renew); the
// rest is the backend's decision and will not change by asking again.
bool passes(const BackendError &error)
{
    switch (error.kind()) {
    case BackendError::Kind::Network:
    case BackendError::Kind::Timeout:
    case BackendError::Kind::Format:
    case BackendError::Kind::Auth:
    case BackendError::Kind::Session:
        return true;
    case BackendError::Kind::Database:
    case BackendError::Kind::Function: {
        // 57014, 40001 and 40P01 are PostgreSQL's cancelled query, serialization failure and
        // deadlock: the same call can succeed when repeated, whatever HTTP status came with them.
        // Otherwise the status decides: 503 is tried again, 403 is final.
        const int status = error.status();
        return status == 0 || status >= 500 || status == 401 || status == 408 || status == 429
               || error.code() == QStringLiteral("PGRST301") || error.code() == QStringLiteral("57014")
               || error.code() == QStringLiteral("40001") || error.code() == QStringLiteral("40P01");
    }
    }
    // A kind the switch does not list counts as passing, so its step is kept for another try and
    // not refused.
    return true;
}

bool unreachable(const BackendError &error)
{
    return error.kind() == BackendError::Kind::Network || error.kind() == BackendError::Kind::Timeout;
}

// A shift's moves as the backend holds them, for a shift taken up from there.
void addBackendMoves(ShiftOutbox &outbox, const QString &shiftId, const QJsonArray &rows)
{
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        TillCashMove move;
        move.id = asId(row.value(key("id")));
        move.shift_id = shiftId;
        move.kind = asText(row.value(key("kind")));
        move.amount = asDouble(row.value(key("amount")));
        move.reason = asText(row.value(key("reason")));
        move.as_expense = !row.value(key("expense_id")).isNull();
        move.moved_at = asTimestamp(row.value(key("created_at"))).toUTC();
        // The backend already holds this move; left unsent, runUploader would send it back there.
        move.sent = true;
        outbox.addMove(move);
    }
}

Query requiredQuery(const QString &businessId)
{
    const QStringList columns{key("shift_required")};
    return Query(QStringLiteral("businesses")).select(columns).whereEq(key("id"), businessId);
}

} // namespace

bool ShiftRecord::figuresDisagree() const
{
    // Half a cent of tolerance hides the rounding of binary sums: 290.004 against 290 agrees,
    // 290.01 does not. With either figure missing there is nothing to compare, and the answer is
    // false.
    return expected_cash && till_expected_cash && std::abs(*expected_cash - *till_expected_cash) > 0.005;
}

ShiftRecord shiftFromRow(const QJsonObject &row)
{
    ShiftRecord shift;
    shift.id = asId(row.value(key("id")));
    shift.branch_id = asId(row.value(key("branch_id")));
    shift.user_id = asId(row.value(key("user_id")));
    shift.user_name = asText(row.value(key("user_name")));
    shift.opening_float = asDouble(row.value(key("opening_float")));
    shift.opened_at = asTimestamp(row.value(key("opened_at")));
    // Stays unset for a shift that is still open, which is how adoptBackendShift tells the two
    // apart.
    if (row.value(key("closed_at")).isString())
        shift.closed_at = asTimestamp(row.value(key("closed_at")));
    shift.counted_cash = optionalNumber(row.value(key("counted_cash")));
    shift.expected_cash = optionalNumber(row.value(key("expected_cash")));
    shift.difference = optionalNumber(row.value(key("difference")));
    shift.till_expected_cash = optionalNumber(row.value(key("till_expected_cash")));
    shift.cash_sales = asDouble(row.value(key("cash_sales")));
    shift.cash_refunds = asDouble(row.value(key("cash_refunds")));
    shift.pay_ins = asDouble(row.value(key("pay_ins")));
    shift.pay_outs = asDouble(row.value(key("pay_outs")));
    shift.note = asText(row.value(key("note")));
    shift.closed_by_name = asText(row.value(key("closed_by_name")));
    shift.recorded_offline = row.value(key("recorded_offline")).toBool();
    return shift;
}

ShiftStore::ShiftStore(AppStore &store)
    : m_store(store)
{
    // A close waits for the sales rung up before it: once they are sent, it goes.
    connect(&store.local(), &LocalStore::statusChanged, this, [this] {
        // A running uploader finds the waiting steps itself; without one, a status change starts a
        // new run, which looks again at a close it had to skip.
        if (m_outbox && !m_uploading && waitingCount() > 0)
            uploadNow();
    });
}

// Only this user's sales in the Waiting state hold a close back. A sale stamped exactly at the
// closing time counts as before it.
bool ShiftStore::salesWaitingBefore(const QDateTime &at) const
{
    for (const OutboxSale &sale : m_store.local().outbox()) {
        if (sale.state == OutboxSale::State::Waiting && sale.user_id == m_userId && sale.sold_at <= at)
            return true;
    }
    return false;
}

ShiftStore::~ShiftStore() = default;

// Returns quietly until the user, the business and the local database are all there, so it can be
// called again later. A repeated call for the same user and business keeps the outbox and a
// running uploader and only asks the backend again; a change of either goes through detach first.
void ShiftStore::attach()
{
    const auto &user = m_store.session().current_user;
    const auto &businessId = m_store.business().business_id;
    LocalStore &local = m_store.local();
    if (!user || !businessId || !local.attached())
        return;
    if (!m_outbox || user->user_id != m_userId || *businessId != m_businessId) {
        detach();
        m_outbox = std::make_unique<ShiftOutbox>(local.database());
        m_userId = user->user_id;
        m_businessId = *businessId;
        m_outbox->prune(QDateTime::currentDateTimeUtc().addDays(-60));
        // The last known setting applies until the backend answers. With no stored entry
        // m_required keeps the false that detach gave it.
        if (const std::optional<QString> required = m_outbox->meta(requiredKey))
            m_required = *required != QStringLiteral("0");
        reload();
    }
    QCoro::connect(adoptBackendShift(m_generation), this, [] {});
}

void ShiftStore::detach()
{
    // Coroutines waiting for an answer compare this number with the one they started with and
    // return when it differs. That is why m_uploading can be cleared below while an old uploader
    // is still suspended.
    ++m_generation;
    m_outbox.reset();
    m_shifts.clear();
    m_userId.clear();
    m_businessId.clear();
    m_required = false;
    m_uploading = false;
    m_error.clear();
}

// Rebuilds the list from the outbox, leaving out rows of other users and businesses. Pointers from
// currentShift or shiftById are invalid afterwards. When the read fails the list stays empty and
// the error is logged.
void ShiftStore::reload()
{
    m_shifts.clear();
    if (!m_outbox)
        return;
    std::optional<QList<TillShift>> shifts = m_outbox->all();
    if (!shifts) {
        debugLog(localOperation(), m_outbox->error());
        return;
    }
    for (TillShift &shift : *shifts) {
        if (shift.user_id == m_userId && shift.business_id == m_businessId)
            m_shifts.append(std::move(shift));
    }
}

// Searches from the back, so the last entry wins if several shifts of the branch are open. A shift
// open on another branch does not count, so switching branches can change the answer to null. The
// pointer leads into m_shifts and holds only until that list changes.
const TillShift *ShiftStore::currentShift() const
{
    const QString branchId = m_store.business().currentBranchId();
    for (auto it = m_shifts.crbegin(); it != m_shifts.crend(); ++it) {
        if (it->isOpen() && it->branch_id == branchId)
            return &*it;
    }
    return nullptr;
}

const TillShift *ShiftStore::shiftById(const QString &id) const
{
    for (const TillShift &shift : m_shifts) {
        if (shift.id == id)
            return &shift;
    }
    return nullptr;
}

// The rule binds cashiers only; for an owner or manager the answer is false whatever the setting.
bool ShiftStore::mustOpenShiftForCash() const
{
    const auto &user = m_store.session().current_user;
    return m_required && user && user->role == UserRole::cashier && !currentShift();
}

// Counted afresh at each call from the sales the till holds, so nothing has to be updated when a
// sale is added.
ShiftFigures ShiftStore::figures(const TillShift &shift) const
{
    return shiftFigures(shift, m_store.till().sales, QDateTime::currentDateTimeUtc());
}

// Counts steps, not shifts: a closed shift with its opening, two moves and its close all unsent
// counts 4.
int ShiftStore::waitingCount() const
{
    int count = 0;
    for (const TillShift &shift : m_shifts) {
        count += shift.open_sent ? 0 : 1;
        count += !shift.isOpen() && !shift.close_sent ? 1 : 0;
        for (const TillCashMove &move : shift.moves)
            count += move.sent ? 0 : 1;
    }
    return count;
}

QStringList ShiftStore::attentionReasons() const
{
    QStringList reasons;
    for (const TillShift &shift : m_shifts) {
        if (!shift.attention.isEmpty())
            reasons << shift.attention;
        for (const TillCashMove &move : shift.moves) {
            if (!move.attention.isEmpty())
                reasons << move.attention;
        }
    }
    return reasons;
}

// Returns false so that a bool method can refuse in one statement; closeShift ignores the value
// and returns nullopt itself. The reason stays in m_error until a later step succeeds or detach
// clears it.
bool ShiftStore::refuse(const QString &reason)
{
    m_error = reason;
    return false;
}

bool ShiftStore::openShift(double openingFloat)
{
    const auto &user = m_store.session().current_user;
    if (!m_outbox || !user)
        return refuse(QStringLiteral("The till is not ready yet. Try again in a moment."));
    if (user->role != UserRole::owner && user->role != UserRole::manager && user->role != UserRole::cashier)
        return refuse(QStringLiteral("Only the owner, managers and cashiers open shifts."));
    if (currentShift())
        return refuse(QStringLiteral("A shift is already open on this till."));
    // NaN makes both range comparisons false, so without isfinite it would pass as a valid float.
    if (!std::isfinite(openingFloat) || openingFloat < 0 || openingFloat > 1e12)
        return refuse(QStringLiteral("Enter the counted float (0 or more)."));
    TillShift shift;
    // The id is made on the till, so moves and the close can refer to the shift before the backend
    // knows of it, and a repeated upload carries the same id.
    shift.id = newUuid();
    shift.user_id = m_userId;
    shift.business_id = m_businessId;
    shift.branch_id = m_store.business().currentBranchId();
    shift.user_name = user->display_name;
    shift.opening_float = openingFloat;
    shift.opened_at = QDateTime::currentDateTimeUtc();
    shift.recorded_offline = !m_store.local().online();
    // Saved before it is shown: if the outbox fails, the list is untouched and no shift looks open
    // that a restart would lose.
    if (!m_outbox->addShift(shift)) {
        debugLog(localOperation(), m_outbox->error());
        return refuse(QStringLiteral("The shift could not be saved on this till."));
    }
    m_shifts.append(shift);
    m_error.clear();
    Q_EMIT changed();
    m_store.notifyListeners();
    uploadNow();
    return true;
}

bool ShiftStore::recordCashMove(const QString &kind, double amount, const QString &reason, bool asExpense)
{
    const TillShift *current = currentShift();
    if (!m_outbox || !current)
        return refuse(QStringLiteral("Open a shift first."));
    if (kind != QStringLiteral("in") && kind != QStringLiteral("out"))
        return refuse(QStringLiteral("Choose pay in or pay out."));
    if (!std::isfinite(amount) || amount < 0.01 || amount > 1e12)
        return refuse(QStringLiteral("Enter an amount greater than zero."));
    const QString why = reason.trimmed();
    if (why.isEmpty())
        return refuse(QStringLiteral("Enter a reason."));
    if (why.size() > 500)
        return refuse(QStringLiteral("The reason is too long (at most 500 characters)."));
    TillCashMove move;
    move.id = newUuid();
    move.shift_id = current->id;
    move.kind = kind;
    move.amount = amount;
    move.reason = why;
    // Only money taken out can be an expense; for a pay-in the flag is dropped without an error.
    move.as_expense = asExpense && kind == QStringLiteral("out");
    move.moved_at = QDateTime::currentDateTimeUtc();
    if (!m_outbox->addMove(move)) {
        debugLog(localOperation(), m_outbox->error());
        return refuse(QStringLiteral("The cash move could not be saved on this till."));
    }
    // The outbox has the move already; the copy in memory needs it too, so that figures and
    // waitingCount see it without a reload.
    for (TillShift &shift : m_shifts) {
        if (shift.id == move.shift_id)
            shift.moves.append(move);
    }
    m_error.clear();
    Q_EMIT changed();
    m_store.notifyListeners();
    uploadNow();
    return true;
}

std::optional<QString> ShiftStore::closeShift(double countedCash, const QString &note)
{
    const TillShift *current = currentShift();
    if (!m_outbox || !current) {
        refuse(QStringLiteral("No shift is open."));
        return std::nullopt;
    }
    if (!std::isfinite(countedCash) || countedCash < 0 || countedCash > 1e12) {
        refuse(QStringLiteral("Enter the counted cash (0 or more)."));
        return std::nullopt;
    }
    // All changes go into a copy, so a refusal further down leaves the shift open as it was.
    TillShift closed = *current;
    // A clock set back since the opening cannot put the close before it.
    closed.closed_at = std::max(QDateTime::currentDateTimeUtc(), closed.opened_at);
    // Counted up to the closing time and fixed here; this figure goes out with the close and is
    // later compared with the backend's.
    closed.till_expected_cash = shiftFigures(closed, m_store.till().sales, closed.closed_at).expected_cash;
    closed.counted_cash = countedCash;
    closed.note = note.trimmed();
    closed.recorded_offline = closed.recorded_offline || !m_store.local().online();
    // The distance counts in both directions, so a surplus needs a note as much as a shortage. The
    // note was trimmed above, so blanks alone do not pass.
    if (std::abs(countedCash - closed.till_expected_cash) > noteThreshold && closed.note.isEmpty()) {
        refuse(QStringLiteral("The count differs from the expected cash: add a note."));
        return std::nullopt;
    }
    if (closed.note.size() > 1000) {
        refuse(QStringLiteral("The note is too long (at most 1000 characters)."));
        return std::nullopt;
    }
    if (!m_outbox->close(closed)) {
        debugLog(localOperation(), m_outbox->error());
        refuse(QStringLiteral("The shift could not be closed on this till."));
        return std::nullopt;
    }
    for (TillShift &shift : m_shifts) {
        if (shift.id == closed.id)
            shift = closed;
    }
    m_error.clear();
    Q_EMIT changed();
    m_store.notifyListeners();
    uploadNow();
    return closed.id;
}

void ShiftStore::uploadNow()
{
    // Set even while an uploader runs: it cuts a retry wait short, so a new step does not sit out
    // the whole delay.
    m_wake = true;
    if (m_uploading || !m_outbox)
        return;
    QCoro::connect(runUploader(), this, [] {});
}

// Picks the first step that can go, awaits the call, records the outcome and starts over until
// nothing is left to send. After each co_await, ended() must be asked before a member is touched:
// the store may be destroyed or attached to another user by then.
QCoro::Task<void> ShiftStore::runUploader()
{
    QPointer<ShiftStore> self(this);
    const quint64 generation = m_generation;
    auto ended = [&] { return !self || m_generation != generation || !m_outbox; };
    // Set before the first co_await, so that another uploadNow cannot start a second uploader
    // beside this one.
    m_uploading = true;
    QSet<QString> refused; // asked once this round; tried again at the next attach
    while (true) {
        // Cleared before the list is scanned, so a wake that arrives during the call still stands
        // when the retry wait begins and skips it.
        m_wake = false;
        BackendClient &client = m_store.client();
        // Steps go out only under the session of the user they belong to. Otherwise the run ends
        // and they stay in the outbox.
        if (!client.hasSession() || client.currentSession()->userId() != m_userId)
            break;
        // The next step in the order it happened: a shift's open, its moves, its close.
        QString rpc;
        QJsonObject params;
        // The ids are copies, because the list may be reloaded while the call is under way.
        QString shiftId;
        QString moveId;
        for (const TillShift &shift : std::as_const(m_shifts)) {
            // A refused opening holds back the shift's moves and close as well, while other shifts
            // still go.
            if (refused.contains(shift.id))
                continue;
            if (!shift.open_sent) {
                rpc = QStringLiteral("open_shift");
                params = {{key("p_business_id"), shift.business_id},
                          {key("p_branch_id"), shift.branch_id},
                          {key("p_opening_float"), shift.opening_float},
                          {key("p_shift_id"), shift.id},
                          {key("p_opened_at"), timeText(shift.opened_at)},
                          {key("p_recorded_offline"), shift.recorded_offline}};
                shiftId = shift.id;
                break;
            }
            for (const TillCashMove &move : shift.moves) {
                // A refused move is stepped over by its own id, so the moves after it and the
                // close are still sent.
                if (move.sent || refused.contains(move.id))
                    continue;
                rpc = QStringLiteral("record_cash_move");
                params = {{key("p_shift_id"), shift.id},
                          {key("p_kind"), move.kind},
                          {key("p_amount"), move.amount},
                          {key("p_reason"), move.reason},
                          {key("p_as_expense"), move.as_expense},
                          {key("p_move_id"), move.id},
                          {key("p_moved_at"), timeText(move.moved_at)}};
                shiftId = shift.id;
                moveId = move.id;
                break;
            }
            // The break above leaves only the loop over the moves. Without this one a closed shift
            // would go on and replace the chosen move with its close.
            if (!rpc.isEmpty())
                break;
            if (!shift.isOpen() && !shift.close_sent) {
                // The backend counts what it stores: the shift's sales go first, so that its figure
                // at the close is the till's.
                if (salesWaitingBefore(shift.closed_at))
                    continue;
                rpc = QStringLiteral("close_shift");
                params = {{key("p_shift_id"), shift.id},
                          {key("p_counted_cash"), shift.counted_cash},
                          {key("p_note"), shift.note},
                          {key("p_closed_at"), timeText(shift.closed_at)},
                          {key("p_till_expected"), shift.till_expected_cash},
                          {key("p_recorded_offline"), shift.recorded_offline}};
                shiftId = shift.id;
                break;
            }
        }
        if (rpc.isEmpty())
            break;
        // C++ allows no co_await inside a catch handler, so the failure is only noted there and
        // the wait follows after the try block.
        bool tryLater = false;
        try {
            const QJsonValue answer = co_await client.rpc(rpc, params);
            if (ended())
                co_return;
            bool stored = true;
            if (rpc == QStringLiteral("open_shift")) {
                stored = m_outbox->markOpenSent(shiftId);
            } else if (!moveId.isEmpty()) {
                stored = m_outbox->markMoveSent(moveId);
            } else {
                // The row is accepted bare or as the first element of an array. Its expected cash
                // is stored beside the till's own figure.
                const QJsonObject row = answer.isArray() ? answer.toArray().at(0).toObject() : answer.toObject();
                stored = m_outbox->markCloseSent(shiftId, asDouble(row.value(key("expected_cash"))));
            }
            if (!stored)
                debugLog(localOperation(), m_outbox->error());
            // m_uploading is still true here, so a statusChanged set off by this call starts no
            // second uploader.
            m_store.local().noteReachable(true);
            reload();
            Q_EMIT changed();
        } catch (const BackendError &error) {
            if (ended())
                co_return;
            // The step stays unsent in the outbox, and the next pass finds it again in its place,
            // which keeps the order within the shift.
            if (passes(error)) {
                debugLog(logOperation(), error.toString());
                // Only a network error or a timeout marks the backend as unreachable; a busy
                // server or an expired session was still an answer.
                if (unreachable(error))
                    m_store.local().noteReachable(false);
                tryLater = true;
            } else {
                debugLog(refusedOperation(), error.toString());
                const QString reason = userFriendlyError(error, error.message());
                // An open or close enters the shift's id, which skips the whole shift for the rest
                // of this run; a move enters only its own. The reason goes into the outbox, so it
                // survives the reload and reaches attentionReasons.
                refused.insert(moveId.isEmpty() ? shiftId : moveId);
                if (moveId.isEmpty())
                    m_outbox->setShiftAttention(shiftId, reason);
                else
                    m_outbox->setMoveAttention(moveId, reason);
                reload();
                Q_EMIT changed();
            }
        } catch (const std::exception &error) {
            if (ended())
                co_return;
            debugLog(refusedOperation(), errorText(error));
            // Left out of the rest of this run, since the loop would otherwise pick the same step
            // again at once and never end.
            refused.insert(moveId.isEmpty() ? shiftId : moveId);
        }
        if (tryLater) {
            int waited = 0;
            // Sleeps in slices of 100 ms so that a wake or a detach takes effect soon. The delay
            // is rounded up to whole slices: 250 ms would take three, 300 ms in all.
            while (waited < m_retryDelayMs && !m_wake) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(100));
                if (ended())
                    co_return;
                waited += 100;
            }
        }
    }
    // After a detach m_uploading may already stand for a newer uploader, so an outdated one must
    // not clear it.
    if (ended())
        co_return;
    m_uploading = false;
    Q_EMIT changed();
}

// Fetches the shift_required setting and the user's latest shifts, merges them into the outbox and
// then starts the uploader. The generation is passed in by attach, so answers for an earlier user
// or business are dropped.
QCoro::Task<void> ShiftStore::adoptBackendShift(quint64 generation)
{
    QPointer<ShiftStore> self(this);
    auto ended = [&] { return !self || m_generation != generation || !m_outbox; };
    BackendClient &client = m_store.client();
    try {
        const QJsonArray business = co_await client.select(requiredQuery(m_businessId));
        if (ended())
            co_return;
        // Without the row or the column the remembered setting stays. A value that is there but is
        // not a boolean counts as required.
        if (!business.isEmpty() && business.at(0).toObject().contains(key("shift_required"))) {
            m_required = business.at(0).toObject().value(key("shift_required")).toBool(true);
            m_outbox->setMeta(requiredKey, m_required ? QStringLiteral("1") : QStringLiteral("0"));
        }
        // The user's latest shifts: one open elsewhere is taken up here; the backend's figures of
        // those closed here come back beside the till's.
        const QJsonArray rows = co_await client.select(Query(QStringLiteral("shifts"))
                                                           .whereEq(key("business_id"), m_businessId)
                                                           .whereEq(key("user_id"), m_userId)
                                                           .orderBy(key("opened_at"), false)
                                                           .limitTo(20));
        if (ended())
            co_return;
        for (const QJsonValue &value : rows) {
            const ShiftRecord row = shiftFromRow(value.toObject());
            // Looked up again for each row: while the moves are awaited below, the uploader may
            // reload the list and invalidate an older pointer.
            const TillShift *mine = shiftById(row.id);
            if (!mine && !row.closed_at) {
                bool openHere = false;
                // A shift already open here on that branch stays the current one; the backend's is
                // not taken up beside it.
                for (const TillShift &shift : std::as_const(m_shifts))
                    openHere = openHere || (shift.isOpen() && shift.branch_id == row.branch_id);
                if (openHere)
                    continue;
                TillShift shift;
                shift.id = row.id;
                shift.user_id = m_userId;
                shift.business_id = m_businessId;
                shift.branch_id = row.branch_id;
                shift.user_name = row.user_name;
                shift.opening_float = row.opening_float;
                shift.opened_at = row.opened_at.toUTC();
                // The backend has this opening already, so the uploader must not send it again.
                shift.open_sent = true;
                if (!m_outbox->addShift(shift))
                    continue;
                const QJsonArray moves = co_await client.select(
                    Query(QStringLiteral("shift_cash_moves")).whereEq(key("shift_id"), row.id).orderBy(key("created_at")));
                if (ended())
                    co_return;
                addBackendMoves(*m_outbox, row.id, moves);
            } else if (mine && row.closed_at && mine->close_sent && row.expected_cash) {
                // Closed and sent from this till: only the backend's figure is added, and the
                // counted cash and the till's figure stay as they were.
                m_outbox->setBackendExpected(row.id, *row.expected_cash);
            } else if (mine && row.closed_at && mine->isOpen() && mine->open_sent) {
                // Closed on the backend by a manager (a shift left open): closed here too.
                TillShift closed = *mine;
                closed.closed_at = row.closed_at->toUTC();
                closed.counted_cash = row.counted_cash.value_or(0.0);
                // Falls back from the till's figure to the backend's and then to 0: with no till
                // figure and 290 from the backend, 290 is stored.
                closed.till_expected_cash = row.till_expected_cash.value_or(row.expected_cash.value_or(0.0));
                closed.note = row.note;
                // Marked as sent right after the close is saved, or the uploader would send the
                // manager's close back as the till's own.
                if (m_outbox->close(closed))
                    m_outbox->markCloseSent(row.id, row.expected_cash.value_or(0.0));
            }
        }
        // The loop above wrote to the outbox only, so the list in memory is read back once, before
        // the listeners are told.
        reload();
        m_store.notifyListeners();
        Q_EMIT changed();
    } catch (const std::exception &error) {
        if (ended())
            co_return;
        debugLog(QStringLiteral("shift load failed"), errorText(error));
    }
    // Reached after a failed load too, so steps waiting on the till still get their try.
    if (!ended())
        uploadNow();
}

// Reads the shifts of the whole business, not just this user's, and leaves the outbox and m_shifts
// alone. Without a business the list is empty; a failed request reaches the caller as an
// exception.
QCoro::Task<QList<ShiftRecord>> ShiftStore::loadShifts()
{
    const auto &businessId = m_store.business().business_id;
    QList<ShiftRecord> shifts;
    if (!businessId)
        co_return shifts;
    const QJsonArray rows = co_await m_store.client().selectAll(
        Query(QStringLiteral("shifts")).whereEq(key("business_id"), *businessId));
    shifts.reserve(rows.size());
    for (const QJsonValue &row : rows)
        shifts.append(shiftFromRow(row.toObject()));
    // Newest first. Equal opening times are ordered by id, so the order does not depend on how the
    // rows arrived.
    std::sort(shifts.begin(), shifts.end(), [](const ShiftRecord &a, const ShiftRecord &b) {
        if (a.opened_at != b.opened_at)
            return a.opened_at > b.opened_at;
        return a.id < b.id;
    });
    co_return shifts;
}

// Changes the setting on the backend first and takes it over here only once that worked. Refusals
// are thrown to the caller and not put into m_error.
QCoro::Task<void> ShiftStore::setShiftRequired(bool required)
{
    const auto &businessId = m_store.business().business_id;
    if (!businessId || !m_store.session().current_user
        || m_store.session().current_user->role != UserRole::owner)
        throw BackendError(BackendError::Kind::Database, QStringLiteral("not allowed"));
    QPointer<ShiftStore> self(this);
    QJsonObject values;
    values.insert(key("shift_required"), required);
    const QJsonArray changedRows = co_await m_store.client().update(
        Query(QStringLiteral("businesses")).whereEq(key("id"), *businessId), values);
    if (!self)
        co_return;
    // An update that matched no row comes back as an empty list and not as an error, so it is
    // reported like a missing permission, and m_required keeps its old value.
    if (changedRows.isEmpty())
        throw BackendError(BackendError::Kind::Database, QStringLiteral("not allowed"));
    m_required = required;
    if (m_outbox)
        m_outbox->setMeta(requiredKey, required ? QStringLiteral("1") : QStringLiteral("0"));
    Q_EMIT changed();
    m_store.notifyListeners();
}

} // namespace ledgora
