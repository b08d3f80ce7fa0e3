#pragma once

#include "core/store/local/ShiftOutbox.h"
#include "core/store/shifts/ShiftFigures.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace ledgora {

class AppStore;

// A shift as the backend holds it (a `shifts` row): what the Reports list shows.
struct ShiftRecord
{
    QString id;
    QString branch_id;
    QString user_id;
    QString user_name;
    double opening_float = 0.0;
    QDateTime opened_at;
    std::optional<QDateTime> closed_at;
    std::optional<double> counted_cash;
    std::optional<double> expected_cash;      // the backend's figure, from the stored rows
    std::optional<double> difference;         // counted - expected
    std::optional<double> till_expected_cash; // what the till expected when it closed the shift
    double cash_sales = 0.0;
    double cash_refunds = 0.0;
    double pay_ins = 0.0;
    double pay_outs = 0.0;
    QString note;
    QString closed_by_name;
    bool recorded_offline = false;

    // A difference worth pointing out: more than half a cent either way.
    bool hasDifference() const { return difference && (*difference > 0.005 || *difference < -0.005); }
    // The till and the backend disagree on what was expected.
    bool figuresDisagree() const;

    friend bool operator==(const ShiftRecord &, const ShiftRecord &) = default;
};

ShiftRecord shiftFromRow(const QJsonObject &row);

// The till's shifts: open with a counted float, pay in and out, close with a count. Everything is
// committed to the till's own database first and sent by the shift uploader (each step idempotent
// by the ids made here), so a shift opens, moves and closes while the till is offline. The
// backend recomputes the expected cash from what it stores; its figure is kept beside the till's.
class ShiftStore : public QObject
{
    Q_OBJECT
public:
    static constexpr double noteThreshold = 0.005;

    explicit ShiftStore(AppStore &store);
    ~ShiftStore() override;

    // After every full load: takes up the till's shifts, the business's setting and a shift the
    // backend knows open for this user (opened on another till), and sends what waits.
    void attach();
    void detach();

    // --- state ---
    // The signed-in user's shifts on this till, oldest first.
    const QList<TillShift> &tillShifts() const { return m_shifts; }
    // The user's open shift on the branch the dashboard works on.
    const TillShift *currentShift() const;
    const TillShift *shiftById(const QString &id) const;
    // The business's setting: cashiers open a shift before their first cash sale. Known once the
    // backend has said it (kept on the till for offline sign-ins); off until then, so that a till
    // never refuses cash for a setting it has not seen.
    bool shiftRequired() const { return m_required; }
    // The signed-in cashier may not take cash until a shift is open (the till's checkout asks).
    bool mustOpenShiftForCash() const;
    ShiftFigures figures(const TillShift &shift) const;
    // Steps not yet confirmed by the backend, and those it refused.
    int waitingCount() const;
    QStringList attentionReasons() const;

    // --- operations (immediate; false with the reason in lastError() when refused) ---
    bool openShift(double openingFloat);
    bool recordCashMove(const QString &kind, double amount, const QString &reason, bool asExpense);
    // Closes the current shift with the counted cash; a difference from the expected needs a note.
    // Answers the closed shift's id.
    std::optional<QString> closeShift(double countedCash, const QString &note);
    const QString &lastError() const { return m_error; }

    // --- waiting operations ---
    // The shifts the signed-in user may read (owner: all, managers: their branch), newest first.
    QCoro::Task<QList<ShiftRecord>> loadShifts();
    // Owners only. Raises on failure.
    QCoro::Task<void> setShiftRequired(bool required);

    void uploadNow();
    // For tests: the pause between attempts while the backend cannot be reached.
    void setRetryDelay(int ms) { m_retryDelayMs = ms; }

Q_SIGNALS:
    // The shifts or their upload state changed (not the store's lists).
    void changed();

private:
    QCoro::Task<void> runUploader();
    QCoro::Task<void> adoptBackendShift(quint64 generation);
    void reload();
    bool refuse(const QString &reason);
    // Own sales still waiting in the outbox, rung up at or before the time.
    bool salesWaitingBefore(const QDateTime &at) const;

    AppStore &m_store;
    std::unique_ptr<ShiftOutbox> m_outbox;
    QList<TillShift> m_shifts;
    QString m_userId;
    QString m_businessId;
    bool m_required = false;
    bool m_uploading = false;
    bool m_wake = false;
    quint64 m_generation = 0;
    int m_retryDelayMs = 2000;
    QString m_error;
};

} // namespace ledgora
