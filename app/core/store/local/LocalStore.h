#pragma once

#include "core/models/Records.h"
#include "core/store/local/LocalDatabase.h"
#include "core/store/local/SaleOutbox.h"
#include "core/store/workspace/WorkspaceSnapshot.h"

#include <QFuture>
#include <QFutureWatcher>

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <vector>
#include <optional>

namespace ledgora {

class AppStore;

// The till's own database and what lives in it: the outbox of sales (every sale is committed
// here first, then sent by the uploader), and whether the backend could be reached lately.
//
// Sales still in the outbox are laid over the lists the backend gave: they are among the sales
// (marked waiting_upload) and their units are off the products' stock, so the till never sells
// the same unit twice and History shows them. The overlay is taken off before a refresh changes
// the lists and laid again afterwards; a sale the backend already holds is not laid again, and
// once sent it leaves the outbox as soon as a refresh has brought it.
class LocalStore : public QObject
{
    Q_OBJECT
public:
    // The uploader's pauses after a failed attempt: doubling from the first up to the longest.
    static constexpr int firstRetryDelayMs = 1000;
    static constexpr int longestRetryDelayMs = 15000;

    explicit LocalStore(AppStore &store);
    ~LocalStore() override;

    // Opens the database of the signed-in user and business (when not open already), lays the
    // outbox over the lists and starts the uploader. Called after every full load.
    void attach(const QString &userId, const QString &businessId);
    // Closes it; the outbox stays on disk for the next sign-in.
    void detach();
    bool attached() const { return m_database.isOpen(); }
    // The business of the database open now (empty when none is).
    const QString &businessId() const { return m_businessId; }

    // --- state ---
    // False once a call to the backend failed for want of a connection, true again after one
    // got through.
    bool online() const { return m_online; }
    void noteReachable(bool reachable);
    // Own sales not sent yet (waiting or being sent), and those that need attention.
    int waitingCount() const;
    // Sales other users made on this till and left waiting (they go up at their next sign-in, or
    // now when an owner or a manager is signed in).
    int othersWaitingCount() const;
    int attentionCount() const;
    bool uploading() const { return m_uploading; }
    QList<OutboxSale> attentionSales() const;
    const QList<OutboxSale> &outbox() const { return m_outbox; }

    // --- the till ---
    // Commits the sale to the outbox (one transaction: the sale, its lines, its outbox row), lays
    // it over the lists, notifies and wakes the uploader. Returns the sale as the lists now hold
    // it, or nothing when it could not be committed (logged). Never waits for the network.
    std::optional<SaleTransaction> recordSale(OutboxSale sale);
    // A sale that needs attention is tried once more.
    void retry(const QString &saleId);
    // Wakes the uploader now (e.g. the link is back).
    void uploadNow();

    // --- the overlay, for the workspace's loads and refreshes ---
    void withdrawOverlay();
    void applyOverlay();
    // The lists were replaced wholesale: nothing of the overlay is in them any more.
    void forgetOverlay();

    // --- the workspace kept on the till, and the offline sign-in ---
    // Opens the user's database on this till that signed in most lately (of any business), without
    // laying the outbox or starting the uploader (the load that follows attaches it), and reads
    // the workspace kept in it. Nothing when there is none, or it does not read back whole.
    std::optional<QByteArray> openWorkspaceCopy(const QString &userId);
    // Keeps a snapshot of the backend's lists as the attached user's workspace copy. Encoding and
    // writing run on a worker thread; a snapshot handed over while one is written waits for it,
    // and only the newest waiting one is written.
    void saveWorkspaceCopy(WorkspaceSnapshot snapshot);
    // Waits until the copies handed over are written (the last one on this thread).
    void finishCopySaves();
    // Drops a copy not yet started and waits for the one being written (before a file goes).
    void dropCopySaves();
    // Keeps a verifier of the password that just signed the attached user in (made on a worker
    // thread; the password is not kept).
    void rememberPassword(const QString &email, const QString &password);
    // The user's workspace copy and password verifier for the business are removed from this
    // computer; the file goes too unless sales wait in it. The database is closed first.
    void forgetUser(const QString &userId, const QString &businessId);
    // Every database of the business on this computer is removed (the business was deleted, or
    // the user asked at sign-out). With keepUnsent, a file whose sales are not sent yet keeps
    // them and loses only its workspace copy and verifier. Returns how many files kept sales.
    int forgetBusiness(const QString &businessId, bool keepUnsent);

    // For tests: the pauses between attempts, and the database itself.
    void setRetryDelays(int firstMs, int longestMs);
    LocalDatabase &database() { return m_database; }

    static SaleTransaction saleRecord(const OutboxSale &sale);

Q_SIGNALS:
    // The outbox or the connection state changed (not the lists: AppStore::changed says that).
    void statusChanged();

private:
    QCoro::Task<void> runUploader();
    QCoro::Task<bool> pause(int delayMs, quint64 generation);
    void reloadOutbox();
    void setState(const QString &id, OutboxSale::State state, const QString &reason = QString());
    OutboxSale *find(const QString &id);
    void changedStatus();
    // The outbox a sale is kept in: the signed-in user's own, or another user's on this till.
    SaleOutbox *outboxOf(const QString &userId);
    void openOthers();
    bool mayUploadForOthers() const;
    bool open(const QString &userId, const QString &businessId);
    void writeNextCopy();
    // Removes the workspace copy and verifier from the file, and the file when no sale is in it;
    // true when the file was removed.
    bool forgetFile(const QString &path, bool keepUnsent);

    AppStore &m_store;
    LocalDatabase m_database;
    SaleOutbox m_sales{m_database};
    QString m_userId;
    QString m_businessId;
    // Other users' databases of the same business on this till.
    struct OtherOutbox
    {
        QString userId;
        std::unique_ptr<LocalDatabase> database;
        std::unique_ptr<SaleOutbox> sales;
    };
    std::vector<OtherOutbox> m_others;
    QList<OutboxSale> m_outbox; // as on disk: own sales in the order rung up, then the others'
    bool m_online = true;
    bool m_uploading = false;
    bool m_wake = false;
    quint64 m_generation = 0; // a detach ends the uploader of the attach before it
    int m_firstDelayMs = firstRetryDelayMs;
    int m_longestDelayMs = longestRetryDelayMs;

    // What the overlay changed in the lists: sale ids added, units taken off per product.
    QList<QString> m_laidSales;
    QHash<QString, int> m_laidUnits;

    // The workspace copy being written, and the one to write after it.
    QFuture<void> m_copySave;
    QFuture<QByteArray> m_verifierJob;
    QFutureWatcher<void> m_copyWatcher;
    QFutureWatcher<QByteArray> m_verifierWatcher;
    struct VerifierFor
    {
        QString userId;
        QString businessId;
        QString email;
    };
    VerifierFor m_verifierFor;
    std::optional<std::pair<QString, WorkspaceSnapshot>> m_nextCopy;
};

} // namespace ledgora
